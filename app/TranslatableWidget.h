#pragma once

#include <QWidget>

// The base of panels that set their texts again when the language changes.
class TranslatableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TranslatableWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected slots:
    // Sets every user-visible text; subclasses also call it from their constructors.
    virtual void retranslate() = 0;
    virtual void beforeRetranslate();

protected:
    void changeEvent(QEvent *event) override;
};
