/*
 * Runs two pages, language and operator first and the agreement second, and turns an accepted
 * result into stored settings and a live choice. storeSelection() is for after done(): it checks
 * result() and reads the page fields, so the wizard object must still exist then.
 * applyOperatorSelection() is static, so a choice that is already known can be applied without a
 * wizard.
 */
#include "FirstRunWizard.h"

#include "EulaPage.h"
#include "IntroPage.h"
#include "OperatorManager.h"
#include "OrbilineApplication.h"

#include <QEvent>
#include <QSettings>

struct FirstRunWizard::Private
{
    IntroPage *intro = nullptr;
    EulaPage *eula = nullptr;
};

FirstRunWizard::FirstRunWizard(QWidget *parent)
    : QWizard(parent)
    , d(new Private)
{
    d->intro = new IntroPage;
    d->eula = new EulaPage;
    addPage(d->intro);
    addPage(d->eula);
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setButtonTexts();
}

FirstRunWizard::~FirstRunWizard()
{
    // Frees just the struct; the pages belong to the wizard since addPage().
    delete d;
}

IntroPage *FirstRunWizard::introPage() const
{
    return d->intro;
}

EulaPage *FirstRunWizard::eulaPage() const
{
    return d->eula;
}

void FirstRunWizard::setButtonTexts()
{
    setButtonText(QWizard::BackButton, tr("< &Back"));
    setButtonText(QWizard::NextButton, tr("&Next >"));
    setButtonText(QWizard::FinishButton, tr("Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
}

void FirstRunWizard::done(int result)
{
    // Cancel, Escape and the title bar's close button all arrive here with a result other than
    // Accepted.
    if (result != QDialog::Accepted) {
        if (OrbilineApplication *application = OrbilineApplication::instance())
            application->previewLanguage(application->currentLanguage());
    }
    QWizard::done(result);
}

void FirstRunWizard::changeEvent(QEvent *event)
{
    // Button texts set by hand do not follow a language change, so they are set again.
    if (event->type() == QEvent::LanguageChange) {
        setButtonTexts();
        return;
    }
    QWidget::changeEvent(event);
}

bool FirstRunWizard::storeSelection(QSettings *settings)
{
    if (result() != QDialog::Accepted || !settings)
        return false;
    bool isNumber = false;
    const int opCoIndex = field(QStringLiteral("operatorId")).toInt(&isNumber);
    if (!isNumber)
        return false;
    const QString language = field(QStringLiteral("languageCode")).toString();
    settings->setValue(QStringLiteral("InstallOperator"), opCoIndex);
    settings->setValue(QStringLiteral("InstallLanguage"), language);
    settings->setValue(QStringLiteral("AcceptedEulaVersion"), 0);
    // Written out before the choice is applied, so the settings stay stored even when applying
    // fails and the answer is false.
    settings->sync();
    return applyOperatorSelection(opCoIndex, language);
}

bool FirstRunWizard::applyOperatorSelection(int opcoIndex, const QString &language)
{
    // The unsigned cast refuses negative numbers with the same comparison: -1 becomes 4294967295,
    // far above the last OpCo.
    if (unsigned(opcoIndex) > unsigned(OperatorManager::OPCO_DI_DI))
        return false;
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!application)
        return false;
    // An empty language leaves the present one in force; a given one stays set even if the
    // operator step fails.
    if (!language.isEmpty())
        application->setLanguage(language);
    OperatorManager *operators = application->communicator()->GetOperatorManager();
    return operators && operators->SetCurrentOperator(opcoIndex);
}

bool FirstRunWizard::isEulaAccepted(QSettings *settings)
{
    return settings && settings->value(QStringLiteral("AcceptedEulaVersion"), 0).toInt() >= 0;
}
