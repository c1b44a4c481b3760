/*
 * Lets the user pick a CSV file, and has it opened and checked on a worker thread before the
 * wizard goes on. The first press of Next starts the worker in validatePage() and keeps the page;
 * readingFinished() then either shows an error or marks the result ready and calls next() itself.
 * That runs validatePage() a second time, which hands the prepared import to the model. The page
 * is thus idle, reading or ready, told apart by m_reading and m_ready, and a visible error blocks
 * Next until another file is chosen.
 */
#include "SelectCsvPage.h"

#include "CLPoolTask.h"
#include "CSVImport.h"
#include "ContactSelectionModel.h"
#include "CsvImportErrorCategory.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtDebug>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Gives one line in the format shown to the user, such as "John";"Smith";"0123456789" with the
// quotes included.
QString exampleLine(const QString &a, const QString &b, const QString &c)
{
    return quoted(a) + QLatin1Char(';') + quoted(b) + QLatin1Char(';') + quoted(c);
}

QString documentsLocation()
{
    // The result is an empty string if the platform names no such folder, and the callers then
    // open no dialog.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (locations.isEmpty())
        qWarning("No suitable locations found for documents");
    return locations.value(0);
}

} // namespace

// A file opened and counted on a worker thread; shared with the worker, so
// that closing the wizard meanwhile lets the work end on its own.
struct SelectCsvPage::Reading
{
    // The worker fills in the import and the status; the page looks at them again only after
    // readingFinished() has been called.
    std::unique_ptr<CSVImport> import;
    QString path;
    QStringList headers;
    int maxContacts = 0;
    CLStatusCode status;
};

SelectCsvPage::SelectCsvPage(ContactSelectionModel *model, QWidget *parent)
    : QWizardPage(parent)
    , m_model(model)
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_path(new QLineEdit(this))
    , m_browse(new QPushButton(this))
    , m_exampleHeader(new QLabel(this))
    , m_exampleRows(new QLabel(this))
    , m_error(new QLabel(this))
{
    m_title->setObjectName(QStringLiteral("configurationTitle"));
    m_description->setObjectName(QStringLiteral("configurationDescription"));
    m_description->setWordWrap(true);
    // The path is for display: it changes through setFilePath(), which also clears an old error.
    m_path->setEnabled(false);
    m_browse->setProperty("buttonStyle", QStringLiteral("secondary"));
    m_error->setObjectName(QStringLiteral("errorMessage"));
    m_error->setWordWrap(true);
    // Plain text, so that nothing in a message is taken for markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->hide();
    auto *example = new QFrame(this);
    example->setObjectName(QStringLiteral("exampleFrame"));
    example->setFrameShape(QFrame::Panel);
    auto *exampleLayout = new QVBoxLayout(example);
    exampleLayout->setSpacing(0);
    exampleLayout->setContentsMargins(5, 5, 5, 5);
    for (QLabel *label : {m_exampleHeader, m_exampleRows}) {
        label->setObjectName(QStringLiteral("selectCSVInstructions"));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        exampleLayout->addWidget(label);
    }
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(20);
    layout->addLayout(pathRow);
    layout->addSpacing(20);
    layout->addWidget(example, 1, Qt::AlignCenter);
    layout->addWidget(m_error);
    connect(m_browse, &QPushButton::clicked, this, &SelectCsvPage::onBrowseButtonClicked);
    // The visible texts are set there alone, so the first display and a later language change
    // share one path.
    retranslate();
}

SelectCsvPage::~SelectCsvPage() = default;

void SelectCsvPage::retranslate()
{
    m_title->setText(tr("Select a CSV file"));
    m_description->setText(tr("Please select a file with up to %1 contacts.\n"
                              "An example of the supported format can be seen below.")
                               .arg(m_model->maxContacts()));
    m_browse->setText(tr("Browse"));
    // In the window's language: column names the import looks for (the picking
    // table's headers, or these in English), and names as people write them there.
    m_exampleHeader->setText(exampleLine(tr("First name"), tr("Surname"), tr("Phone Number")));
    m_exampleRows->setText(exampleLine(tr("John"), tr("Smith"), QStringLiteral("0123456789")) + QLatin1Char('\n')
        + exampleLine(tr("Jane"), tr("Doe"), QStringLiteral("0987654321")));
}

void SelectCsvPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWizardPage::changeEvent(event);
}

void SelectCsvPage::initializePage()
{
    // Shown again here because the contacts page hides it.
    if (QWizard *owner = wizard())
        owner->button(QWizard::CustomButton1)->show();
    // The limit is read from the model again each time the page is entered from the start.
    m_description->setText(tr("Please select a file with up to %1 contacts.\n"
                              "An example of the supported format can be seen below.")
                               .arg(m_model->maxContacts()));
}

void SelectCsvPage::onBrowseButtonClicked()
{
    const QString documents = documentsLocation();
    if (documents.isEmpty())
        return;
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Select a CSV file"), documents, tr("Comma-Separated Values (*.csv)"));
    // A cancelled dialog returns an empty path, and the file chosen before stays.
    if (!path.isEmpty())
        setFilePath(path);
}

void SelectCsvPage::setFilePath(const QString &path)
{
    // The error concerned the previous choice; while it is shown, isComplete() is false and Next
    // would stay disabled.
    m_error->hide();
    m_path->setText(path);
    emit completeChanged();
}

QString SelectCsvPage::filePath() const
{
    return m_path->text();
}

QString SelectCsvPage::errorText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the page is not on screen, and an error would then go unnoticed.
    return m_error->isHidden() ? QString() : m_error->text();
}

bool SelectCsvPage::isReading() const
{
    // A result that is ready still sits in m_reading until validatePage() takes it, so the pointer
    // alone does not mean that work is going on.
    return m_reading && !m_ready;
}

bool SelectCsvPage::isComplete() const
{
    return !isReading() && m_error->isHidden() && !m_path->text().isEmpty();
}

// Returns true only when a prepared import has been started; until then the wizard stays on this
// page.
bool SelectCsvPage::validatePage()
{
    if (m_ready) {
        // Read on the worker: start its import here, on the GUI thread.
        std::shared_ptr<Reading> reading = std::move(m_reading);
        // The result is used up whether or not the import starts, so after a failure the next
        // attempt reads the file anew.
        m_ready = false;
        const CLStatusCode started = m_model->startImport(std::move(reading->import));
        if (started.isSuccess())
            return true;
        showError(failureText(started));
        return false;
    }
    // A second request during the reading must not start another worker.
    if (isReading())
        return false;
    if (m_path->text().isEmpty()) {
        showError(failureText(CLStatusCode(SC_INVALID_ARGUMENT)));
        return false;
    }
    // Opening and counting read the whole file: off the GUI thread.
    auto reading = std::make_shared<Reading>();
    // All the worker needs is fetched from the model here, on the GUI thread; the worker then
    // calls a static function with these values and does not touch the model object.
    reading->import = m_model->createImport();
    reading->path = m_path->text();
    reading->headers = m_model->mappingHeaders();
    reading->maxContacts = m_model->maxContacts();
    // Has to be set before completeChanged(), because isComplete() finds out from it that Next
    // must be disabled.
    m_reading = reading;
    m_browse->setEnabled(false);
    emit completeChanged();
    // The worker's function captures the shared reading and not the page, so the data it writes to
    // stays alive even if the page goes away.
    CLPoolTask::Start(
        [reading] {
            reading->status = ContactSelectionModel::prepareImport(
                *reading->import, reading->path, reading->headers, reading->maxContacts);
        },
        this, [this, reading] { readingFinished(reading); });
    // Not a refusal: the wizard waits here until readingFinished() moves it on.
    return false;
}

void SelectCsvPage::readingFinished(const std::shared_ptr<Reading> &reading)
{
    m_browse->setEnabled(true);
    // A result that is no longer the page's current reading is dropped.
    if (reading != m_reading)
        return;
    if (!m_reading->status.isSuccess()) {
        // The message is made before the reset, which clears the pointer that the status is read
        // through.
        const QString reason = failureText(m_reading->status);
        m_reading.reset();
        showError(reason);
        return;
    }
    // A line whose quote never closes comes out cut or merged: refuse the file
    // rather than import contacts that differ from it.
    const QList<int> &unclosed = m_reading->import->reader().unbalancedLines();
    if (!unclosed.isEmpty()) {
        QStringList lines;
        for (int line : unclosed)
            lines.append(QString::number(line));
        m_reading.reset();
        showError(tr("A quote is not closed on %n line(s) of the file: %1. Correct the file and select it again.",
            nullptr, lines.size())
                      .arg(lines.join(QStringLiteral(", "))));
        return;
    }
    // Must come before next(), which calls validatePage() at once: with the flag unset, that call
    // would take the page for still reading and refuse.
    m_ready = true;
    emit completeChanged();
    if (QWizard *owner = wizard())
        owner->next();
}

// Turns a status into advice for the user.
QString SelectCsvPage::failureText(const CLStatusCode &status) const
{
    // The user reads what to do; the code that tells the cause goes to the log.
    qWarning("CSV file refused: %s", qPrintable(status.message()));
    // A code has its meaning only within its category, so the category is compared before the
    // switch. Codes not listed fall through to the general text at the end.
    if (status.category() == CsvImportErrorCategory::instance()) {
        switch (status.code()) {
        case CsvImportErrorCategory::InvalidFile:
            return tr("The file could not be read. Check that it is a CSV file you may read, and select it again.");
        case CsvImportErrorCategory::NoValidColumns:
            return tr("The file has no column of names or numbers. Give its first line the column names of the "
                      "example below and select it again.");
        case CsvImportErrorCategory::NoContacts:
            return tr("The file holds no contacts. Select a file with at least one contact below its first line.");
        case CsvImportErrorCategory::TooManyContacts:
            return tr("The file holds more than %1 contacts. Split it into smaller files and import each of them.")
                .arg(m_model->maxContacts());
        default:
            break;
        }
    }
    if (status == CLStatusCode(SC_INVALID_ARGUMENT))
        return tr("No file is selected. Select a CSV file first.");
    return tr("The contacts could not be read from the file. Select it again.");
}

// Showing the label is what makes the page incomplete, so the signal follows it and the wizard
// disables Next.
void SelectCsvPage::showError(const QString &text)
{
    m_error->setText(text);
    m_error->show();
    emit completeChanged();
}

// Joins the two labels into the content of a small CSV file: the header line, two contacts and a
// closing line break. It follows the window's language, as the labels do.
QString SelectCsvPage::exampleText() const
{
    return m_exampleHeader->text() + QLatin1Char('\n') + m_exampleRows->text() + QLatin1Char('\n');
}

bool SelectCsvPage::writeCsvExample(const QString &path) const
{
    QFile file(path);
    // Text mode writes the platform's line ends.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // write() returns -1 on failure.
    return file.write(exampleText().toUtf8()) >= 0;
}

void SelectCsvPage::saveCsvExample()
{
    const QString documents = documentsLocation();
    if (documents.isEmpty())
        return;
    const QString path
        = QFileDialog::getSaveFileName(this, tr("Save file"), documents, tr("Comma-Separated Values (*.csv)"));
    // Cancelling the dialog also ends here, with nothing written.
    if (path.isEmpty()) {
        qWarning("Failed to save CSV Header - Invalid file name");
        return;
    }
    writeCsvExample(path);
}
