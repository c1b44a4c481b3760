#pragma once

#include <QObject>

class QFileDialog;
class QResizeEvent;
class QWidget;

// Fits the program's windows to the screen and to their texts, whatever the
// font size: a window that opens partly outside the screen's available area,
// or grows past it (a larger font, a longer text, rows that arrive), is
// bounded to the area and moved back in; a window grows to the lines its
// wrapped texts need; Qt's own file dialog shows each column title and each
// place of its side panel whole, wider where the screen has room.
//
// After a font change, a window the user has not sized takes the size it would
// open with at the new font: at once when it is on show, else when it is shown
// again (a dialog built once and shown again and again would otherwise keep a
// larger font's size, and measure its hidden pages with the old font). A
// window the user has sized takes the user's size again, grown only as far as
// the new font needs: a larger font's growth does not outlast it. A window
// sized by its owner names itself with OwnFontSizeProperty.
//
// Threads: GUI thread only.
class WindowFitting : public QObject
{
public:
    // A window with this property set true takes no size from this filter after a font change.
    static const char *const OwnFontSizeProperty;

    explicit WindowFitting(QObject *parent = nullptr);

    // Measures a window again with the current font: every child polished and
    // every layout redone, inner ones first, the window's minimum size too. A
    // hidden page keeps the hints of the old font otherwise.
    static void measureAgain(QWidget *window);
    // Measures the window again, then gives it the size Qt gives a window
    // shown for the first time.
    static void takeFontSize(QWidget *window);
    // The user has sized the window (through the window manager) since it was shown.
    static bool isUserSized(const QWidget *window);
    // Measures the window again, then gives it the size the user gave it last,
    // grown to the window's minimum size where the font needs more.
    static void takeUserSize(QWidget *window);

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

private:
    // Tells the user's resizes of a window from the program's.
    static void followResize(QWidget *window, const QResizeEvent *event);
    // A window's font change, or its show after one.
    void followFont(QWidget *window, bool showing);
};
