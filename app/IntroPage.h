#pragma once

#include "TranslatableWizardPage.h"

class QComboBox;
class QLabel;

// The first-run wizard's first page: the interface language and the operator
// profile. A language the chosen operator does not offer is disabled, and
// choosing it shows a warning and keeps Next disabled.
class IntroPage : public TranslatableWizardPage
{
    Q_OBJECT
    Q_PROPERTY(int activeOperator READ activeOperator NOTIFY activeOperatorChanged)
    Q_PROPERTY(QString activeLanguage READ activeLanguage NOTIFY activeLanguageChanged)

public:
    explicit IntroPage(QWidget *parent = nullptr);

    // The chosen OpCo index; -1 when none is chosen.
    int activeOperator() const;
    QString activeLanguage() const;
    QComboBox *languageBox() const { return m_languageBox; }
    QComboBox *operatorBox() const { return m_operatorBox; }
    QLabel *warningLabel() const { return m_warning; }

    void initializePage() override;
    // The choices stay when the user goes back.
    void cleanupPage() override;
    bool isComplete() const override;

signals:
    void activeOperatorChanged(int opcoId);
    void activeLanguageChanged(QString language);

public slots:
    void currentLanguageChanged(int index);
    void currentOperatorChanged(int index);

protected:
    void retranslate() override;

private:
    QLabel *m_languageLabel;
    QComboBox *m_languageBox;
    QLabel *m_operatorLabel;
    QComboBox *m_operatorBox;
    QLabel *m_warning;
};
