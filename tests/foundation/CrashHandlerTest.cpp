/*
 * Tests CrashHandler by crashing forked children and examining what they leave behind. A child
 * directs the handler to a temporary runtime folder, installs a callback and crashes; the callback
 * ends it with a known exit code, and ExitingCallback also prints the dump's path to a stderr that
 * was redirected to a file. The parent waits for the child, then checks its status, that text, the
 * dump and the report built from it. The last two tests crash nothing: they check the time stamp
 * in dump names and the refusal of a cut-off dump.
 */
#include "CrashHandler.h"
#include "CrashDump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Differs from the 0 of a child that survived its crash and from the 1 of a failed check in the
// child, so this status proves that the callback reached its end.
constexpr int kCallbackExitCode = 42;

// Writes the dump's path (empty when none was written) to stderr on a line of its own and ends.
class ExitingCallback : public CrashHandler::FailureCallback
{
public:
    void onFailure() override
    {
        // Runs inside a crashed process, so it keeps to write and _exit: stdio or exit could block
        // on a lock or use a heap that the crash left half changed.
        const char *path = CrashHandler::dumpFilePath();
        ssize_t ignored = write(STDERR_FILENO, "dump=", 5);
        ignored = write(STDERR_FILENO, path, strlen(path));
        ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
        _exit(kCallbackExitCode);
    }
};

// clang-format off
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void crashByNullRead() { static_cast<void>(*reinterpret_cast<volatile int *>(0x10)); } constexpr int kNullReadLine = __LINE__;
// Function and line constant share one source line because __LINE__ must equal the line the report
// gives for the fault; splitting them breaks the test. The volatile operands keep the division
// from being folded away, and noinline keeps the function as a frame of its own.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int crashByDivision(volatile int zero) { volatile int one = 1; return one / zero; } constexpr int kDivisionLine = __LINE__;
[[gnu::noinline]] void crashByAbort() { abort(); } constexpr int kAbortLine = __LINE__;
// The forked process signals its parent, which pauses until the signal lands. The SIGSEGV
// therefore comes with a sender instead of a faulting memory access.
[[gnu::noinline]] void crashBySentSignal() { if (fork() == 0) { kill(getppid(), SIGSEGV); _exit(0); } for (;;) pause(); } constexpr int kSentSignalLine = __LINE__;
// clang-format on

// Recurses until the stack runs out; the depth limit only keeps the compiler
// from treating the recursion as endless.
[[gnu::noinline]] int overflowStack(int depth)
{
    // Makes a frame take at least 512 bytes, so a stack of 8 MiB is used up within about 16000
    // calls, far below the depth limit.
    volatile char room[512];
    room[depth % sizeof room] = char(depth);
    if (depth == INT32_MAX)
        return room[0];
    // The addition after the call keeps it from being a tail call, which could be turned into a
    // loop that uses no stack.
    return overflowStack(depth + 1) + room[0];
}

struct Crash
{
    int status = 0;
    QString folder; // the crash folder inside the private runtime folder
    QByteArray errors; // what the child wrote to stderr
    QString dump() const // the dump the callback was given; empty for none
    {
        // "dump=/a/b.dmp" followed by a line break gives "/a/b.dmp". A missing marker and a marker
        // with nothing behind it both give an empty string.
        const int start = errors.indexOf("dump=");
        return start < 0 ? QString() : QFile::decodeName(errors.mid(start + 5).split('\n').first());
    }
};

// Forks a child that installs the handler with a private runtime folder and runs crash.
Crash crashInChild(const QString &runtimeFolder, void (*crash)())
{
    Crash result;
    result.folder = runtimeFolder + QStringLiteral("/lumadesk");
    const QString errorsPath = runtimeFolder + QStringLiteral("/stderr.txt");
    const QByteArray errorsFile = QFile::encodeName(errorsPath);
    const QByteArray runtime = QFile::encodeName(runtimeFolder);
    // Output still buffered would be copied into the child and could be written twice.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errorsFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With stderr in a file, the parent can read the text after the child has ended, however
        // it ended.
        dup2(fd, STDERR_FILENO);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        // Static storage keeps the callback off the stack, which the overflow test exhausts.
        static ExitingCallback callback;
        CrashHandler::install(&callback);
        crash();
        // Reached if crash returns; status 0 then shows that nothing crashed.
        _exit(0);
    }
    waitpid(child, &result.status, 0);
    QFile errors(errorsPath);
    if (errors.open(QIODevice::ReadOnly))
        result.errors = errors.readAll();
    return result;
}

QString onlyDump(const QString &folder)
{
    // Gives a path when exactly one dump matches; none and several both give an empty string, so a
    // non-empty answer also confirms the count.
    const QStringList dumps = QDir(folder).entryList({QStringLiteral("crash_report_*.dmp")}, QDir::Files);
    return dumps.size() == 1 ? folder + QLatin1Char('/') + dumps.first() : QString();
}

QString stampAfter(int seconds)
{
    const time_t now = time(nullptr) + seconds;
    struct tm local;
    // The local offset from UTC goes into the handler's own formatter, so the result is the stamp
    // of that minute in local time.
    localtime_r(&now, &local);
    char stamp[11];
    CrashHandler::formatTimeStamp(now, local.tm_gmtoff, stamp);
    return QString::fromLatin1(stamp);
}

} // namespace

TEST(CrashHandlerTest, FaultsLeaveADumpWhoseReportNamesTheCodeAndTheCrashingFunction)
{
    struct Case
    {
        const char *name;
        void (*crash)();
        const char *codeLines;
        const char *function;
        int line;
    };
    const Case cases[] = {
        {"null read", crashByNullRead, " Code: ACCESS_VIOLATION\r\n Detail: Reading at 00000010.\r\n",
            "crashByNullRead()", kNullReadLine},
        {"integer division by zero", [] { crashByDivision(0); }, " Code: INT_DIVIDE_BY_ZERO\r\n",
            "crashByDivision(int)", kDivisionLine},
        {"abort", crashByAbort, " Code: FATAL_APP_EXIT\r\n", "crashByAbort()", kAbortLine},
        // Not an access violation at the sender's process id.
        {"signal sent by a process", crashBySentSignal,
            " Code: SIGNAL_FROM_PROCESS\r\n Detail: SIGSEGV sent by process ", "crashBySentSignal()", kSentSignalLine},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh folder for each case, because onlyDump gives nothing once a second dump lies
        // beside the first.
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        const Crash crash = crashInChild(runtime.path(), test.crash);
        ASSERT_TRUE(WIFEXITED(crash.status)) << crash.errors.constData();
        EXPECT_EQ(WEXITSTATUS(crash.status), kCallbackExitCode) << crash.errors.constData();

        // Qt keeps the permission groups as hexadecimal digits, so 0x0077 covers group and others;
        // the stat check below uses the usual octal bits.
        EXPECT_EQ(QFileInfo(crash.folder).permissions() & 0x0077, 0) << "the crash folder is the user's own";
        const QString dumpPath = onlyDump(crash.folder);
        ASSERT_FALSE(dumpPath.isEmpty());
        EXPECT_EQ(crash.dump(), dumpPath);
        struct stat status;
        ASSERT_EQ(stat(QFile::encodeName(dumpPath).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        CrashDump dump;
        ASSERT_TRUE(dump.read(dumpPath).isSuccess());
        EXPECT_GT(dump.stack().size(), 0);
        // The child is a fork of this test program, so its memory map names the test binary, as
        // does the module list checked below. Renaming the executable breaks both checks.
        EXPECT_TRUE(dump.maps().contains("CrashHandlerTest"));
        EXPECT_EQ(dump.fileName(), QStringLiteral("crash_report_%1.dmp").arg(dump.timeStamp()));

        CLString report;
        ASSERT_TRUE(CrashHandler::buildReport(dump, report, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1")));
        const QString text = report.toQString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Dump Information for 'Kestrane Lumadesk', version 2.0.1.\r\n\r\n"
                                                   "Failure:\r\n")
            + QLatin1String(test.codeLines)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(
            QStringLiteral("%1 [CrashHandlerTest.cpp, %2]\r\n").arg(QLatin1String(test.function)).arg(test.line)))
            << text.toStdString();
        // RAX here and libc.so.6 below tie this test to x86-64 Linux with glibc.
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nRegisters:\r\n RAX=")));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nSystem:\r\n Number of Processors: ")));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nModules:\r\n")));
        EXPECT_TRUE(text.contains(QStringLiteral(" CrashHandlerTest\r\n")));
        EXPECT_TRUE(text.contains(QStringLiteral(" libc.so.6\r\n")));
    }
}

TEST(CrashHandlerTest, StackOverflowEndsWithItsTextAndNoReport)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const Crash crash = crashInChild(runtime.path(), [] { overflowStack(0); });
    // The child died of the signal instead of exiting with 42, so the callback did not end it.
    ASSERT_TRUE(WIFSIGNALED(crash.status));
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    EXPECT_TRUE(crash.errors.contains("Stack Overflow Detected - It is not possible to capture the stack trace."))
        << crash.errors.constData();
    EXPECT_TRUE(onlyDump(crash.folder).isEmpty());
}

TEST(CrashHandlerTest, AnExistingFileOrLinkOfTheDumpsNameIsNeitherFollowedNorReplaced)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString folder = runtime.path() + QStringLiteral("/lumadesk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // mkpath follows the umask, so the folder is narrowed to its owner, as the first test expects
    // of a folder made by the handler.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString victim = runtime.path() + QStringLiteral("/victim.txt");
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("victim");
    victimFile.close();

    // This minute's name is a link to the victim, the next minute's a file of its own.
    const QString linkPath = folder + QStringLiteral("/crash_report_%1.dmp").arg(stampAfter(0));
    // The child crashes a moment later, possibly after the minute has turned, so the name of the
    // next minute is taken as well.
    const QString filePath = folder + QStringLiteral("/crash_report_%1.dmp").arg(stampAfter(60));
    ASSERT_TRUE(QFile::link(victim, linkPath));
    QFile planted(filePath);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();

    const Crash crash = crashInChild(runtime.path(), crashByNullRead);
    ASSERT_TRUE(WIFEXITED(crash.status));
    EXPECT_EQ(WEXITSTATUS(crash.status), kCallbackExitCode);
    // The crash got a dump of its own under the next free name.
    const QString dump = crash.dump();
    EXPECT_FALSE(dump.isEmpty()) << crash.errors.constData();
    EXPECT_NE(dump, linkPath);
    EXPECT_NE(dump, filePath);
    CrashDump ownDump;
    EXPECT_TRUE(ownDump.read(dump).isSuccess());

    EXPECT_TRUE(QFileInfo(linkPath).isSymLink());
    QFile victimAfter(victim);
    ASSERT_TRUE(victimAfter.open(QIODevice::ReadOnly));
    // Unchanged text shows that the dump was not written through the link.
    EXPECT_EQ(victimAfter.readAll(), QByteArray("victim"));
    QFile plantedAfter(filePath);
    ASSERT_TRUE(plantedAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(plantedAfter.readAll(), QByteArray("planted"));
}

namespace {

std::atomic<int> g_mainThreadBeats {0};

// Checks, on the crashed thread, that the main thread has stopped: its beats
// no longer move once the handler runs.
class BeatWatchingCallback : public CrashHandler::FailureCallback
{
public:
    void onFailure() override
    {
        // 50 ms let the stop of the main thread take effect. The main thread beats about once a
        // millisecond, so if it still ran, the 300 ms watched afterwards would move the counter
        // many times.
        const struct timespec settle = {0, 50 * 1000 * 1000};
        nanosleep(&settle, nullptr);
        const int before = g_mainThreadBeats.load();
        const struct timespec watch = {0, 300 * 1000 * 1000};
        nanosleep(&watch, nullptr);
        _exit(g_mainThreadBeats.load() == before ? kCallbackExitCode : 1);
    }
};

void *crashLater(void *)
{
    // 100 ms give the main thread time to reach its loop and start beating before the crash.
    const struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    crashByNullRead();
    return nullptr;
}

} // namespace

// A crash on another thread stops the main thread at once (it serves the
// windows and the single-instance channel) while the crash is handled.
TEST(CrashHandlerTest, ACrashOnAnotherThreadStopsTheMainThread)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray runtimeFolder = QFile::encodeName(runtime.path());
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", runtimeFolder.constData(), 1);
        static BeatWatchingCallback callback;
        CrashHandler::install(&callback);
        pthread_t worker;
        pthread_create(&worker, nullptr, crashLater, nullptr);
        const struct timespec beat = {0, 1000 * 1000};
        // Has no exit of its own: the child leaves through the callback's _exit, which the waitpid
        // below waits for.
        for (;;) {
            ++g_mainThreadBeats;
            nanosleep(&beat, nullptr);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCallbackExitCode) << "the main thread went on while the crash was handled";
}

// Crashes in the same minute each leave a dump of their own; without a private
// folder none is written, neither in a shared folder nor in the current one.
TEST(CrashHandlerTest, EachCrashGetsItsOwnDumpAndNoneGoesToASharedFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QStringList dumps;
    for (int i = 0; i < 3; ++i) {
        const Crash crash = crashInChild(runtime.path(), crashByNullRead);
        ASSERT_TRUE(WIFEXITED(crash.status));
        dumps.append(crash.dump());
    }
    // Three remain when the paths differ, but a single empty path would count as one of them too;
    // the number of files checked next rules that out.
    dumps.removeDuplicates();
    EXPECT_EQ(dumps.size(), 3) << dumps.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(runtime.path() + QStringLiteral("/lumadesk"))
                  .entryList({QStringLiteral("crash_report_*.dmp")}, QDir::Files)
                  .size(),
        3);

    // An open runtime folder, no data home and no home: nowhere private.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // QTemporaryDir makes a folder for its owner alone; opening it to everyone turns it into one
    // the handler must not use.
    chmod(QFile::encodeName(shared.path()).constData(), 0777);
    const QByteArray sharedFolder = QFile::encodeName(shared.path());
    const QString errorsPath = runtime.path() + QStringLiteral("/stderr.txt");
    const QByteArray errorsFile = QFile::encodeName(errorsPath);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errorsFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        // Runtime folder, TMPDIR and current directory are the same shared folder, so a dump
        // written to one of them, even by a relative path, would show up in the listing at the
        // end.
        if (chdir(sharedFolder.constData()) != 0)
            _exit(1);
        setenv("XDG_RUNTIME_DIR", sharedFolder.constData(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
        setenv("TMPDIR", sharedFolder.constData(), 1);
        static ExitingCallback callback;
        CrashHandler::install(&callback);
        crashByNullRead();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCallbackExitCode);
    QFile errors(errorsPath);
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    // The callback still ran, and was given an empty path.
    EXPECT_TRUE(errors.readAll().contains("dump=\n"));
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(CrashHandlerTest, TimeStampsCarryTheYearsLastDigitAndNoSeconds)
{
    struct Case
    {
        int64_t utcSeconds;
        long offset;
        const char *stamp;
    };
    // Ten digits in pairs: the year's last digit behind a zero, month, day, hour, minute.
    // 2026-03-07 09:05 gives 06 03 07 09 05. In the second case 3600 seconds added to 23:30 carry
    // into 2027, hence 07 01 01 00 30.
    const Case cases[] = {
        {1772874300, 0, "0603070905"}, // 2026-03-07 09:05 UTC
        {1798759800, 3600, "0701010030"}, // 2026-12-31 23:30 UTC, local time an hour later
        {1772874300, -36000, "0603062305"}, // ten hours west: the day before
    };
    for (const Case &test : cases) {
        // Ten digits and the terminating zero.
        char stamp[11];
        CrashHandler::formatTimeStamp(test.utcSeconds, test.offset, stamp);
        EXPECT_STREQ(stamp, test.stamp);
    }
}

TEST(CrashHandlerTest, ATruncatedDumpIsRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("crash_report_0603070905.dmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    CrashDumpHeader header = {};
    memcpy(header.magic, CrashDumpFormat::Magic, sizeof header.magic);
    header.version = CrashDumpFormat::Version;
    header.signalNumber = SIGSEGV;
    // Announces three frames although the file ends with the header. Magic and version are right,
    // so neither of them can be the reason for the refusal.
    header.frameCount = 3;
    file.write(reinterpret_cast<const char *>(&header), sizeof header);
    file.close();

    CrashDump dump;
    EXPECT_EQ(dump.read(path), CLStatusCode(SC_INVALID_ARGUMENT));
}
