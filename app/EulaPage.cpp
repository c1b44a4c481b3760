/*
 * Shows the licence text for the operator and language held in the wizard fields operatorId and
 * languageCode, and holds back completion until the box is ticked. The fields are read each time
 * the page is initialised, so going back and choosing again loads the matching text. Ticking the
 * box leads through checkboxStateChanged() to completeChanged, on which the wizard asks
 * isComplete() again.
 */
#include "EulaPage.h"

#include "OperatorManager.h"
#include "OrbilineApplication.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

EulaPage::EulaPage(QWidget *parent)
    : TranslatableWizardPage(parent)
    , m_view(new QTextEdit)
    , m_accept(new QCheckBox)
{
    m_view->setReadOnly(true);
    m_view->setAcceptRichText(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(m_accept);
    retranslate();
    connect(m_accept, &QCheckBox::stateChanged, this, &EulaPage::checkboxStateChanged);
}

// Leaves the agreement itself alone; its text is set in initializePage().
void EulaPage::retranslate()
{
    setTitle(tr("End-user License Agreement"));
    setSubTitle(tr("Please read the following license agreement carefully"));
    m_accept->setText(tr("I read and I accept the terms and conditions"));
}

void EulaPage::initializePage()
{
    retranslate();
    // Consent given to one agreement must not carry over to the next one loaded.
    m_accept->setChecked(false);
    bool isNumber = false;
    const int opCoIndex = field(QStringLiteral("operatorId")).toInt(&isNumber);
    m_accept->setEnabled(isNumber);
    if (!isNumber) {
        m_view->setHtml(tr("Error: No valid operator selected"));
        return;
    }
    const QString language = field(QStringLiteral("languageCode")).toString();
    OrbilineApplication *application = OrbilineApplication::instance();
    OperatorManager *operators = application ? application->communicator()->GetOperatorManager() : nullptr;
    CLString location;
    if (!operators || !operators->GetEulaLocation(location, opCoIndex, CLString(language))) {
        m_view->setHtml(tr("Error: No valid EULA found.<br/>Please check your instalation"));
        return;
    }
    QFile file(location.toQString());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_view->setHtml(tr("Error: failed to read EULA '%1'").arg(QDir::toNativeSeparators(file.fileName())));
        return;
    }
    QTextStream stream(&file);
    // Without this, QTextStream would decode by the system locale and could garble accented
    // letters.
    stream.setCodec("UTF-8");
    m_view->setHtml(stream.readAll());
}

bool EulaPage::isComplete() const
{
    return m_accept->isChecked();
}

void EulaPage::checkboxStateChanged(int)
{
    emit completeChanged();
}
