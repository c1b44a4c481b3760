/*
 * Runs the history page against a signed-in application and its real history store. Calls go in
 * through the history manager, and the recent-calls model follows later, on events; the tests
 * therefore wait for the model before they rely on it, but read the store directly. The page is
 * used through load(), save() and cancel() and its own buttons, with a function in place of the
 * file dialog, and the exported file is read back with CSVReader. Store, settings and session
 * belong to the application and not to a test, so SetUp() empties the history and TearDown() signs
 * out.
 */
#include "HistoryPage.h"

#include "CSVReader.h"
#include "CallsController.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "OperatorManager.h"
#include "RecentCallsModel.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class HistoryPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication &app = application();
        // The operator comes before the language, with events served in between, so that anything
        // the change of operator has posted is done before English is set. The tests compare
        // English texts.
        ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
        QCoreApplication::processEvents();
        ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
        if (app.communicator()->GetState().state != Communicator::COMMUNICATOR_STARTED) {
            ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
            ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
        }
        // Entries of an earlier test would spoil the counts. The store and the model are emptied
        // separately, hence the wait that follows.
        ASSERT_TRUE(history()->DeleteEntries(0xFF));
        ASSERT_TRUE(waitUntil([&] { return recent()->rowCount() == 0; }));
        // The model reloads on the deletion's event: served before new entries come.
        QTest::qWait(200);
    }

    void TearDown() override
    {
        application().logout();
        // The sign-out ends later than the call returns. Without this wait the next SetUp() could
        // still find the started state, skip its login and lose the session halfway.
        waitForState(Communicator::COMMUNICATOR_STOPPED);
    }

    static HistoryManager *history() { return application().communicator()->GetHistoryManager(); }
    static RecentCallsModel *recent() { return application().callsController()->recentCallsModel(); }
    static ConfigurationManager &settings() { return *application().communicator()->GetConfigurationManager(); }

    static bool addCall(const QString &number, int duration)
    {
        auto *entry = new HistoryEntry(CLString(number), CLString(u""), HistoryEntry::KIND_CALL, true);
        entry->SetDuration(duration);
        CLInteger id;
        return history()->AddEntry(entry, id);
    }

    // Asks the store and not the model, so the count holds at once, without waiting for events.
    static int storedEntries()
    {
        CLList<CLInteger> ids;
        history()->FindEntries(ids);
        return ids.count();
    }
};

} // namespace

// The stored retention picks its entry; a value out of range shows (and saves) "No record".
TEST_F(HistoryPageTest, RetentionFollowsTheStoredValue)
{
    HistoryPage page;
    struct Case
    {
        int stored;
        int shown;
        const char *text;
    } cases[] = {
        {6, 6, "1 year"}, {0, 0, "No record"}, {9, 0, "No record"}, {-1, 0, "No record"}, {7, 7, "Show all records"}};
    // The same page is loaded for each case, so load() must replace the entry left by the case
    // before. With 9 stored, entry 0 is shown, and save() then writes 0 over the 9.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        settings().SetIntValue(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, c.stored, true);
        page.load();
        EXPECT_EQ(page.retentionBox()->count(), HistoryPage::RetentionCount);
        EXPECT_EQ(page.retentionBox()->currentIndex(), c.shown);
        EXPECT_EQ(page.retentionBox()->currentText(), QLatin1String(c.text));
        EXPECT_TRUE(page.save());
        // The default of -2 is the expected value of none of the cases, so a setting that is
        // missing cannot pass for a saved one.
        EXPECT_EQ(settings().GetInt(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, -2, nullptr), c.shown);
    }
}

// The clear box empties the history only on Save; Cancel leaves it whole.
TEST_F(HistoryPageTest, ClearingHappensOnlyOnSave)
{
    ASSERT_TRUE(addCall(QStringLiteral("5550101"), 10));
    ASSERT_TRUE(addCall(QStringLiteral("5550102"), 20));
    ASSERT_EQ(storedEntries(), 2);
    HistoryPage page;
    page.load();
    page.clearBox()->setChecked(true);
    EXPECT_TRUE(page.cancel());
    EXPECT_EQ(storedEntries(), 2);
    // Loading must untick the box: a tick left over from the cancelled visit would clear the
    // history at the next save.
    page.load();
    EXPECT_FALSE(page.clearBox()->isChecked());
    page.clearBox()->setChecked(true);
    EXPECT_TRUE(page.save());
    EXPECT_EQ(storedEntries(), 0);
    EXPECT_TRUE(waitUntil([&] { return recent()->rowCount() == 0; }));
}

// Hostile numbers come back from the exported file as they were, formula
// starts made harmless; empty history, a cancelled file choice and a file that
// cannot be written each give their message.
TEST_F(HistoryPageTest, ExportWritesTheHistoryTheReaderReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HistoryPage page;
    page.load();
    QString chosen;
    int asked = 0;
    // Answers for the file dialog: the page gets whatever "chosen" holds at that moment, and an
    // empty string means that the user cancelled. The counter shows whether the page asked at all.
    page.setSaveFileChooser([&](const QString &, const QString &, const QString &) {
        ++asked;
        return chosen;
    });
    QLabel *message = page.exportMessage();

    page.exportButton()->click();
    EXPECT_EQ(asked, 0) << "nothing to export: no file dialog";
    EXPECT_EQ(message->text(), QStringLiteral("Nothing to export: history is empty"));
    EXPECT_EQ(message->property("severity").toString(), QStringLiteral("info"));

    // A leading "=" or "@" gets an apostrophe in front, while the leading "+" of an international
    // number stays as it is. The others test the quoting: a quote with a semicolon, a line break,
    // and a character of four UTF-8 bytes. Its literal is split because a hex escape takes in
    // every hex digit that follows: "\x9E199" would be read as one escape.
    struct Number
    {
        QString stored;
        QString exported;
    } numbers[] = {
        {QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("'=HYPERLINK(\"http://x\")")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("+351 21 000 0000"), QStringLiteral("+351 21 000 0000")},
        {QStringLiteral("a\"b;c"), QStringLiteral("a\"b;c")},
        {QStringLiteral("first\nsecond"), QStringLiteral("first\nsecond")},
        {QString::fromUtf8("5550\xF0\x9F\x93\x9E"
                           "199"),
            QString::fromUtf8("5550\xF0\x9F\x93\x9E"
                              "199")},
    };
    // The durations run from 1 to 6 in the order of the array and serve as labels that tell the
    // rows apart when the file is read back.
    int duration = 1;
    for (const Number &number : numbers)
        ASSERT_TRUE(addCall(number.stored, duration++));
    const int count = int(sizeof numbers / sizeof numbers[0]);
    ASSERT_TRUE(waitUntil([&] { return recent()->rowCount() == count; })) << recent()->rowCount();

    // Still no file name chosen: the page now has calls to export and asks once, then gets the
    // empty answer.
    page.exportButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(message->text(), QStringLiteral("Nothing to export: history is empty")) << "cancelled: unchanged";

    chosen = dir.filePath(QStringLiteral("history.csv"));
    page.exportButton()->click();
    EXPECT_EQ(message->text(), QStringLiteral("History exported successfully"));
    EXPECT_EQ(message->property("severity").toString(), QStringLiteral("info"));

    CSVReader reader;
    ASSERT_TRUE(reader.open(CLString(chosen)));
    QStringList header;
    for (const CLString *name : reader.header())
        header << name->toQString();
    EXPECT_EQ(header, QStringList({"Remote number", "Duration (seconds)", "Date/Time"}));
    // Keyed by number, so the order of the rows in the file does not matter.
    QMap<QString, QString> durationOf;
    for (int row = 0; row < count; ++row) {
        std::unique_ptr<CSVReader::Row> read(reader.readRow());
        ASSERT_NE(read, nullptr) << row;
        const CLString *remote = read->get(CLString(u"Remote number"));
        const CLString *seconds = read->get(CLString(u"Duration (seconds)"));
        const CLString *when = read->get(CLString(u"Date/Time"));
        ASSERT_TRUE(remote && seconds && when);
        EXPECT_FALSE(when->isEmpty());
        durationOf[remote->toQString()] = seconds->toQString();
    }
    // No row is left over: the line break inside one of the numbers did not split its record in
    // two.
    EXPECT_EQ(reader.readRow(), nullptr);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(numbers[i].stored.toStdString());
        // "@SUM(A1)" is the second number stored, so "'@SUM(A1)" must come back with a duration of
        // 2.
        EXPECT_EQ(durationOf.value(numbers[i].exported), QString::number(i + 1));
    }

    // A name without an extension gets ".csv".
    chosen = dir.filePath(QStringLiteral("calls"));
    page.exportButton()->click();
    EXPECT_EQ(message->text(), QStringLiteral("History exported successfully"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("calls.csv"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(chosen));

    // The folder "missing" was never created, so the file cannot be opened for writing.
    chosen = dir.filePath(QStringLiteral("missing/calls.csv"));
    const LogCapture log;
    page.exportButton()->click();
    EXPECT_TRUE(log.mentions(QStringLiteral("FAIL_OPEN_FILE"))) << "the cause is for the log";
    EXPECT_EQ(message->text(),
        QStringLiteral(
            "The history could not be saved in that folder. Choose a folder you can write to and export again."));
    EXPECT_EQ(message->property("severity").toString(), QStringLiteral("error"));
    page.setActive(true);
    // The page itself is never shown here, so isVisible() would be false in any case; isHidden()
    // tells the label's own state. Coming back to the page must not show the old error.
    EXPECT_TRUE(message->isHidden());
}
