#pragma once

#include <QWizard>

class EulaPage;
class IntroPage;
class QSettings;

// Asks a first start without an installer's choice for the interface
// language and the operator profile, and for acceptance of the operator's
// licence agreement. storeSelection writes the choice under the installer's
// value names and applies it.
class FirstRunWizard : public QWizard
{
    Q_OBJECT

public:
    explicit FirstRunWizard(QWidget *parent = nullptr);
    ~FirstRunWizard() override;

    // After the wizard closed: false (nothing written) unless it was accepted
    // with an operator; else writes "InstallOperator", "InstallLanguage" and
    // "AcceptedEulaVersion" and applies the choice.
    bool storeSelection(QSettings *settings);
    // Sets the language (when given) and makes the OpCo (0 to 3) current.
    static bool applyOperatorSelection(int opcoIndex, const QString &language);
    static bool isEulaAccepted(QSettings *settings);

    IntroPage *introPage() const;
    EulaPage *eulaPage() const;

public slots:
    // Closed without finishing: the language tried in it gives way to the stored one.
    void done(int result) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setButtonTexts();

    struct Private;
    Private *d;
};
