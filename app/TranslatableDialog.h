#pragma once

#include <QDialog>

// The base of dialogs that set their texts again when the language changes.
class TranslatableDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TranslatableDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected slots:
    // Sets every user-visible text; subclasses also call it from their constructors.
    virtual void retranslate() = 0;
    virtual void beforeRetranslate();

protected:
    void changeEvent(QEvent *event) override;
};
