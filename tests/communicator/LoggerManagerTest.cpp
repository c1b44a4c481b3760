/*
 * Exercises LoggerManager against a throwaway home folder, checking what lands in the log file,
 * which path is chosen and what is reported along the way. A typical test creates a manager, calls
 * Init to open the default log, stores settings in the fake configuration service, calls Start to
 * apply them, then logs through a shared tag and reads the file back. The Logger is a process-wide
 * singleton, so its level has to be restored between tests and capture objects must be scoped to
 * one case. The later tests swap settings and managers while other threads log, and finally let a
 * Communicator build its own services.
 */
#include "LoggerManager.h"
#include "ConfigurationProperties.h"
#include "ServiceId.h"

#include "Communicator.h"
#include "FakeCoreServices.h"
#include "LogCapture.h"
#include "LogTag.h"
#include "Logger.h"
#include "ScopedEnvironment.h"
#include "ServiceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const LogTag kTestTag(CLString(u"LoggerManagerTest"));

// A file that cannot be opened reads as empty. A check that some text is absent would then pass as
// well, so pair it with a check for text that must be present.
QByteArray FileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates whatever was there and reports failure on a short write, so callers can rely on the
// exact size.
bool WriteFileOfSize(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(size, 'x')) == size;
}

// A home folder of its own, with the application-data folder inside it, and
// a Communicator whose configuration service the test fills.
class LoggerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        home = temporary.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // Both variables must be set before the Communicator is built, because its
        // application-data folder is expected to follow them.
        m_environment.emplace_back(new ScopedEnvironment("HOME", home.toUtf8()));
        m_environment.emplace_back(
            new ScopedEnvironment("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8()));

        // Static storage keeps the argument count and strings alive after SetUp returns, as the
        // communicator that was given pointers to them lives on through the test.
        static char program[] = "lumadesk";
        static char *argv[] = {program, nullptr};
        static int argc = 1;
        communicator = std::make_unique<Communicator>(
            &argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &services);
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        appData = communicator->GetAppDataDir().toQString();
        // Stops the test before it writes anywhere if the folder did not end up under the
        // temporary home; a fatal failure in SetUp skips the test body.
        ASSERT_EQ(appData, home + QStringLiteral("/.local/share/Kestrane Lumadesk"));
        defaultLog = appData + QStringLiteral("/lumadesk.log");
    }
    void TearDown() override
    {
        // Explicit order: left to the destructor, members would go in reverse order of
        // declaration, and m_environment would be dropped while the communicator still exists.
        communicator.reset();
        m_environment.clear();
        // The level belongs to the singleton, so a mask set by one test would otherwise carry over
        // into the next.
        Logger::instance()->setLevel(Logger::kDefaultLevelMask);
    }

    // Only stores the value. A manager picks it up at its next Start.
    void configure(int id, const QString &value) { services.configuration->Set(id, value); }

    QTemporaryDir temporary;
    QString home;
    QString appData;
    QString defaultLog;
    // Declared before communicator, which holds a pointer to it, so that it is also destroyed
    // later.
    FakeCoreServices services;
    std::unique_ptr<Communicator> communicator;

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> m_environment;
};

} // namespace

TEST_F(LoggerManagerTest, SetupWritesToTheApplicationDataFolderAndAStartWithoutSettingsKeepsIt)
{
    LogCapture log;
    LoggerManager manager(communicator.get());
    EXPECT_EQ(manager.GetDisplayName(), CLString(u"Logger"));
    EXPECT_TRUE(manager.PerformSetup().isSuccess());
    EXPECT_EQ(manager.GetLogFilePath().toQString(), defaultLog);
    // Logged before Start, so finding it in the file shows that setup alone already connects the
    // file.
    kTestTag.info(CLString(u"Test::Setup"), CLString(u"after setup"));

    EXPECT_TRUE(manager.Start().isSuccess());
    EXPECT_EQ(manager.GetLogFilePath().toQString(), defaultLog);
    EXPECT_TRUE(manager.Stop().isSuccess());
    // Logged after Stop, and still expected in the file: stopping the manager does not detach its
    // log file.
    kTestTag.info(CLString(u"Test::Start"), CLString(u"after start"));

    const QByteArray text = FileText(defaultLog);
    // The file pads level and tag into columns ("INFO" is filled up to the width of "WARNING"),
    // whereas LogCapture trims the tag. Expected strings for the two therefore differ.
    EXPECT_TRUE(text.contains("INFO    | LoggerManagerTest         | Test::Setup | after setup\n"));
    EXPECT_TRUE(text.contains("LoggerManager::Start | Setting max log size to 50 MiB\n"));
    EXPECT_TRUE(text.contains("Test::Start | after start\n"));
    // With no level configured, Start must neither change the mask nor announce a new one.
    EXPECT_EQ(Logger::instance()->level(), Logger::kDefaultLevelMask);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Setting log level")));
}

TEST_F(LoggerManagerTest, FolderComesFromTheSettingsAndFallsBackToTheDefault)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // A regular file where a folder is needed: nothing can be created below it, which gives the
    // "cannot be created" case.
    ASSERT_TRUE(WriteFileOfSize(home + QStringLiteral("/blocker"), 1));
    // Links lead out of the user's folders, or from one into another.
    for (const char *folder : {"deep", "escape", "target"})
        ASSERT_TRUE(QDir().mkpath(outside.filePath(QString::fromUtf8(folder))));
    // A real folder that will hold a link named like the log file, so checking the folder alone
    // would not notice the way out.
    ASSERT_TRUE(QDir().mkpath(appData + QStringLiteral("/file link")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/real logs")));
    // Each pair is the target, then the name of the link. The first three lead outside; the last
    // stays within the home folder and is accepted. The target of the file link does not exist
    // yet, so it would only appear if the log were opened through it.
    const QString links[][2] = {
        {outside.filePath(QStringLiteral("deep")), appData + QStringLiteral("/link")},
        {outside.filePath(QStringLiteral("target")), appData + QStringLiteral("/direct")},
        {outside.filePath(QStringLiteral("target/lumadesk.log")), appData + QStringLiteral("/file link/lumadesk.log")},
        {home + QStringLiteral("/real logs"), appData + QStringLiteral("/inside")},
    };
    for (const auto &link : links)
        ASSERT_TRUE(QFile::link(link[0], link[1]));
    struct Case
    {
        const char *name;
        QString setting;
        QString logFile; // empty: the default one
    } cases[] = {
        // The file is opened by the path the system resolves, so the doubled
        // slash after the variable is gone.
        {"variable", QStringLiteral("${AppDataDir}/logs"), appData + QStringLiteral("/logs/lumadesk.log")},
        {"variable in capitals", QStringLiteral("${APPDATADIR}/upper"),
            appData + QStringLiteral("/upper/lumadesk.log")},
        {"absolute in the home folder", home + QStringLiteral("/my logs/today"),
            home + QStringLiteral("/my logs/today/lumadesk.log")},
        {"relative: in the application-data folder", QStringLiteral("relative"),
            appData + QStringLiteral("/relative/lumadesk.log")},
        {"outside the user's folders", outside.filePath(QStringLiteral("logs")), QString()},
        {"climbing out of the application-data folder", QStringLiteral("${AppDataDir}/../../../../escaped"), QString()},
        {"cannot be created", home + QStringLiteral("/blocker/logs"), QString()},
        // The text stays inside once ".." is folded, but the system follows
        // "link" first and lands outside.
        {"link, then up and down again", QStringLiteral("${AppDataDir}/link/../escape"), QString()},
        {"link, then a new folder", QStringLiteral("${AppDataDir}/link/new"), QString()},
        {"link to a folder outside", QStringLiteral("${AppDataDir}/direct"), QString()},
        {"link in place of the file", QStringLiteral("${AppDataDir}/file link"), QString()},
        {"link to a folder in the home folder", QStringLiteral("${AppDataDir}/inside"),
            home + QStringLiteral("/real logs/lumadesk.log")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so a warning from an earlier case cannot satisfy this
        // one.
        LogCapture log;
        LoggerManager manager(communicator.get());
        ASSERT_TRUE(manager.Init());
        // Stored between Init and Start, so it is Start that has to move the log from the default
        // folder to this one.
        configure(CM_PROP_LOG_PATH, c.setting);
        EXPECT_TRUE(manager.Start().isSuccess());
        kTestTag.info(CLString(u"Test::Folder"), CLString(QString::fromUtf8(c.name)));

        const QString expected = c.logFile.isEmpty() ? defaultLog : c.logFile;
        EXPECT_EQ(manager.GetLogFilePath().toQString(), expected);
        // The case name makes the line unique. Several cases share the default log, and text left
        // by an earlier one must not count.
        EXPECT_TRUE(FileText(expected).contains(QByteArray("Test::Folder | ") + c.name + "\n"));
        // The warning quotes the setting as written, with variables unexpanded, followed by the
        // folder used instead.
        const bool warned
            = log.contains(QStringLiteral("WARNING | LoggerManager | LoggerManager::ConfigureFileLogger | "
                                          "Log folder '%1' cannot be used, logging to '%2'")
                               .arg(c.setting, appData));
        // The warning must appear exactly when the default is used as a fallback, and stay away
        // for accepted folders.
        EXPECT_EQ(warned, c.logFile.isEmpty());
    }
    // Refused folders must leave no trace: they may not be created first and rejected afterwards.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("logs"))));
    // Four ".." steps from home/.local/share/Kestrane Lumadesk pass share, .local and home and end
    // in the temporary folder, where "escaped" would have appeared.
    EXPECT_FALSE(QFileInfo::exists(temporary.filePath(QStringLiteral("escaped"))));
    // Following "link" gives outside/deep, and ".." from there gives outside, so an accepted path
    // would have put the log into outside/escape.
    EXPECT_TRUE(QDir(outside.filePath(QStringLiteral("escape"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("deep/new"))));
    // Covers two cases at once, the link to the folder and the link in place of the file, as both
    // point into "target".
    EXPECT_TRUE(QDir(outside.filePath(QStringLiteral("target"))).isEmpty());
}

TEST_F(LoggerManagerTest, SizeLimitFromTheSettingsMovesALargerFileAside)
{
    // The limit is inclusive: with 1 MiB, a file of 1048576 bytes stays and one of 1048577 is
    // moved. Values from 1 to 127 are accepted. The numbers 0 and 128 fall back to 50 with a
    // warning, while text that is no number falls back to 50 silently.
    struct Case
    {
        const char *name;
        QString setting; // empty: unset
        qint64 existing;
        bool rotated;
        int applied;
        bool warned;
    } cases[] = {
        {"1 MiB, one byte more", QStringLiteral("1"), (1 << 20) + 1, true, 1, false},
        {"1 MiB, exactly", QStringLiteral("1"), 1 << 20, false, 1, false},
        {"2 MiB", QStringLiteral("2"), (1 << 20) + 1, false, 2, false},
        {"largest accepted", QStringLiteral("127"), (1 << 20) + 1, false, 127, false},
        {"0 is refused", QStringLiteral("0"), (1 << 20) + 1, false, 50, true},
        {"128 is refused", QStringLiteral("128"), (1 << 20) + 1, false, 50, true},
        {"not a number", QStringLiteral("big"), (1 << 20) + 1, false, 50, false},
        {"unset", QString(), (1 << 20) + 1, false, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves this file behind, and the existence checks of later cases would
        // find it.
        QFile::remove(defaultLog + QStringLiteral(".old"));
        // Rewritten for each case, because the previous manager has logged into it or moved it.
        ASSERT_TRUE(WriteFileOfSize(defaultLog, c.existing));
        if (c.setting.isEmpty())
            services.configuration->Unset(CM_PROP_LOG_MAXSIZE);
        else
            configure(CM_PROP_LOG_MAXSIZE, c.setting);

        LogCapture log;
        LoggerManager manager(communicator.get());
        ASSERT_TRUE(manager.Init()); // 50 MiB: nothing moves yet
        EXPECT_FALSE(QFileInfo::exists(defaultLog + QStringLiteral(".old")));
        EXPECT_TRUE(manager.Start().isSuccess());

        EXPECT_EQ(QFileInfo::exists(defaultLog + QStringLiteral(".old")), c.rotated);
        if (c.rotated) {
            // The same size as before shows that the original was moved whole, with no log line
            // added to it first.
            EXPECT_EQ(QFileInfo(defaultLog + QStringLiteral(".old")).size(), c.existing);
        }
        EXPECT_TRUE(
            log.contains(QStringLiteral("INFO | LoggerManager | LoggerManager::Start | Setting max log size to %1 MiB")
                             .arg(c.applied)));
        EXPECT_EQ(log.contains(QStringLiteral("WARNING | LoggerManager | LoggerManager::Start | "
                                              "Ignoring max log size (too large) %1 MiB")
                                   .arg(c.setting)),
            c.warned);
    }
}

TEST_F(LoggerManagerTest, LevelMaskFromTheSettings)
{
    // The setting is a bit mask: 31 sets the five lowest bits, 8 only the fourth, and the baseline
    // of 7 the lowest three.
    struct Case
    {
        const char *name;
        QString setting; // empty: unset
        int mask;
    } cases[] = {
        {"all five levels", QStringLiteral("31"), 31},
        {"debug only", QStringLiteral("8"), 8},
        {"not a number turns everything off", QStringLiteral("abc"), 0},
        {"unset keeps the mask", QString(), 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A known starting mask that differs from the configured ones, so "unset" can be told
        // apart from a value left by the case before.
        Logger::instance()->setLevel(7);
        if (c.setting.isEmpty())
            services.configuration->Unset(CM_PROP_LOG_LEVEL);
        else
            configure(CM_PROP_LOG_LEVEL, c.setting);
        LogCapture log;
        LoggerManager manager(communicator.get());
        ASSERT_TRUE(manager.Init());
        EXPECT_TRUE(manager.Start().isSuccess());
        EXPECT_EQ(Logger::instance()->level(), c.mask);
        // The INFO announcement is expected even for masks 8 and 0, which switch INFO off, so it
        // must get out in spite of the mask being set.
        EXPECT_EQ(
            log.contains(
                QStringLiteral("INFO | LoggerManager | LoggerManager::Start | Setting log level to %1!").arg(c.mask)),
            !c.setting.isEmpty());
    }
    // With every level on, trace lines reach the file.
    configure(CM_PROP_LOG_LEVEL, QStringLiteral("31"));
    LoggerManager manager(communicator.get());
    ASSERT_TRUE(manager.Init());
    ASSERT_TRUE(manager.Start().isSuccess());
    kTestTag.trace(CLString(u"Test::Level"), CLString(u"fine detail"));
    EXPECT_TRUE(FileText(defaultLog).contains("TRACE   | LoggerManagerTest         | Test::Level | fine detail\n"));
}

TEST_F(LoggerManagerTest, ReconfiguringWhileOtherThreadsLogLosesNoSink)
{
    LoggerManager manager(communicator.get());
    ASSERT_TRUE(manager.Init());
    std::atomic<bool> stop {false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // The flag is shared by reference, but t is copied because the loop variable changes and
        // ends before the threads do. The line count bounds the output should the flag come late.
        writers.emplace_back([&stop, t] {
            for (int i = 0; i < 100000 && !stop.load(); ++i)
                kTestTag.info(CLString(u"Test::Writer"), CLString::format(u"writer %d line %d", t, i));
        });
    }
    for (int round = 0; round < 20; ++round) {
        // Odd rounds log to the "odd" folder, even rounds store an empty path, so the file changes
        // from round to round while the limit cycles through 1, 2 and 3 MiB.
        configure(CM_PROP_LOG_PATH, round % 2 ? QStringLiteral("${AppDataDir}/odd") : QString());
        configure(CM_PROP_LOG_MAXSIZE, QString::number(1 + round % 3));
        // Not a fatal assertion: returning here would skip the joins, and destroying a joinable
        // std::thread terminates the process.
        EXPECT_TRUE(manager.Start().isSuccess());
    }
    stop = true;
    for (std::thread &writer : writers)
        writer.join();
    kTestTag.info(CLString(u"Test::Writer"), CLString(u"last line"));
    // Asks the manager for the path, since the last round, 19, is odd and leaves the log in the
    // "odd" folder. The line was written after the joins, so no other thread competes with it.
    EXPECT_TRUE(FileText(manager.GetLogFilePath().toQString()).contains("Test::Writer | last line\n"));
}

TEST_F(LoggerManagerTest, DestroyingTheManagerWhileOtherThreadsLogIsSafe)
{
    // SIP, HTTP and Qt threads still log while the services are deleted at
    // exit. The sink is registered before they start, as at program start.
    auto manager = std::make_unique<LoggerManager>(communicator.get());
    ASSERT_TRUE(manager->Init());
    std::atomic<bool> stop {false};
    std::atomic<int> lines {0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop, &lines, t] {
            for (int i = 0; i < 1000000 && !stop.load(); ++i) {
                kTestTag.info(CLString(u"Test::Writer"), CLString::format(u"writer %d line %d", t, i));
                // Counted after the call returns, so the counter shows lines that have really
                // passed through the Logger.
                ++lines;
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        const int before = lines.load();
        // Waits for about 50 more lines, so that the writers are busy when the manager is
        // replaced. The limit on yields keeps the test from hanging if they have already finished.
        for (int wait = 0; wait < 100000 && lines.load() < before + 50; ++wait)
            std::this_thread::yield();
        // The new manager is constructed first, then the assignment destroys the old one, and only
        // then does Init run. The writers keep logging through all three steps.
        manager = std::make_unique<LoggerManager>(communicator.get());
        ASSERT_TRUE(manager->Init());
    }
    // Destroyed before the stop flag is set, so the writers also run on with no manager at all.
    manager.reset();
    stop = true;
    for (std::thread &writer : writers)
        writer.join();

    // The last manager's file was closed; the next one writes to it again.
    kTestTag.info(CLString(u"Test::Writer"), CLString(u"while none is there"));
    LoggerManager last(communicator.get());
    ASSERT_TRUE(last.Init());
    kTestTag.info(CLString(u"Test::Writer"), CLString(u"after the rounds"));
    const QByteArray text = FileText(defaultLog);
    EXPECT_FALSE(text.contains("while none is there"));
    EXPECT_TRUE(text.contains("Test::Writer | after the rounds\n"));
}

TEST_F(LoggerManagerTest, ServiceTableBuildsTheLoggerManagerFirst)
{
    static char program[] = "lumadesk";
    static char *argv[] = {program, nullptr};
    static int argc = 1;
    {
        // Without the fake services argument, the Communicator sets up its own. The inner scope
        // ends its life before the last line is logged.
        Communicator real(&argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"));
        ASSERT_TRUE(real.Initialize().isSuccess());
        auto *manager = real.GetService<LoggerManager>(kLoggerServiceId);
        ASSERT_NE(manager, nullptr);
        // Neither Init nor Start is called on the manager here, so initializing the Communicator
        // must already have opened the default log.
        EXPECT_EQ(manager->GetLogFilePath().toQString(), defaultLog);
        kTestTag.info(CLString(u"Test::Table"), CLString(u"while the services live"));
    }
    // The sink went with its service.
    kTestTag.info(CLString(u"Test::Table"), CLString(u"after them"));
    const QByteArray text = FileText(defaultLog);
    EXPECT_TRUE(text.contains("Test::Table | while the services live\n"));
    EXPECT_FALSE(text.contains("after them"));
}
