#pragma once

#include <QObject>

class QFileDialog;
class QWidget;

// Fits the program's windows to the screen and to their texts, whatever the
// font size: a window that opens partly outside the screen's available area,
// or grows past it (a larger font, a longer text, rows that arrive), is
// bounded to the area and moved back in; a window grows to the lines its
// wrapped texts need; Qt's own file dialog shows each column title and each
// place of its side panel whole, wider where the screen has room.
//
// Threads: GUI thread only.
class WindowFitting : public QObject
{
public:
    explicit WindowFitting(QObject *parent = nullptr);

    // Makes a window as tall as its wrapped texts need at its width.
    static void fitHeight(QWidget *window);
    // Bounds and moves one window now.
    static void keepOnScreen(QWidget *window);
    // Each column of the dialog's details view as wide as its title and all
    // of them inside the view, the side panel as wide as its places' names,
    // the dialog wider for them where the screen has room.
    static void fitColumns(QFileDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
