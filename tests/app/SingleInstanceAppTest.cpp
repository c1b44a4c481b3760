#include "SingleInstanceApp.h"
#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kHandOverTimeoutMs = 30000;
constexpr int kStartTimeoutMs = 60000;
const QString kWindowShown = QStringLiteral("Main window shown");

class TestInstanceApp : public SingleInstanceApp
{
public:
    using SingleInstanceApp::SingleInstanceApp;

protected:
    CLStatusCode initialize() override { return CLStatusCode(); }
};

// This test program as the first instance; kept for the whole run.
TestInstanceApp &application()
{
    static int argc = 1;
    static char name[] = "SingleInstanceAppTest";
    static char *argv[] = {name, nullptr};
    static TestInstanceApp *instance = new TestInstanceApp(argc, argv);
    return *instance;
}

// Runs the program until it ends, serving this process's events meanwhile.
int runLaterInstance(ProgramProcess &program, const QStringList &arguments)
{
    if (!program.start(arguments))
        return -1;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!program.waitForExit(20)) {
        QCoreApplication::processEvents();
        if (elapsed.elapsed() > kHandOverTimeoutMs)
            return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

bool waitForSignal(QSignalSpy &spy, int count)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (spy.count() < count && elapsed.elapsed() < kHandOverTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return spy.count() >= count;
}

} // namespace

TEST(SingleInstanceAppTest, LaterInstancesHandTheirFirstContactOverAndEndWithCodeTwo)
{
    TestInstanceApp &first = application();
    ASSERT_FALSE(first.isSecondary());
    QSignalSpy contacts(&first, &SingleInstanceApp::contactSelected);
    QSignalSpy launches(&first, &SingleInstanceApp::newInstanceLaunched);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);

    // The segment holds at most 511 bytes of the contact.
    const QString longContact = QStringLiteral("sip:%1@example.com").arg(QString(600, QLatin1Char('a')));
    struct Case
    {
        QString argument; // empty: none
        QString contact; // empty: a plain launch
    };
    const Case cases[] = {
        {QStringLiteral("Contacts={sip:alice@example.com,sip:bob@example.com}"),
            QStringLiteral("sip:alice@example.com")},
        {QStringLiteral("Contacts={sip:carol@example.com}"), QStringLiteral("sip:carol@example.com")},
        {QStringLiteral("Contacts={%1}").arg(longContact), longContact.left(511)},
        {QString(), QString()},
        {QStringLiteral("User=dave"), QString()},
        {QStringLiteral("Contacts="), QString()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.argument.left(40).toStdString());
        const int contactsBefore = contacts.count();
        const int launchesBefore = launches.count();
        ProgramProcess later(home.path(), dataHome);
        const QStringList arguments = test.argument.isEmpty() ? QStringList() : QStringList {test.argument};
        EXPECT_EQ(runLaterInstance(later, arguments), 2) << later.errors().constData();
        if (!test.contact.isEmpty()) {
            ASSERT_TRUE(waitForSignal(contacts, contactsBefore + 1));
            EXPECT_EQ(contacts.last().at(0).toString(), test.contact);
            EXPECT_EQ(launches.count(), launchesBefore);
        } else {
            ASSERT_TRUE(waitForSignal(launches, launchesBefore + 1));
            EXPECT_EQ(contacts.count(), contactsBefore);
        }
    }
}

// A first instance killed without cleaning up leaves its segment and socket
// behind: the next start must not wait for it and must take over at once.
TEST(SingleInstanceAppTest, AfterTheFirstInstanceWasKilledTheNextStartIsFirstAtOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        ProgramProcess killed(home.path());
        ASSERT_TRUE(killed.start());
        ASSERT_TRUE(killed.waitForLog(kWindowShown, kStartTimeoutMs)) << killed.errors().constData();
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitForExit(kHandOverTimeoutMs));
        QFile::remove(killed.logPath());
    }

    ProgramProcess next(home.path());
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(next.waitForLog(kWindowShown, kStartTimeoutMs)) << next.errors().constData();
    // A start that waited for the dead instance takes the guard's 30 s connect wait on top of
    // its own start; a loaded sanitizer build may take well over ten seconds to start at all.
    EXPECT_LT(elapsed.elapsed(), 25000) << "the next start must not wait for the dead instance";

    ProgramProcess third(home.path());
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(third.waitForExit(kHandOverTimeoutMs));
    EXPECT_EQ(third.exitCode(), 2) << third.errors().constData();
    EXPECT_TRUE(next.waitForLog(QStringLiteral("A later instance was launched"), kHandOverTimeoutMs));

    next.signal(SIGTERM);
    ASSERT_TRUE(next.waitForExit(kHandOverTimeoutMs));
    EXPECT_EQ(next.exitCode(), 0) << next.errors().constData();
}
