/*
 * Edits how long call history is kept, clears it on request and exports it as CSV. load() and
 * save() move the retention choice between the combo box and the configuration property; clearing
 * waits for save(), while export runs at once from its button. An export takes the rows of the
 * recent-calls model, asks for a file name, writes through CSVWriter and reports in a label below
 * the button.
 */
#include "HistoryPage.h"

#include "CSVWriter.h"
#include "CSVWriterCategory.h"
#include "CallsController.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "HistoryManager.h"
#include "HistoryTableProxyModel.h"
#include "LogTag.h"
#include "OrbilineApplication.h"
#include "RecentCallsModel.h"
#include "ServiceId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const LogTag kTag(u"QB_GUI");
constexpr int kSectionSpacing = 20;
constexpr int kSmallSpacing = 5;

// The position in this list is the value stored in the settings: 3 means "1 month". Reordering it
// would change the meaning of saved settings. The texts are just marked for translation here; tr()
// translates them when the box is filled.
const char *const kRetention[HistoryPage::RetentionCount] = {
    QT_TRANSLATE_NOOP("HistoryPage", "No record"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 day"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 week"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 month"),
    QT_TRANSLATE_NOOP("HistoryPage", "3 months"),
    QT_TRANSLATE_NOOP("HistoryPage", "6 months"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 year"),
    QT_TRANSLATE_NOOP("HistoryPage", "Show all records"),
};

} // namespace

HistoryPage::HistoryPage(QWidget *parent)
    : ConfigurationPage(parent)
    , m_title(new QLabel)
    , m_description(new QLabel)
    , m_caption(new QLabel)
    , m_retention(new QComboBox)
    , m_clear(new QCheckBox)
    , m_export(new QPushButton)
    , m_exportMessage(new QLabel)
{
    m_caption->setObjectName(QStringLiteral("configurationOptionLabel"));
    m_caption->setBuddy(m_retention);
    m_retention->setObjectName(QStringLiteral("historySelection"));
    m_clear->setObjectName(QStringLiteral("configurationOptionCheckbox"));
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_exportMessage->setObjectName(QStringLiteral("exportMessage"));
    m_exportMessage->setWordWrap(true);
    m_exportMessage->hide();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSmallSpacing);
    row->addWidget(m_retention);
    row->addWidget(m_clear);
    QVBoxLayout *layout = createPageLayout(m_title, m_description);
    layout->addWidget(m_caption);
    layout->addSpacing(kSmallSpacing);
    layout->addLayout(row);
    layout->addSpacing(kSectionSpacing);
    layout->addWidget(m_export, 0, Qt::AlignLeft);
    layout->addSpacing(kSmallSpacing);
    layout->addWidget(m_exportMessage);
    layout->addSpacing(kSectionSpacing);
    layout->addStretch(1);

    retranslateLabels();
    connect(m_export, &QPushButton::clicked, this, &HistoryPage::exportHistoryButtonClicked);
}

void HistoryPage::retranslateLabels()
{
    m_title->setText(tr("History"));
    m_description->setText(tr("Control how your communications history is stored by the application."));
    m_caption->setText(tr("Call history:"));
    // Refilling drops the selection and leaves row 0 current, so the stored row must be set again
    // afterwards, as load() does.
    m_retention->clear();
    for (const char *text : kRetention)
        m_retention->addItem(tr(text));
    m_clear->setText(tr("Clear Call history"));
    m_export->setText(tr("Export history"));
}

bool HistoryPage::isAvailable()
{
    return signedIn();
}

void HistoryPage::setActive(bool active)
{
    // A result from an earlier visit would mislead, so it is hidden when the page comes up.
    if (active)
        m_exportMessage->hide();
}

void HistoryPage::load()
{
    retranslateLabels();
    ConfigurationManager *settings = configuration();
    // Must follow the refill, which resets the row. A value of 0, a missing configuration and
    // values outside the list all leave "No record" selected.
    const int value = settings ? settings->GetInt(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, 0, nullptr) : 0;
    if (value > 0 && value < RetentionCount)
        m_retention->setCurrentIndex(value);
    // Clearing has to be asked for anew after each load.
    m_clear->setChecked(false);
}

bool HistoryPage::save()
{
    ConfigurationManager *settings = configuration();
    if (!settings)
        return false;
    // Stored before the clearing is tried, so save() can answer false with the new retention
    // already set.
    settings->SetIntValue(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, m_retention->currentIndex(), true);
    if (!m_clear->isChecked())
        return true;
    OrbilineApplication *application = OrbilineApplication::instance();
    // The lease is tested below before use; without the history service a requested clearing
    // fails.
    const auto history = application ? application->communicator()->LeaseService<HistoryManager>(kHistoryServiceId)
                                     : ServiceLease<HistoryManager>();
    // One transaction: the history goes whole or stays whole.
    return history && history->DeleteEntries(0xFF);
}

void HistoryPage::exportHistoryButtonClicked()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    const QAbstractItemModel *recent = application ? application->callsController()->recentCallsModel() : nullptr;
    // recent is null whenever the application is, so past this test application can be used
    // without a check of its own.
    if (!recent || recent->rowCount() == 0) {
        showExportMessage(tr("Nothing to export: history is empty"), "info");
        return;
    }
    const QString caption = tr("Save File");
    const QString folder = application->communicator()->GetDocumentsDir().toQString();
    const QString filter = tr("Comma-Separated Values (*.csv)");
    // m_chooseFile, when set, takes the place of the file dialog. An empty name from either ends
    // the export without a message.
    QString fileName = m_chooseFile ? m_chooseFile(caption, folder, filter) : chooseSaveFile(caption, folder, filter);
    if (fileName.isEmpty())
        return;
    // Covers names that m_chooseFile returns without an extension: calls becomes calls.csv, while
    // calls.txt stays as it is.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    const HistoryTableProxyModel table(recent);
    const CLStatusCode status = CSVWriter().write(fileName, &table);
    // A default-constructed code stands for success.
    if (status == CLStatusCode()) {
        showExportMessage(tr("History exported successfully"), "info");
        return;
    }
    // The user reads what to do; the code that tells the cause goes to the log.
    kTag.warning(u"HistoryPage::exportHistoryButtonClicked",
        CLString(QStringLiteral("Export to '%1' failed: %2").arg(fileName, status.message())));
    // A file that cannot be opened points to the folder, so the advice is to choose another; other
    // failures get the advice about disk room.
    if (status == fnk::makeCSVWriterStatus(fnk::CSVWriterCategory::FAIL_OPEN_FILE))
        showExportMessage(tr("The history could not be saved in that folder. Choose a folder you can write to and "
                             "export again."),
            "error");
    else
        showExportMessage(
            tr("The history could not be written to the file. Check that the disk has room and export again."),
            "error");
}

QString HistoryPage::chooseSaveFile(const QString &caption, const QString &folder, const QString &filter)
{
    // The dialog adds the extension itself, so that it asks before replacing the file so named.
    QFileDialog dialog(this, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Cancelling gives an empty string, which the caller takes as no export.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void HistoryPage::showExportMessage(const QString &text, const char *severity)
{
    m_exportMessage->setText(text);
    m_exportMessage->setProperty("severity", QLatin1String(severity));
    // A style sheet does not notice a changed property by itself; unpolish and polish make it
    // match its selectors against the new severity.
    m_exportMessage->style()->unpolish(m_exportMessage);
    m_exportMessage->style()->polish(m_exportMessage);
    m_exportMessage->show();
}
