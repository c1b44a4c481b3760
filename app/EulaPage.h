#pragma once

#include "TranslatableWizardPage.h"

class QCheckBox;
class QTextEdit;

// The first-run wizard's second page: the chosen operator's licence agreement
// in the chosen language; Finish only once the user accepts it.
class EulaPage : public TranslatableWizardPage
{
    Q_OBJECT

public:
    explicit EulaPage(QWidget *parent = nullptr);

    QTextEdit *eulaView() const { return m_view; }
    QCheckBox *acceptBox() const { return m_accept; }

    void initializePage() override;
    bool isComplete() const override;

public slots:
    void checkboxStateChanged(int state);

protected:
    void retranslate() override;

private:
    QTextEdit *m_view;
    QCheckBox *m_accept;
};
