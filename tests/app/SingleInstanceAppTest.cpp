#include "SingleInstanceApp.h"
#include "DeathTestMarkers.h"
#include "ProgramProcess.h"
#include "SocketPathAlias.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <string.h>

#include <chrono>
#include <fstream>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kHandOverTimeoutMs = 30000;
// Any start of the program, a later instance's included: nearly all of a later
// instance's life is its process start (loading, the sanitizers, Qt); the
// hand-over itself takes milliseconds once it runs.
constexpr int kStartTimeoutMs = 60000;
const QString kWindowShown = QStringLiteral("Main window shown");
const QString kSoundDevicesListed = QStringLiteral("sound devices listed");
// How long a start waits for an instance that accepts no connection.
constexpr int kGuardConnectWaitMs = 30000;

// The channel a program started by ProgramProcess in home uses (once the process
// object has made the home's runtime folder).
QByteArray channelPathOf(const QString &home)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/runtime")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    const QByteArray path = QFile::encodeName(SingleInstanceApp::channelPath());
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    return path;
}

// True when a socket was put at path after since: the channel an instance made
// (it binds elsewhere and moves the socket into place), not one left behind.
bool channelMadeAfter(const QByteArray &path, const timespec &since)
{
    struct stat status = {};
    if (stat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    const timespec &made = status.st_ctim;
    return made.tv_sec > since.tv_sec || (made.tv_sec == since.tv_sec && made.tv_nsec >= since.tv_nsec);
}

// Starts the program and gives the milliseconds until it has made its channel,
// that is until it has decided to be the first instance; -1 when it does not.
qint64 msUntilFirst(ProgramProcess &program, const QByteArray &channel)
{
    timespec started = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    QElapsedTimer elapsed;
    elapsed.start();
    if (!program.start())
        return -1;
    while (elapsed.elapsed() < kStartTimeoutMs) {
        if (channelMadeAfter(channel, started))
            return elapsed.elapsed();
        QThread::msleep(10);
    }
    return -1;
}

class TestInstanceApp : public SingleInstanceApp
{
public:
    using SingleInstanceApp::SingleInstanceApp;

protected:
    CLStatusCode initialize() override { return CLStatusCode(); }
};

constexpr uid_t kOtherUser = 65534; // nobody

// The home whose private runtime folder this test program shares with the
// later instances it starts; removed when the program ends.
const QTemporaryDir &sharedHome()
{
    static const QTemporaryDir home;
    return home;
}

// This test program as the first instance; kept for the whole run.
TestInstanceApp &application()
{
    static int argc = 1;
    static char name[] = "SingleInstanceAppTest";
    static char *argv[] = {name, nullptr};
    static TestInstanceApp *instance = [] {
        const QString runtime = sharedHome().path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        return new TestInstanceApp(argc, argv);
    }();
    return *instance;
}

// What the first instance was handed, in order: the contact, or "launch".
class HandOverRecorder
{
public:
    explicit HandOverRecorder(SingleInstanceApp &first)
    {
        QObject::connect(&first, &SingleInstanceApp::contactSelected, &m_context,
            [this](const QString &contact) { received.append(contact); });
        QObject::connect(&first, &SingleInstanceApp::newInstanceLaunched, &m_context,
            [this] { received.append(QStringLiteral("launch")); });
    }
    QStringList received;

private:
    QObject m_context;
};

// Waits for the started program's end, serving this process's events meanwhile.
int waitForLaterInstance(ProgramProcess &program)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!program.waitForExit(20)) {
        QCoreApplication::processEvents();
        // Those events may take in the exit itself, which waitForExit then no longer reports.
        if (!program.isRunning())
            break;
        if (elapsed.elapsed() > kStartTimeoutMs)
            return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

// Runs the program until it ends, serving this process's events meanwhile.
int runLaterInstance(ProgramProcess &program, const QStringList &arguments)
{
    return program.start(arguments) ? waitForLaterInstance(program) : -1;
}

// The listening socket of this process's channel (it has no other); -1 when none.
int channelListener()
{
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        int domain = 0;
        socklen_t length = sizeof listening;
        socklen_t domainLength = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening
            && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &domainLength) == 0 && domain == AF_UNIX)
            return fd;
    }
    return -1;
}

// True once a later instance has connected to the channel and waits there: this
// process serves no events meanwhile.
bool handOverWaits(int listener)
{
    pollfd pending = {listener, POLLIN, 0};
    return listener >= 0 && poll(&pending, 1, kStartTimeoutMs) == 1;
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

namespace {

// A later instance's argument (none when empty), and the contact the first is
// handed (a plain launch when empty).
struct HandOverCase
{
    const char *name;
    QString argument;
    QString contact;
};

void PrintTo(const HandOverCase &test, std::ostream *out)
{
    *out << test.name;
}

// The segment holds at most 511 bytes of the contact.
const QString kLongContact = QStringLiteral("sip:%1@example.com").arg(QString(600, QLatin1Char('a')));

const HandOverCase kHandOverCases[] = {
    {"TheFirstOfTwoContacts", QStringLiteral("Contacts={sip:alice@example.com,sip:bob@example.com}"),
        QStringLiteral("sip:alice@example.com")},
    {"OneContact", QStringLiteral("Contacts={sip:carol@example.com}"), QStringLiteral("sip:carol@example.com")},
    {"AContactCutToTheSegment", QStringLiteral("Contacts={%1}").arg(kLongContact), kLongContact.left(511)},
    {"ABareNumber", QStringLiteral("Contacts=tel:123"), QStringLiteral("tel:123")},
    {"TheFirstOfTwoBareNumbers", QStringLiteral("Contacts=tel:123,tel:456"), QStringLiteral("tel:123")},
    {"AnUnclosedListIsRefusedNeverCut", QStringLiteral("Contacts={tel:123"), QString()},
    {"NoArgument", QString(), QString()},
    {"AnotherArgument", QStringLiteral("User=dave"), QString()},
    {"AnEmptyList", QStringLiteral("Contacts="), QString()},
};

// A program start each: nine starts in one test outlast a test's time on a
// loaded machine.
class LaterInstanceTest : public ::testing::TestWithParam<HandOverCase>
{
};

} // namespace

TEST_P(LaterInstanceTest, HandsItsFirstContactOverAndEndsWithCodeTwo)
{
    TestInstanceApp &first = application();
    ASSERT_FALSE(first.isSecondary());
    QSignalSpy contacts(&first, &SingleInstanceApp::contactSelected);
    QSignalSpy launches(&first, &SingleInstanceApp::newInstanceLaunched);
    const QTemporaryDir &home = sharedHome();
    ASSERT_TRUE(home.isValid());
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const HandOverCase &test = GetParam();

    ProgramProcess later(home.path(), dataHome);
    const QStringList arguments = test.argument.isEmpty() ? QStringList() : QStringList {test.argument};
    EXPECT_EQ(runLaterInstance(later, arguments), 2) << later.errors().constData();
    if (!test.contact.isEmpty()) {
        ASSERT_TRUE(waitForSignal(contacts, 1));
        EXPECT_EQ(contacts.last().at(0).toString(), test.contact);
        EXPECT_EQ(launches.count(), 0);
    } else {
        ASSERT_TRUE(waitForSignal(launches, 1));
        EXPECT_EQ(contacts.count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, LaterInstanceTest, ::testing::ValuesIn(kHandOverCases),
    [](const ::testing::TestParamInfo<HandOverCase> &info) { return std::string(info.param.name); });

// Later instances started one after the other, each while the first is busy
// (it serves no events until the hand-over waits in its channel), each deliver
// their own contact, in order, and end once the first has taken it.
TEST(SingleInstanceAppTest, HandOversWhileTheFirstIsBusyAreEachDeliveredInOrder)
{
    TestInstanceApp &first = application();
    ASSERT_FALSE(first.isSecondary());
    HandOverRecorder recorder(first);
    const int listener = channelListener();
    ASSERT_GE(listener, 0);
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList arguments[] = {{QStringLiteral("Contacts={tel:1111}")}, {},
        {QStringLiteral("Contacts={tel:2222}")}, {QStringLiteral("Contacts={tel:3333}")}};
    for (const QStringList &argument : arguments) {
        ProgramProcess later(sharedHome().path(), dataHome);
        ASSERT_TRUE(later.start(argument));
        ASSERT_TRUE(handOverWaits(listener)) << later.errors().constData();
        EXPECT_EQ(waitForLaterInstance(later), 2) << later.errors().constData();
    }
    const QStringList expected {
        QStringLiteral("tel:1111"), QStringLiteral("launch"), QStringLiteral("tel:2222"), QStringLiteral("tel:3333")};
    QElapsedTimer elapsed;
    elapsed.start();
    while (recorder.received.size() < expected.size() && elapsed.elapsed() < kHandOverTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.received, expected);
}

// The channel is a socket in the user's private runtime folder. A connection of
// another user is refused, and a start that finds another user's socket there
// hands it nothing and starts as the first instance.
TEST(SingleInstanceAppTest, TheChannelTalksOnlyToTheSameUser)
{
    TestInstanceApp &first = application();
    ASSERT_FALSE(first.isSecondary());
    const QString path = SingleInstanceApp::channelPath();
    const QString folder = sharedHome().path() + QStringLiteral("/runtime/lumadesk");
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    struct stat status;
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start";

    // Another user's process reaches the socket (its folder opened for the test).
    HandOverRecorder recorder(first);
    const QByteArray socketPath = QFile::encodeName(path);
    const QString folders[] = {sharedHome().path(), sharedHome().path() + QStringLiteral("/runtime"), folder};
    for (const QString &opened : folders)
        chmod(QFile::encodeName(opened).constData(), 0711);
    chmod(socketPath.constData(), 0777);
    // Reached through its folder's descriptor: the folders above it (the test program's
    // own home) stay closed to other users, and may be too deep for a socket address.
    const int socketFolder = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(socketFolder, 0);
    const QByteArray intruderPath
        = "/proc/self/fd/" + QByteArray::number(socketFolder) + "/" + QFile::encodeName(QFileInfo(path).fileName());
    fflush(nullptr);
    const pid_t intruder = fork();
    if (intruder == 0) {
        if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, intruderPath.constData(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(4);
        const char message[] = "\x00\x0Ctel:+1900555";
        _exit(write(fd, message, sizeof message - 1) == sizeof message - 1 ? 0 : 5);
    }
    int intruderStatus = 0;
    waitpid(intruder, &intruderStatus, 0);
    close(socketFolder);
    for (const QString &opened : folders)
        chmod(QFile::encodeName(opened).constData(), 0700);
    chmod(socketPath.constData(), 0600);
    ASSERT_TRUE(WIFEXITED(intruderStatus));
    ASSERT_EQ(WEXITSTATUS(intruderStatus), 0);
    QElapsedTimer served;
    served.start();
    while (served.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(recorder.received.isEmpty()) << recorder.received.join(QLatin1Char(' ')).toStdString();

    // Another user's socket where the program's own belongs.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramProcess victim(home.path());
    const QByteArray squatted = channelPathOf(home.path());
    ASSERT_FALSE(squatted.isEmpty());
    const SocketPathAlias squatterAlias(QFile::decodeName(squatted));
    const QByteArray squatterPath = QFile::encodeName(squatterAlias.path());
    ASSERT_FALSE(squatterPath.isEmpty());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    const pid_t squatter = fork();
    if (squatter == 0) {
        // Bound where only root reaches, listening (and so answering) as the other user.
        close(ready[0]);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, squatterPath.constData(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || listen(fd, 5) != 0)
            _exit(3);
        if (write(ready[1], "r", 1) != 1)
            _exit(4);
        const int connection = accept(fd, nullptr, nullptr);
        char received[64];
        const ssize_t got = read(connection, received, sizeof received);
        _exit(got > 0 ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_TRUE(victim.start({QStringLiteral("Contacts={tel:+1900555000}")}));
    EXPECT_TRUE(victim.waitForLog(kWindowShown, kStartTimeoutMs)) << victim.errors().constData();
    int squatterStatus = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (waitpid(squatter, &squatterStatus, WNOHANG) == 0 && elapsed.elapsed() < kHandOverTimeoutMs)
        QThread::msleep(20);
    if (elapsed.elapsed() >= kHandOverTimeoutMs) {
        kill(squatter, SIGKILL);
        waitpid(squatter, &squatterStatus, 0);
    }
    // It was connected to and read nothing.
    EXPECT_TRUE(WIFEXITED(squatterStatus) && WEXITSTATUS(squatterStatus) == 0) << "the squatter read the hand-over";
    victim.signal(SIGTERM);
    EXPECT_TRUE(victim.waitForExit(kHandOverTimeoutMs));
}

// A first instance killed without cleaning up leaves its segment and socket
// behind: the next start must not wait for it and must take over at once.
TEST(SingleInstanceAppTest, AfterTheFirstInstanceWasKilledTheNextStartIsFirstAtOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QByteArray channel;
    qint64 firstWithNothingLeft = -1;
    {
        ProgramProcess killed(home.path()); // makes the home's runtime folder
        channel = channelPathOf(home.path());
        ASSERT_FALSE(channel.isEmpty());
        firstWithNothingLeft = msUntilFirst(killed, channel);
        ASSERT_GE(firstWithNothingLeft, 0) << killed.errors().constData();
        ASSERT_TRUE(killed.waitForLog(kWindowShown, kStartTimeoutMs)) << killed.errors().constData();
        // Not while the sound library lists the devices: killed inside the JACK
        // client library, it would leave that library's shared lock taken.
        ASSERT_TRUE(killed.waitForLog(kSoundDevicesListed, kStartTimeoutMs)) << killed.errors().constData();
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitForExit(kHandOverTimeoutMs));
        QFile::remove(killed.logPath());
    }
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(channel))) << "the killed instance leaves its socket behind";

    // The decision comes early in the start, before the slow part (fonts, the core,
    // the window). One that waited for the dead instance would come the guard's 30 s
    // connect wait later than the first start's, which found nothing left behind.
    ProgramProcess next(home.path());
    const qint64 firstWithSocketLeft = msUntilFirst(next, channel);
    ASSERT_GE(firstWithSocketLeft, 0) << next.errors().constData();
    EXPECT_LT(firstWithSocketLeft, firstWithNothingLeft + kGuardConnectWaitMs / 2)
        << "the next start must not wait for the dead instance (first start decided after " << firstWithNothingLeft
        << " ms)";
    ASSERT_TRUE(next.waitForLog(kWindowShown, kStartTimeoutMs)) << next.errors().constData();

    ProgramProcess third(home.path());
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(third.waitForExit(kStartTimeoutMs));
    EXPECT_EQ(third.exitCode(), 2) << third.errors().constData();
    EXPECT_TRUE(next.waitForLog(QStringLiteral("A later instance was launched"), kHandOverTimeoutMs));

    next.signal(SIGTERM);
    ASSERT_TRUE(next.waitForExit(kHandOverTimeoutMs));
    EXPECT_EQ(next.exitCode(), 0) << next.errors().constData();
}

// A home so deep that the channel's path does not fit a socket address: the
// first start still makes its channel there, and a later start hands over.
TEST(SingleInstanceAppTest, AChannelTooDeepForASocketAddressStillTakesHandOvers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + QStringLiteral("/") + QString(70, QLatin1Char('h'));
    ASSERT_TRUE(QDir().mkpath(home));
    ProgramProcess first(home); // makes the home's runtime folder
    const QByteArray channel = channelPathOf(home);
    ASSERT_GT(channel.size(), SocketPathAlias::maxPathBytes());
    ASSERT_GE(msUntilFirst(first, channel), 0) << first.errors().constData();
    ASSERT_TRUE(first.waitForLog(kWindowShown, kStartTimeoutMs)) << first.errors().constData();

    ProgramProcess later(home);
    ASSERT_TRUE(later.start({QStringLiteral("Contacts={tel:4444}")}));
    ASSERT_TRUE(later.waitForExit(kStartTimeoutMs));
    EXPECT_EQ(later.exitCode(), 2) << later.errors().constData();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("A later instance handed over tel:4444"), kHandOverTimeoutMs));

    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(kHandOverTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0) << first.errors().constData();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(channel))) << "the channel is removed at the end";
}

namespace {

// How the first instance ends while a later instance's hand-over waits in its
// channel, not yet taken.
enum class FirstEnd {
    Quit, // the quit: the loop goes on a while, then the object goes
    WithoutQuit, // as when the display goes: the process ends at once
};

void PrintTo(FirstEnd end, std::ostream *out)
{
    *out << (end == FirstEnd::Quit ? "the quit" : "an end without the quit");
}

// The home of a case, in the death test's folder, which its child shares.
QString endingHome(FirstEnd end, const std::string &marker)
{
    return QFileInfo(QString::fromStdString(marker)).absolutePath()
        + (end == FirstEnd::Quit ? QStringLiteral("/quit-home") : QStringLiteral("/lost-home"));
}

// The first instance of home's channel: a later instance is started with a
// contact, and this process ends once the hand-over waits in the channel
// (its id in pidMarker). Ends with the end's own code; 9x when it does not
// get there.
[[noreturn]] void endWithAHandOverNotTaken(FirstEnd end, const QString &home, const std::string &pidMarker)
{
    endAfterAHang(std::chrono::seconds(90));
    ProgramProcess later(home); // makes the home's runtime folder
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/runtime")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    static int argc = 1;
    static char name[] = "SingleInstanceAppTest";
    static char *argv[] = {name, nullptr};
    auto *first = new TestInstanceApp(argc, argv);
    const int listener = channelListener();
    if (first->isSecondary() || listener < 0)
        ::_exit(91);
    // The later instance outlives this process: it holds none of its descriptors
    // (the death test's pipe, whose end the parent waits for) nor its output.
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    later.keepOutputIn(home + QStringLiteral("/later-output.txt"));
    if (!later.start({QStringLiteral("Contacts={tel:5555}")}))
        ::_exit(92);
    std::ofstream(pidMarker) << later.processId();
    if (!handOverWaits(listener))
        ::_exit(93);
    if (end == FirstEnd::WithoutQuit) {
        SingleInstanceApp::refuseHandOvers();
        ::_exit(1);
    }
    first->refuseHandOversUntilGone();
    // The quit's loop serves events a while (it waits for the core's stop).
    QElapsedTimer served;
    served.start();
    while (served.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    delete first;
    ::_exit(0);
}

class FirstInstanceEndTest : public ::testing::TestWithParam<FirstEnd>
{
};

} // namespace

// A later start that handed its contact over (or took the decision lock) just
// as the first instance begins to end is not lost in the ending process: it is
// refused, waits for the end and opens its own window.
TEST_P(FirstInstanceEndTest, AHandOverNotTakenBeforeTheEndOpensItsOwnWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FirstEnd end = GetParam();
    const std::string pidMarker = freshDeathTestMarker("later-instance-pid");
    const QString home = endingHome(end, pidMarker);
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));
    // The later instance outlives the first, its parent: it becomes this process's child.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    EXPECT_EXIT(
        endWithAHandOverNotTaken(end, home, pidMarker), ::testing::ExitedWithCode(end == FirstEnd::Quit ? 0 : 1), "");
    pid_t later = 0;
    std::ifstream(pidMarker) >> later;
    ASSERT_GT(later, 0);

    ProgramProcess log(home); // its log only
    int status = 0;
    pid_t ended = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while ((ended = waitpid(later, &status, WNOHANG)) == 0 && !log.logText().contains(kWindowShown)
        && elapsed.elapsed() < kStartTimeoutMs)
        QThread::msleep(50);
    QFile output(home + QStringLiteral("/later-output.txt"));
    output.open(QIODevice::ReadOnly);
    const QByteArray errors = output.readAll();
    EXPECT_EQ(ended, 0) << "the later instance ended before its window showed"
                        << (ended > 0 && WIFEXITED(status) ? ", with code " + std::to_string(WEXITSTATUS(status))
                                                           : std::string(" while the first one ran"))
                        << "\n"
                        << errors.constData();
    EXPECT_TRUE(log.logText().contains(kWindowShown)) << errors.constData();
    if (ended == 0) {
        kill(later, SIGTERM);
        elapsed.restart();
        while ((ended = waitpid(later, &status, WNOHANG)) == 0 && elapsed.elapsed() < kHandOverTimeoutMs)
            QThread::msleep(50);
        if (ended == 0) {
            kill(later, SIGKILL);
            waitpid(later, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors.constData();
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, FirstInstanceEndTest, ::testing::Values(FirstEnd::Quit, FirstEnd::WithoutQuit),
    [](const ::testing::TestParamInfo<FirstEnd> &info) {
        return std::string(info.param == FirstEnd::Quit ? "ByTheQuit" : "WithoutTheQuit");
    });
