/*
 * Fills the language and operator boxes of a wizard page and keeps the two in step. The
 * constructor loads the languages and registers the wizard fields, while initializePage loads the
 * operators whenever the page is entered and selects the default one. Picking an operator disables
 * the languages it lacks, and picking a language previews it at once. Both end in completeChanged
 * when they go through, which makes the wizard ask isComplete again.
 */
#include "IntroPage.h"

#include "CLList.h"
#include "Operator.h"
#include "OperatorListEntry.h"
#include "OperatorManager.h"
#include "OrbilineApplication.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Null without an application, so callers test the result before use.
OperatorManager *operators()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    return application ? application->communicator()->GetOperatorManager() : nullptr;
}

} // namespace

IntroPage::IntroPage(QWidget *parent)
    : TranslatableWizardPage(parent)
    , m_languageLabel(new QLabel)
    , m_languageBox(new QComboBox)
    , m_operatorLabel(new QLabel)
    , m_operatorBox(new QComboBox)
    , m_warning(new QLabel)
{
    OrbilineApplication *application = OrbilineApplication::instance();
    QStringList codes = application ? application->allLanguages(QString()) : QStringList();
    std::sort(codes.begin(), codes.end());
    // Two letters are enough to preselect: "de_AT" gives "de", which matches a code such as "de".
    // Every match moves the selection, so the last one in sorted order wins. Without a match the
    // first entry stays selected, as QComboBox selects the first item added.
    const QString system = QLocale::system().name().left(2);
    for (const QString &code : qAsConst(codes)) {
        m_languageBox->addItem(QIcon(), OrbilineApplication::languageName(code), code);
        if (!system.isEmpty() && code.startsWith(system))
            m_languageBox->setCurrentIndex(m_languageBox->count() - 1);
    }
    m_warning->setObjectName(QStringLiteral("warningLabel"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("#warningLabel { color: red; }"));
    retranslate();

    auto *layout = new QFormLayout(this);
    layout->addRow(m_languageLabel, m_languageBox);
    layout->addRow(m_operatorLabel, m_operatorBox);
    layout->addRow(m_warning);

    registerField(QStringLiteral("operatorId"), this, "activeOperator", SIGNAL(activeOperatorChanged(int)));
    registerField(QStringLiteral("languageCode"), this, "activeLanguage", SIGNAL(activeLanguageChanged(QString)));
    // Connected after the box is filled, so preselecting the system language does not preview it.
    connect(m_languageBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &IntroPage::currentLanguageChanged);
    connect(m_operatorBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &IntroPage::currentOperatorChanged);
}

void IntroPage::retranslate()
{
    setTitle(tr("Kestrane Orbiline - Welcome"));
    setSubTitle(tr("Please configure the language and the operator"));
    m_languageLabel->setText(tr("Language:"));
    m_operatorLabel->setText(tr("Operator:"));
    m_warning->setText(tr("Selected language not available for selected Operator"));
}

int IntroPage::activeOperator() const
{
    if (m_operatorBox->currentIndex() < 0)
        return -1;
    bool isNumber = false;
    // An entry without a numeric value counts as no choice, because a plain toInt would give 0,
    // which could pass for an index.
    const int index = m_operatorBox->currentData().toInt(&isNumber);
    return isNumber ? index : -1;
}

QString IntroPage::activeLanguage() const
{
    return m_languageBox->currentData().toString();
}

void IntroPage::initializePage()
{
    m_warning->hide();
    OperatorManager *manager = operators();
    if (!manager)
        return;
    CLList<OperatorListEntry> list;
    manager->ListOperators(list);
    const int defaultIndex = manager->GetDefaultOpCoIndex(nullptr);
    int selected = -1;
    {
        // The page is entered again when the wizard starts over: one entry per operator.
        const QSignalBlocker blocker(m_operatorBox);
        m_operatorBox->clear();
        for (const OperatorListEntry *entry : list) {
            m_operatorBox->addItem(QIcon(), entry->name.toQString(), entry->opCoIndex);
            if (entry->opCoIndex == defaultIndex)
                selected = m_operatorBox->count() - 1;
        }
        // Adding to an empty box has already selected its first entry. Setting -1 here undoes that
        // when no operator has the default index, so the user must choose one.
        m_operatorBox->setCurrentIndex(selected);
        m_operatorBox->adjustSize();
    }
    // The blocker held back the index signal, so the slot is called by hand to enable and disable
    // the languages.
    if (selected >= 0) {
        currentOperatorChanged(selected);
        if (OrbilineApplication *application = OrbilineApplication::instance();
            application && !activeLanguage().isEmpty())
            application->previewLanguage(activeLanguage());
    }
}

void IntroPage::cleanupPage() { }

bool IntroPage::isComplete() const
{
    if (m_operatorBox->currentIndex() < 0 || m_languageBox->currentIndex() < 0)
        return false;
    // Disabled entries exist only in the item model behind the box, so the selected language's own
    // item decides. A disabled language can still be the current one when the operator was changed
    // after it.
    const auto *model = qobject_cast<const QStandardItemModel *>(m_languageBox->model());
    const QStandardItem *item = model ? model->item(m_languageBox->currentIndex()) : nullptr;
    return item && item->isEnabled();
}

void IntroPage::currentLanguageChanged(int index)
{
    const QString code = m_languageBox->itemData(index).toString();
    // Tried, not stored: the wizard stores the language only when it finishes.
    if (OrbilineApplication *application = OrbilineApplication::instance(); application && !code.isEmpty())
        application->previewLanguage(code);
    m_warning->hide();
    emit completeChanged();
}

void IntroPage::currentOperatorChanged(int index)
{
    bool isNumber = false;
    const int opCoIndex = m_operatorBox->itemData(index).toInt(&isNumber);
    OperatorManager *manager = operators();
    const Operator *profile = isNumber && manager ? manager->GetOperatorByOpCoIndex(opCoIndex) : nullptr;
    const CLString *id = profile ? profile->GetId() : nullptr;
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!id || !application)
        return;
    const QString opCoId = id->toQString();
    auto *model = qobject_cast<QStandardItemModel *>(m_languageBox->model());
    // The selection is left alone even if the new operator lacks the language: the warning appears
    // and isComplete turns false until another choice is made.
    bool currentDisabled = false;
    for (int i = 0; model && i < m_languageBox->count(); ++i) {
        const bool offered = application->hasLanguage(m_languageBox->itemData(i).toString(), opCoId);
        model->item(i)->setEnabled(offered);
        if (!offered && i == m_languageBox->currentIndex())
            currentDisabled = true;
    }
    m_warning->setVisible(currentDisabled);
    emit completeChanged();
}
