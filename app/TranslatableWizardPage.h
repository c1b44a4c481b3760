#pragma once

#include <QWizardPage>

// The base of wizard pages that set their texts again when the language changes.
class TranslatableWizardPage : public QWizardPage
{
public:
    explicit TranslatableWizardPage(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    // Sets every user-visible text of the page.
    virtual void retranslate() = 0;
};
