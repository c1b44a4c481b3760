/*
 * Tests the error log from a raw entry to what the user reads: sentences, ages, statuses, the
 * unread count, the text for a status code and the diagnostics archive. The fixture signs a core
 * in, builds the controller on its communicator and keeps a model tester on the controller's
 * model. Entries come in two ways: dispatched straight to the event dispatcher, where the row can
 * be checked at once, or added through the log manager, after which the queued posts must be
 * drained first. The status code test needs no fixture, since that lookup is static.
 */
#include "ErrorLogModel.h"
#include "AddErrorLogEntryEvent.h"
#include "CLDateTime.h"
#include "CommunicatorCLStatusCategory.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConnectivityManagerCategory.h"
#include "ErrorLogController.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "LoginManagerCategory.h"
#include "ZbrpCLStatusCategory.h"

#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Each member depends on the one before it: the controller takes the core's communicator, and the
// tester watches the controller's model.
class ErrorLogModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        // A failure here leaves SetUp early; googletest then skips the test body but still runs
        // TearDown, where resetting an empty pointer does nothing.
        ASSERT_TRUE(m_core->signIn());
        m_controller.reset(new ErrorLogController(m_core->communicator()));
        // In fatal mode a broken model rule ends the run at the faulty signal, instead of showing
        // up later as a wrong cell.
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    void TearDown() override
    {
        // The reverse of SetUp: the tester must go before the model it watches, and the controller
        // before the core whose communicator it was given.
        m_tester.reset();
        m_controller.reset();
        m_core.reset();
    }

    // Asked of the controller on each call, so it is valid only between SetUp and TearDown.
    ErrorLogModel *model() { return m_controller->errorLogModel(); }
    ErrorLogManager *errorLog() { return m_core->communicator()->GetErrorLogManager(); }
    // Call this between a change made through the log manager and the check of its result.
    void drain() { QueuedPoster::DrainAll(); }

    // An entry as the service reports it, at a chosen time.
    void dispatch(int action, int64_t code, const QString &details, const QDateTime &time, bool read = false)
    {
        // Going round the log manager lets a test choose the entry's time and read flag freely.
        ErrorLogEntry entry;
        entry.SetAction(action);
        entry.SetErrorCode(code);
        entry.SetDetails(CLString(details));
        entry.SetTime(CLDateTime(time.toMSecsSinceEpoch()));
        entry.SetRead(read);
        m_core->communicator()->GetEventDispatcher()->Dispatch(AddErrorLogEntryEvent(entry));
    }

    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<ErrorLogController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace

TEST(ErrorLogControllerTest, StatusMessagesComeFromTheTableByCodeAndCategory)
{
    // Code and category together pick the text: -1 is a credentials error in the login category
    // but a missing default route in the connectivity one.
    struct Case
    {
        const char *name;
        CLStatusCode status;
        QString text;
        // Whether the message must be reported as a credentials problem; a locked account (118) is
        // a refused sign-in but expects false.
        bool credentials;
    } cases[] = {
        {"success", CLStatusCode(), QString(), false},
        {"update required", CLStatusCode(SC_UPDATE_REQUIRED),
            QStringLiteral("An update is required. Install it, then sign in again."), false},
        {"wrong credentials", MakeCommunicatorStatus(-5),
            QStringLiteral("Wrong credentials. Please verify your username and password."), true},
        {"zbrp 101", CLStatusCode(101, Orbiline::ZbrpCLStatusCategory::instance()),
            QStringLiteral("Wrong credentials. Please verify your username and password."), true},
        {"login name kept", CLStatusCode(-1, fnk::manager_sc::LoginManagerCategory::instance()),
            QStringLiteral("LOGIN_ERR_INVALID_CREDENTIALS"), true},
        {"login platform down", CLStatusCode(-3, fnk::manager_sc::LoginManagerCategory::instance()),
            QStringLiteral("LOGIN_ERR_SERVICE_UNAVAILABLE"), false},
        {"unreadable login answer", CLStatusCode(1, Orbiline::ZbrpCLStatusCategory::instance()),
            QStringLiteral("The sign-in server's answer could not be read. Try again later."), false},
        {"locked account", CLStatusCode(118, Orbiline::ZbrpCLStatusCategory::instance()),
            QStringLiteral("The account is locked. Ask your administrator to unlock it."), false},
        // A machine without a default route: the network, not the password, is at fault.
        {"no default route", CLStatusCode(-1, fnk::manager_sc::ConnectivityManagerCategory::instance()),
            QStringLiteral(
                "Could not find the network adapter of the default route. Please check the network connection."),
            false},
        // What the table does not know reads as what happened, without the code.
        {"unknown login answer code", CLStatusCode(999, Orbiline::ZbrpCLStatusCategory::instance()),
            QStringLiteral("The sign-in server refused the sign-in. Try again later."), false},
        {"101 of another category", CLStatusCode(101, fnk::CommunicatorCLStatusCategory::instance()),
            QStringLiteral("An unexpected error occurred. Try again."), false},
        {"0 of another category", CLStatusCode(0, Orbiline::ZbrpCLStatusCategory::instance()),
            QStringLiteral("The sign-in server refused the sign-in. Try again later."), false},
        {"unknown default code", CLStatusCode(SC_BUSY), QStringLiteral("An unexpected error occurred. Try again."),
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so the lookup has to write it either way:
        // for "zbrp 101" it goes in false and must come back true, for "locked account" it goes in
        // true and must come back false.
        bool credentials = !c.credentials;
        EXPECT_EQ(ErrorLogController::statusMessage(c.status, &credentials), c.text);
        EXPECT_EQ(credentials, c.credentials);
        // The flag is optional: a null pointer must give the same text.
        EXPECT_EQ(ErrorLogController::statusMessage(c.status, nullptr), c.text);
    }
    EXPECT_FALSE(
        ErrorLogController::statusMessage(CLStatusCode(0, Orbiline::ZbrpCLStatusCategory::instance())).isEmpty())
        << "only the default category's 0 is success here";
}

TEST_F(ErrorLogModelTest, EntriesReadAsSentencesWithTheirReasonAgeAndStatus)
{
    // One instant serves all the cases, so the time in the first column can be compared with the
    // very value the entry was given.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char *name;
        // Picks the sentence: 2 is a call that did not start, 5 a failed hang-up, 43 a directory
        // failure, 39 a CSV import, while 3 has no sentence and reads as an unknown error.
        int action;
        // With action 2 the code adds a reason: 486 has words of its own, 600 is shown as a number
        // and 99 adds nothing. With action 5 even 486 adds nothing.
        int64_t code;
        // For an import the part before the comma is the count, so "12,bulk" gives 12 contacts and
        // the status Undo; empty details drop the count and read as Reverted. For the directory
        // failure the details follow in brackets.
        QString details;
        QDateTime time;
        // The age in days: one day back is Yesterday, two are "2 days ago", and a time that lies
        // in the future still reads Today.
        QString date;
        QString text;
        QString status;
    } cases[] = {
        {"busy callee", 2, 486, QString(), now, QStringLiteral("Today"),
            QStringLiteral("Failed to start call: callee is busy"), QStringLiteral("New")},
        {"unknown reason", 2, 600, QString(), now, QStringLiteral("Today"),
            QStringLiteral("Failed to start call: error 600"), QStringLiteral("New")},
        {"below 100", 2, 99, QString(), now, QStringLiteral("Today"), QStringLiteral("Failed to start call"),
            QStringLiteral("New")},
        {"no reason outside the call table", 5, 486, QString(), now.addDays(-1), QStringLiteral("Yesterday"),
            QStringLiteral("Failed to hang up the call"), QStringLiteral("New")},
        {"directory with details", 43, -12, QStringLiteral("ldap.example"), now.addDays(-2),
            QStringLiteral("2 days ago"),
            QStringLiteral("The directory server's name could not be found (ldap.example)"), QStringLiteral("New")},
        {"directory alone", 43, -12, QString(), now.addDays(1), QStringLiteral("Today"),
            QStringLiteral("The directory server's name could not be found"), QStringLiteral("New")},
        {"import", 39, 0, QStringLiteral("12,bulk"), now, QStringLiteral("Today"),
            QStringLiteral("Imported 12 contacts from a CSV file"), QStringLiteral("Undo")},
        {"reverted import", 39, 0, QString(), now, QStringLiteral("Today"),
            QStringLiteral("Imported contacts from a CSV file"), QStringLiteral("Reverted")},
        {"unknown action", 3, 1, QString(), now, QStringLiteral("Today"), QStringLiteral("Unknown error"),
            QStringLiteral("New")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dispatch(c.action, c.code, c.details, c.time);
        // Stops the test if the entry is missing, since the checks below all read row 0.
        ASSERT_EQ(model()->rowCount(), 1);
        EXPECT_EQ(cell(0, 0), c.date + QStringLiteral(" / ") + c.time.toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(cell(0, 1), c.text);
        EXPECT_EQ(cell(0, 2), c.status);
        // An unread status cell is not even enabled; the next test checks that reading the entry
        // enables it.
        EXPECT_EQ(model()->flags(model()->index(0, 2)), Qt::NoItemFlags) << "unread";
        // Back to empty: the services start again.
        m_core->communicator()->GetEventDispatcher()->Dispatch(CommunicatorStateChangedEvent(1, 0));
        EXPECT_EQ(model()->rowCount(), 0);
    }
    EXPECT_EQ(model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date and Time"));
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));
    EXPECT_EQ(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Status"));
}

TEST_F(ErrorLogModelTest, CountsUnreadFailuresAndMarksThemReadThroughTheService)
{
    // Both spies are made before the first entry, because a spy records only what is emitted after
    // its construction.
    QSignalSpy updated(model(), &ErrorLogModel::errorLogUpdated);
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    errorLog()->AddEntry(2, 486, CLString());
    drain();
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last, so 0 and 0 mean a single row put
    // in at the top.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.at(0).at(0).toString(), QStringLiteral("Failed to start call: callee is busy"));
    // The second argument is the unread count, which goes 1, 1 and finally 0 in this test.
    EXPECT_EQ(updated.at(0).at(1).toInt(), 1);

    // The service itself drops such entries; another source may still report one.
    dispatch(46, 0, QString(), QDateTime::currentDateTime());
    // Announced without a drain, since the entry was dispatched directly.
    ASSERT_EQ(updated.size(), 2);
    EXPECT_EQ(updated.at(1).at(1).toInt(), 1) << "an error code of 0 does not count";
    errorLog()->AddReadEntry(39, CLString(u"3,bulk"));
    drain();
    EXPECT_EQ(updated.size(), 2) << "a read entry announces nothing";
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(cell(0, 1), QStringLiteral("Imported 3 contacts from a CSV file")) << "newest first";

    model()->markAllAsRead();
    drain();
    ASSERT_EQ(updated.size(), 3);
    EXPECT_EQ(updated.at(2).at(1).toInt(), 0);
    // Row 1 is the entry with action 46, which came in unread; row 0 is the import, which was read
    // from the start.
    EXPECT_EQ(cell(1, 2), QStringLiteral("Seen"));
    EXPECT_EQ(model()->flags(model()->index(1, 2)), Qt::ItemIsEnabled);
}

TEST_F(ErrorLogModelTest, DiagnosticsArchiveHoldsTheLogAsCsvAndNothingForAMissingFolder)
{
    errorLog()->AddEntry(5, 1, CLString());
    drain();
    QTemporaryDir target;
    // The path is only composed and no such folder made, so the export must return an empty name.
    EXPECT_TRUE(m_controller->exportDiagnosticsData(QDir(target.filePath(QStringLiteral("missing")))).isEmpty());
    const QString archive = m_controller->exportDiagnosticsData(QDir(target.path()));
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith(QStringLiteral("lumadesk_diagnostics-")));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("PK"));
    // A zip archive stores its entry names uncompressed, so the name can be found in the raw bytes
    // without unpacking.
    EXPECT_TRUE(bytes.contains("errorLog.csv"));
}

// A failed export writes no archive and says why in a sentence the user can act on.
TEST_F(ErrorLogModelTest, AFailedDiagnosticsExportSaysWhyAndLeavesNoArchive)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A full disk: every name the archive can take while the test runs (it ends
    // within its time-out) leads to the device that is always full.
    const QString full = home.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    const qint64 now = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    // The archive's name carries the second it is made in, so 301 links cover that moment and the
    // five minutes after it.
    for (qint64 second = now; second <= now + 300; ++second) {
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
            QDir(full).filePath(QStringLiteral("lumadesk_diagnostics-%1.zip").arg(second))));
    }
    // Links to a device are listed only with the System filter. The full-disk case should use up
    // one link, so 301 become 300.
    const int links = QDir(full).entryList(QDir::System | QDir::Files).size();
    struct Case
    {
        const char *name;
        QString folder;
        QString reason;
    } cases[] = {
        {"missing folder", home.filePath(QStringLiteral("missing")),
            QStringLiteral("The folder %1 does not exist. Choose another folder and export again.")
                .arg(home.filePath(QStringLiteral("missing")))},
        // Not even root may make a file there.
        {"folder nobody may write to", QStringLiteral("/proc"),
            QStringLiteral(
                "The archive could not be saved in that folder. Choose a folder you can write to and export again.")},
        {"full disk", full,
            QStringLiteral("The archive could not be written whole. Check that the disk has room and export again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a reason left from the case before cannot pass for this one.
        QString failure;
        EXPECT_TRUE(m_controller->exportDiagnosticsData(QDir(c.folder), &failure).isEmpty());
        EXPECT_EQ(failure.toStdString(), c.reason.toStdString());
    }
    EXPECT_TRUE(QDir(QStringLiteral("/proc")).entryList({QStringLiteral("lumadesk_*")}).isEmpty());
    // The broken archive went; the device stayed.
    EXPECT_EQ(QDir(full).entryList(QDir::System | QDir::Files).size(), links - 1);
    // Removing the broken archive must take away the link by its name and not follow it to the
    // target.
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
}
