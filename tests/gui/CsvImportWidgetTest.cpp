/*
 * Drives the CSV import wizard from file choice to saved contacts, with a signed-in core and real
 * files in a temporary directory. The fixture's helpers follow the wizard's order: openWizard,
 * chooseFile, readAll, then saveChosen, each turning the event loop until its asynchronous step
 * ends. Tests read the outcome from the wizard's pages and model, and count the stored contacts
 * through the core to see what was really saved. StillnessWatch measures how long the GUI thread
 * went without turning its loop while a file was read.
 */
#include "CsvImportWidget.h"
#include "CLContactEmail.h"
#include "ContactSelectionListView.h"
#include "ContactSelectionModel.h"
#include "ContactsSearchModel.h"
#include "CsvFinishPage.h"
#include "LsanSuppressions.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"
#include "Service.h"
#include "ServiceId.h"

#include "ScopedWindowLanguage.h"
#include "SignedInCore.h"
#include "WholeRowsShown.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <time.h>

extern "C" const char *LumadeskLsanSuppressions()
{
    // Fontconfig keeps its configuration, built at the first text layout, for the life of the process.
    return "leak:libfontconfig.so\n";
}

namespace {

// Numbers the rows from the given start, so two files can hold different names. rowsOf(2, 9000)
// gives "Name9000;Lee;061009000" and "Name9001;Lee;061009001", each with its line end.
QByteArray rowsOf(int count, int from = 0)
{
    QByteArray rows;
    for (int i = from; i < from + count; ++i)
        rows += QByteArray("Name") + QByteArray::number(i) + ";Lee;06" + QByteArray::number(1000000 + i) + "\n";
    return rows;
}

// The longest stretch between two turns of the calling thread's event loop, less
// the time the thread was ready to run but waited for a processor (the kernel's
// scheduling record of it): what our code spent there, running or blocked. A busy
// machine, where the thread may wait a second for a processor, does not count.
class StillnessWatch
{
public:
    // Measures by the gaps between ticks of a 5 ms timer: a thread that is held up delivers the
    // next tick late. A loop that turns freely therefore still shows gaps of about 5 ms. The first
    // gap counts from the end of this constructor.
    StillnessWatch()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const Sample now = Sample::now();
            const Sample gap = now - m_last;
            m_last = now;
            // Gaps are ranked by own time, not clock time, and kept whole, so longestText()
            // describes the same gap that longestOwnMs() reports.
            if (gap.ownNs() > m_longest.ownNs())
                m_longest = gap;
        });
        m_ticker.start(5);
        m_last = Sample::now();
    }

    void stop() { m_ticker.stop(); }
    qint64 longestOwnMs() const { return m_longest.ownNs() / 1000000; }
    std::string longestText() const
    {
        return std::to_string(m_longest.wallNs / 1000000) + " ms on the clock, "
            + std::to_string(m_longest.runNs / 1000000) + " ms running, " + std::to_string(m_longest.queuedNs / 1000000)
            + " ms waiting for a processor";
    }

private:
    // One reading of three running totals in nanoseconds. Only the difference of two readings says
    // anything about a stretch of time.
    struct Sample
    {
        qint64 wallNs = 0;
        qint64 runNs = 0;
        qint64 queuedNs = 0;

        static Sample now()
        {
            Sample sample;
            timespec wall = {};
            clock_gettime(CLOCK_MONOTONIC, &wall);
            sample.wallNs = qint64(wall.tv_sec) * 1000000000 + wall.tv_nsec;
            // Nanoseconds on a processor, then nanoseconds ready but waiting for one.
            QFile record(QStringLiteral("/proc/thread-self/schedstat"));
            // If the record cannot be read, both scheduling totals stay 0 and ownNs() falls back
            // to plain clock time, which makes the limit stricter, not looser.
            if (record.open(QIODevice::ReadOnly)) {
                // The path names the thread that opens it, so now() must run on the watched
                // thread. The timer's handler does, as the timer lives there.
                const QList<QByteArray> fields = record.readAll().split(' ');
                if (fields.size() >= 2) {
                    sample.runNs = fields.at(0).toLongLong();
                    sample.queuedNs = fields.at(1).toLongLong();
                }
            }
            return sample;
        }
        Sample operator-(const Sample &earlier) const
        {
            Sample gap;
            gap.wallNs = wallNs - earlier.wallNs;
            gap.runNs = runNs - earlier.runNs;
            gap.queuedNs = queuedNs - earlier.queuedNs;
            return gap;
        }
        // A gap of 1200 ms on the clock with 900 ms spent waiting for a processor counts as 300
        // ms. Time asleep or blocked stays in, since the window stands still then too.
        qint64 ownNs() const { return wallNs - queuedNs; }
    };

    QTimer m_ticker;
    Sample m_last;
    Sample m_longest;
};

class CsvImportWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
        // The usual limit for these tests. One that needs another sets it before it opens the
        // wizard.
        m_core->configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 2500, false);
    }

    // The thread count is restored first, because a failed assertion can leave a test with one
    // pool thread. The wizard goes before the core whose communicator it was given, and the core
    // goes last, after the pool's tasks that may still use it.
    void TearDown() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(m_poolThreads);
        m_wizard.reset();
        // Readings and saves the wizard left behind end on their own.
        QThreadPool::globalInstance()->waitForDone();
        m_core.reset();
    }

    // An existing file of the same name is overwritten. The bytes are on disk when the caller gets
    // the path, as the QFile closes on return. The checks in these helpers are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Asks the contact service and not the wizard's model, so it counts what was stored, not what
    // was picked. It needs a signed-in core.
    int localContacts()
    {
        QList<CLContact> stored;
        EXPECT_TRUE(m_core->contacts().listContacts(stored, QStringLiteral("contacts:local")).isSuccess());
        return stored.size();
    }

    void openWizard()
    {
        // A wizard that is still open is destroyed only after the new one has been built. Tests
        // that need the old one gone first reset m_wizard themselves.
        m_wizard.reset(new CsvImportWidget(m_core->communicator()));
        // Goes with the wizard.
        new QAbstractItemModelTester(
            m_wizard->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, m_wizard.get());
        m_wizard->show();
    }

    // Next on the file page: the reading, then the move to the contacts page or the reason it stays.
    bool chooseFile(const QString &path)
    {
        m_wizard->selectCsvPage()->setFilePath(path);
        m_wizard->next();
        // True means that the reading ended, not that the file was accepted. Callers tell the two
        // apart by the current page: a refused file leaves the wizard on the file page with an
        // error text.
        return RunEventsUntil([&] { return !m_wizard->selectCsvPage()->isReading(); }, 60000);
    }

    // Waits for the rows to reach the model, which goes on after chooseFile() has returned. Row
    // counts and selections are dependable only after this.
    bool readAll()
    {
        return RunEventsUntil([&] { return !m_wizard->model()->isImporting(); }, 20000);
    }

    bool saveChosen()
    {
        m_wizard->next();
        // If Next did not lead to the last page, this returns false at once instead of waiting for
        // a save that never began. True says the save ended; its result is in resultText().
        return m_wizard->currentPage() == m_wizard->finishPage()
            && RunEventsUntil([&] { return !m_wizard->finishPage()->isSaving(); }, 20000);
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<CsvImportWidget> m_wizard;
    QTemporaryDir m_files;
    // Read when the fixture is built, before a test can lower the count, so TearDown has the value
    // to go back to.
    const int m_poolThreads = QThreadPool::globalInstance()->maxThreadCount();
};

} // namespace

TEST_F(CsvImportWidgetTest, AGoodFileIsReadPickedAndSavedAndTheContactsAreFound)
{
    openWizard();
    EXPECT_EQ(m_wizard->windowTitle(), QStringLiteral("Import contacts..."));
    EXPECT_TRUE(m_wizard->button(QWizard::CustomButton1)->isVisible());
    const QString path = write("good.csv",
        "First name;Surname;Mobile;Email\n"
        "Marta;Rossi;+39 06 1234;\n"
        "Ugo;Neri;;ugo@example.org\n"
        "Nobody;Nothing;;\n");
    ASSERT_TRUE(chooseFile(path));
    ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage());
    ASSERT_TRUE(readAll());
    ContactSelectionModel *model = m_wizard->model();
    // The row without number or e-mail is still listed, so that the user can complete it, but it
    // cannot be picked: three rows, two selectable.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_FALSE(m_wizard->button(QWizard::CustomButton1)->isVisible());
    EXPECT_FALSE(m_wizard->selectContactsPage()->isComplete()) << "nothing picked yet";

    m_wizard->selectContactsPage()->selectAllPressed();
    EXPECT_EQ(model->selectedCount(), 2) << "the row with neither number nor e-mail cannot be picked";
    EXPECT_EQ(m_wizard->selectContactsPage()->countText(), QStringLiteral("2 contacts selected"));
    ASSERT_TRUE(saveChosen());
    EXPECT_EQ(m_wizard->finishPage()->resultText(), QStringLiteral("2 contact(s) saved!"));
    EXPECT_EQ(localContacts(), 2);

    // A separate search model finds the contact, which shows that it reached the address book. The
    // lower-case "rossi" matches "Rossi", and the number keeps the spaces it had in the file.
    ContactsSearchModel search(m_core->communicator());
    search.search(QStringLiteral("rossi"));
    ASSERT_TRUE(RunEventsUntil([&] { return !search.isSearching(); }, 20000));
    ASSERT_EQ(search.rowCount(), 1);
    EXPECT_EQ(
        search.index(0, 0).data(AbstractContactsModel::VoiceNumberRole).toString(), QStringLiteral("+39 06 1234"));
}

// The picking table orders names as the contact lists do, in the window's
// language: accented initials among their letters, not after "Z".
TEST_F(CsvImportWidgetTest, ThePickingTableSortsNamesAsTheContactListsDo)
{
    // Set before the wizard opens and kept until the test ends, so that both the first sort and
    // the later ones use Portuguese rules.
    const ScopedWindowLanguage portuguese(QLocale(QLocale::Portuguese, QLocale::Portugal));
    openWizard();
    ASSERT_TRUE(chooseFile(write("accents.csv",
        "First name;Surname;Mobile\n"
        "Z\xC3\xA9;Lopes;0611\n"
        "\xC3\x93scar;Neves;0612\n"
        "\xC3\x81lvaro;Santos;0613\n"
        "Bruno;Alves;0614\n"
        "\xC3\x82ngela;Costa;0615\n"
        "alberto;Dias;0616\n")));
    ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage());
    ASSERT_TRUE(readAll());
    auto *table = m_wizard->selectContactsPage()->findChild<ContactSelectionListView *>();
    ASSERT_NE(table, nullptr);
    // Reads through the table's own model, so the names come in the order the user sees, not in
    // the order of the file.
    const auto column = [table](int index) {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            names << table->model()->index(row, index).data().toString();
        return names.join(QLatin1Char(' '));
    };
    // Letters are compared before accents and case: "alberto", "Álvaro", "Ângela" follow from l-b,
    // l-v, n. Comparing character codes would put "Álvaro" and even "alberto" after "Zé".
    EXPECT_EQ(column(1), QString::fromUtf8("alberto \xC3\x81lvaro \xC3\x82ngela Bruno \xC3\x93scar Z\xC3\xA9"));
    table->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(column(1), QString::fromUtf8("Z\xC3\xA9 \xC3\x93scar Bruno \xC3\x82ngela \xC3\x81lvaro alberto"));
    table->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(column(2), QStringLiteral("Alves Costa Dias Lopes Neves Santos"));
}

TEST_F(CsvImportWidgetTest, RowsAreValidatedAndFixedInPlace)
{
    ContactSelectionModel model(m_core->communicator());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // This file separates with commas where the others use semicolons; both must be recognised.
    const QString path = write("rows.csv",
        "First name,Surname,Mobile,Email\n"
        "Ann,Lee,+1234567890123456,\n" // 16 digits after the plus
        "Bob,Lee,12345678901234567,\n" // 17 digits
        "Cid,Lee,06-1234,\n"
        "Dan,Lee,,dan@example.org\n"
        "Eve,Lee,,\n");
    ASSERT_TRUE(model.loadCsvFile(path).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return !model.isImporting(); }, 20000));
    ASSERT_EQ(model.rowCount(), 5);
    // An empty tip goes with a valid row. Sixteen digits after a plus pass and seventeen digits
    // fail; a hyphen makes a number invalid, while an e-mail address alone is enough.
    const struct
    {
        const char *name;
        bool valid;
        const char *tip;
    } rows[] = {
        {"Ann", true, ""},
        {"Bob", false, "Invalid contact:<br/>- invalid mobile number"},
        {"Cid", false, "Invalid contact:<br/>- invalid mobile number"},
        {"Dan", true, ""},
        {"Eve", false, "Invalid contact:<br/>- must have at least one number or email address"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(rows[row].name);
        EXPECT_EQ(model.index(row, 1).data().toString(), QLatin1String(rows[row].name));
        EXPECT_EQ(model.index(row, 2).data(Qt::ToolTipRole).toString(), QLatin1String(rows[row].tip));
        EXPECT_EQ(bool(model.flags(model.index(row, 0)) & Qt::ItemIsEnabled), rows[row].valid);
        // Ticking an invalid row is refused by the return value. The accepted ticks stay, so Ann
        // and Dan are the two counted after the loop.
        EXPECT_EQ(model.setData(model.index(row, 0), Qt::Checked, Qt::CheckStateRole), rows[row].valid);
        EXPECT_EQ(model.index(row, 3).data(Qt::ForegroundRole).isValid(), !rows[row].valid);
    }
    EXPECT_EQ(model.selectedCount(), 2);

    // Fixing Cid's number enables the whole row; a name edit touches one cell.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model.setData(model.index(2, 3), QStringLiteral("  06 1234 "), Qt::EditRole));
    // One signal covers columns 0 to 3, because a valid number also makes the check box usable.
    // Views that were told only about the number cell would go on showing the row as disabled. The
    // blanks around the number are trimmed.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(2, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(2, 3));
    EXPECT_EQ(model.index(2, 3).data().toString(), QStringLiteral("06 1234"));
    ASSERT_TRUE(model.setData(model.index(2, 1), QStringLiteral("Cyd"), Qt::EditRole));
    EXPECT_EQ(changed.at(1).at(0).toModelIndex(), model.index(2, 1));
    EXPECT_EQ(changed.at(1).at(1).toModelIndex(), model.index(2, 1));

    // Clearing a mobile removes it (Ann is left with nothing); clearing none changes nothing.
    ASSERT_TRUE(model.setData(model.index(0, 3), QString(), Qt::EditRole));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << "an invalid row is not picked";
    // Dan never had a mobile, so clearing it is accepted without effect and his e-mail address
    // keeps him valid.
    ASSERT_TRUE(model.setData(model.index(3, 3), QString(), Qt::EditRole));
    EXPECT_TRUE(model.index(3, 3).data().toString().isEmpty());

    model.setAllSelected(true);
    EXPECT_EQ(model.selectedCount(), 2); // Cyd and Dan
    QList<CLContact> chosen;
    model.selectedContacts(chosen);
    ASSERT_EQ(chosen.size(), 2);
    // The chosen contacts come in row order, Cyd from row 2 before Dan from row 3, and carry the
    // edited name.
    EXPECT_EQ(chosen.at(0).value(NAME_FIRST), QStringLiteral("Cyd"));
    EXPECT_FALSE(model.setData(model.index(9, 1), QStringLiteral("x"), Qt::EditRole)) << "outside the table";
}

TEST_F(CsvImportWidgetTest, TheLimitIsShownAndHeldExactly)
{
    // Replaces the fixture's 2500 before the wizard is opened, as the file page already shows the
    // limit in its text.
    m_core->configuration().SetIntValue(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, 3, false);
    openWizard();
    EXPECT_EQ(m_wizard->model()->maxContacts(), 3);
    EXPECT_TRUE(m_wizard->selectCsvPage()
                    ->findChild<QLabel *>(QStringLiteral("configurationDescription"))
                    ->text()
                    .startsWith(QStringLiteral("Please select a file with up to 3 contacts.")));
    // One row too many refuses the whole file; the first three are not taken. The same wizard then
    // accepts a file of exactly three.
    ASSERT_TRUE(chooseFile(write("four.csv", "First name;Surname;Mobile\n" + rowsOf(4))));
    EXPECT_EQ(m_wizard->currentPage(), m_wizard->selectCsvPage());
    EXPECT_EQ(m_wizard->selectCsvPage()->errorText(),
        QStringLiteral("The file holds more than 3 contacts. Split it into smaller files and import each of them."));
    EXPECT_FALSE(m_wizard->selectCsvPage()->isComplete()) << "the user must browse again";

    ASSERT_TRUE(chooseFile(write("three.csv", "First name;Surname;Mobile\n" + rowsOf(3))));
    ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage());
    ASSERT_TRUE(readAll());
    EXPECT_EQ(m_wizard->model()->rowCount(), 3);
}

TEST_F(CsvImportWidgetTest, HostileFilesEndWithAClearMessageAndNeverHoldTheWindow)
{
    // 8 MB here, where the sanitizers slow reading down tenfold; csv_import_bench reads 100 MB.
    QByteArray big = "First name;Surname;Mobile\n";
    big.reserve(8 << 20);
    // Each row has 29 bytes, so this makes about 289,000 rows, far above the limit of 2500.
    while (big.size() < (8 << 20))
        big += "Someone;Somewhere;0612345678\n";
    // Each refusal says what to do, never a status code.
    const char *const kUnreadable
        = "The file could not be read. Check that it is a CSV file you may read, and select it again.";
    const char *const kNoContacts
        = "The file holds no contacts. Select a file with at least one contact below its first line.";
    const char *const kNoColumns = "The file has no column of names or numbers. Give its first line the column names "
                                   "of the example below and select it again.";
    const char *const kTooMany
        = "The file holds more than 2500 contacts. Split it into smaller files and import each of them.";
    // The cases with NUL bytes give their length, because a QByteArray built from a plain literal
    // would end at the first NUL. The UTF-16 text is split before the "6", as "\0" followed by
    // that digit would be read as one octal escape.
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *error; // empty: read, with rows rows
        int rows;
    } cases[] = {
        {"empty", "", kUnreadable, 0},
        {"header only", "First name;Surname;Mobile\n", kNoContacts, 0},
        {"unknown columns", "Colour;Size\nred;9\n", kNoColumns, 0},
        {"only separators", ";;;;\n;;;\n,,,\n", kNoColumns, 0},
        {"NUL bytes", QByteArray("First name;Surname;Mobile\nAn\0n;Lee;0611\n", 40) + QByteArray(300, '\0'), "", 1},
        {"UTF-8 BOM",
            "\xEF\xBB\xBF"
            "First name;Surname;Mobile\nJos\xC3\xA9;Lee;0611\n",
            "", 1},
        {"UTF-16 BOM",
            QByteArray("\xFF\xFE"
                       "F\0i\0r\0s\0t\0 \0n\0a\0m\0e\0;\0M\0o\0b\0i\0l\0e\0\n\0A\0n\0n\0;\0"
                       "0\0"
                       "6\0\n\0",
                50),
            "", 1},
        {"mixed encodings", "First name;Surname;Mobile\nJos\xC3\xA9;Lee;0611\nJos\xE9;Lee;0622\n", "", 2},
        {"8 MB", big, kTooMany, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openWizard();
        // Written before the watch starts: writing the file is the test's work, not the window's.
        const QString path = write(QStringLiteral("hostile.csv"), c.bytes);
        // The GUI thread keeps turning while the file is read.
        StillnessWatch watch;
        ASSERT_TRUE(chooseFile(path));
        // Stopped before the checks, so that their work is not counted as the window's.
        watch.stop();
        EXPECT_LT(watch.longestOwnMs(), 1000) << "ms the window stood still: " << watch.longestText();
        if (*c.error) {
            EXPECT_EQ(m_wizard->currentPage(), m_wizard->selectCsvPage());
            EXPECT_EQ(m_wizard->selectCsvPage()->errorText(), QLatin1String(c.error));
        } else {
            ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage())
                << m_wizard->selectCsvPage()->errorText().toStdString();
            ASSERT_TRUE(readAll());
            if (c.rows >= 0) {
                EXPECT_EQ(m_wizard->model()->rowCount(), c.rows);
            }
            // Damaged or unusual bytes may cost a character, but each row that was read must still
            // have a first name.
            for (int row = 0; row < m_wizard->model()->rowCount(); ++row)
                EXPECT_FALSE(m_wizard->model()->index(row, 1).data().toString().isEmpty());
        }
        m_wizard.reset();
    }
    // The accepted files were read but never saved, so reading alone must store nothing.
    EXPECT_EQ(localContacts(), 0);
}

// A line whose quote never closes would come out cut or merged with the next:
// the file is refused with the line, and nothing is imported.
TEST_F(CsvImportWidgetTest, AnUnclosedQuoteRefusesTheFileNamingItsLine)
{
    openWizard();
    const QString path = write(
        QStringLiteral("unclosed.csv"), "First name;Surname;Mobile\nBob;Lee;0622\nAnn;\"Lee;0611\nCy;Lee;0633\n");
    ASSERT_TRUE(chooseFile(path));
    EXPECT_EQ(m_wizard->currentPage(), m_wizard->selectCsvPage());
    const QString error = m_wizard->selectCsvPage()->errorText();
    EXPECT_TRUE(error.startsWith(QStringLiteral("A quote is not closed on 1 line"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(": 3."))) << error.toStdString();
    EXPECT_EQ(m_wizard->model()->rowCount(), 0);
    m_wizard.reset();
    EXPECT_EQ(localContacts(), 0);
}

TEST_F(CsvImportWidgetTest, CancelAtEachPageLeavesTheAddressBookAsItWas)
{
    // Exactly the limit, so the file is accepted while being as long as an accepted file can be,
    // which leaves time to cancel midway.
    const QString many = write("many.csv", "First name;Surname;Mobile\n" + rowsOf(2500));
    // The file page, while the file is read.
    openWizard();
    m_wizard->selectCsvPage()->setFilePath(many);
    m_wizard->next();
    // Shows that the cancel below really meets a reading in progress. The wizard is then destroyed
    // without waiting for it.
    EXPECT_TRUE(m_wizard->selectCsvPage()->isReading());
    m_wizard->reject();
    m_wizard.reset();

    // The contacts page, while rows arrive.
    openWizard();
    ASSERT_TRUE(chooseFile(many));
    ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage());
    // Waits for the first rows only, not for readAll(), so that the cancel can fall while others
    // are still to come.
    ASSERT_TRUE(RunEventsUntil([&] { return m_wizard->model()->rowCount() > 0; }, 20000));
    m_wizard->model()->setAllSelected(true);
    m_wizard->reject();
    m_wizard.reset();
    // Anything still running ends before the count, so a contact saved late would be noticed.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(localContacts(), 0);

    // Back from the contacts page to another file: its rows replace the first file's.
    openWizard();
    ASSERT_TRUE(chooseFile(many));
    m_wizard->back();
    ASSERT_TRUE(chooseFile(write("two.csv", "First name;Surname;Mobile\n" + rowsOf(2, 9000))));
    ASSERT_TRUE(readAll());
    ASSERT_EQ(m_wizard->model()->rowCount(), 2);
    // The first file holds Name0 to Name2499, so "Name9000" in the first row can only come from
    // the second file.
    EXPECT_EQ(m_wizard->model()->index(0, 1).data().toString(), QStringLiteral("Name9000"));

    // The last page: saving is one transaction, closing meanwhile still saves every picked contact.
    m_wizard->model()->setAllSelected(true);
    m_wizard->next();
    m_wizard->reject();
    m_wizard.reset();
    // The wizard is already gone here, so the save has to finish without it. The count would be
    // too early without this wait.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(localContacts(), 2);
}

TEST_F(CsvImportWidgetTest, SigningOutClosesTheWizard)
{
    openWizard();
    ASSERT_TRUE(chooseFile(write("two.csv", "First name;Surname;Mobile\n" + rowsOf(2))));
    ASSERT_TRUE(readAll());
    m_wizard->model()->setAllSelected(true);
    ASSERT_TRUE(m_core->signOut());
    EXPECT_TRUE(RunEventsUntil([&] { return !m_wizard->isVisible(); }, 20000));
    ASSERT_TRUE(m_core->signIn());
    // The condition is never true, so the event loop turns for the full 100 ms. A wizard that
    // reopened after the new sign-in would show up in that time.
    RunEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_EQ(localContacts(), 0);
}

// One processor: Qt's global pool has one thread. Finish is pressed as the
// sign-out begins: the save, queued on the pool, holds the contact service,
// whose Stop waits for it; the sign-out must not occupy the pool meanwhile.
TEST_F(CsvImportWidgetTest, ASaveFinishedAsTheSignOutBeginsEndsBeforeTheSignOutWithOnePoolThread)
{
    openWizard();
    ASSERT_TRUE(chooseFile(write("two.csv", "First name;Surname;Mobile\n" + rowsOf(2))));
    ASSERT_TRUE(readAll());
    m_wizard->model()->setAllSelected(true);
    // Lowered only after the rows have been read, so that from here the save and the sign-out
    // share a single thread.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    {
        // Holds the stop at the first service it stops, before the contact service.
        auto first = m_core->communicator()->LeaseService<Service>(kPresenceServiceId);
        ASSERT_TRUE(first);
        // Only begins the stop and returns. The lease above keeps the stop from reaching the
        // contact service, which leaves room for Next to queue the save. The end of this block
        // releases the lease and lets the stop go on.
        ASSERT_TRUE(m_core->communicator()->StopRegistration());
        m_wizard->next();
        ASSERT_EQ(m_wizard->currentPage(), m_wizard->finishPage());
        ASSERT_TRUE(m_wizard->finishPage()->isSaving());
    }
    // Kept in a variable instead of asserted here, because the thread count must be raised first:
    // a stop still waiting for the queued save could otherwise block the clean-up.
    const bool stopped = m_core->waitForState(Communicator::COMMUNICATOR_STOPPED);
    // Let a stop that waits for the queued save end, so that the test does too.
    QThreadPool::globalInstance()->setMaxThreadCount(m_poolThreads);
    ASSERT_TRUE(stopped) << "the sign-out waits for a save queued behind it";
    ASSERT_TRUE(m_core->signIn());
    EXPECT_EQ(localContacts(), 2) << "the save ended before the contact service stopped";
}

TEST_F(CsvImportWidgetTest, TheSavedExampleIsThreeLinesThatImportBack)
{
    openWizard();
    const QString path = m_files.filePath(QStringLiteral("example.csv"));
    ASSERT_TRUE(m_wizard->selectCsvPage()->writeCsvExample(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting "a\nb\nc\n" gives four pieces, the last one empty, so four means that the third
    // line is ended as well.
    ASSERT_EQ(lines.size(), 4) << "three lines, each ended";
    EXPECT_EQ(lines.at(0), QByteArray("\"First name\";\"Surname\";\"Phone Number\""));
    ASSERT_TRUE(chooseFile(path));
    ASSERT_TRUE(readAll());
    // The header is no contact, so two rows remain. Its "Phone Number" is accepted as a number
    // column just like "Mobile" in the other files.
    ASSERT_EQ(m_wizard->model()->rowCount(), 2);
    m_wizard->model()->setAllSelected(true);
    EXPECT_EQ(m_wizard->model()->selectedCount(), 2);
}

// The compiled-in style sheets; outside any namespace, as the macro declares a function.
static void initResources()
{
    // Has to run before the test opens paths under ":/stylesheets".
    Q_INIT_RESOURCE(lumadesk);
}

// The picking page shows its contacts under the header at every font size of the shipped style sheets.
TEST_F(CsvImportWidgetTest, ThePickingPageShowsFiveRowsAtEveryFontSize)
{
    initResources();
    QByteArray lines = "First name;Surname;Mobile\n";
    // Twelve rows are more than the five asked for, so a failure points to the room in the table
    // and not to a lack of contacts.
    for (int i = 0; i < 12; ++i)
        lines += "Name" + QByteArray::number(i) + ";Surname;+39 06 " + QByteArray::number(1000 + i) + "\n";
    const QString path = write("twelve.csv", lines);
    const auto sheet = [](const QString &name) {
        QFile file(QStringLiteral(":/stylesheets/v2/") + name);
        // A sheet that cannot be opened gives an empty string, which the assertions below turn
        // into a failure.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString base = sheet(QStringLiteral("lumaDesk.qss"));
    ASSERT_FALSE(base.isEmpty());
    for (const char *size : {"font_size_100.qss", "font_size_110.qss", "font_size_125.qss", "font_size_150.qss"}) {
        SCOPED_TRACE(size);
        const QString sized = sheet(QLatin1String(size));
        ASSERT_FALSE(sized.isEmpty());
        // The size sheet follows the base sheet, because of two equally specific rules the later
        // one wins. Both are set before the wizard is built, so it is laid out with them from the
        // start.
        qApp->setStyleSheet(base + sized);
        openWizard();
        ASSERT_TRUE(chooseFile(path));
        ASSERT_EQ(m_wizard->currentPage(), m_wizard->selectContactsPage());
        ASSERT_TRUE(readAll());
        auto *table = m_wizard->selectContactsPage()->findChild<ContactSelectionListView *>();
        ASSERT_NE(table, nullptr);
        // Lets the pending layout finish, as the row count is taken from the table's real
        // geometry.
        QCoreApplication::processEvents();
        EXPECT_GE(wholeRowsShown(table), 5)
            << "table " << table->height() << " px, header " << table->horizontalHeader()->height() << " px";
    }
    // The sheet belongs to the application, not to the wizard, and would otherwise style the tests
    // that run after this one.
    qApp->setStyleSheet(QString());
}
