#include "CrashHandler.h"
#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ExitingCallback : public CrashHandler::FailureCallback
{
public:
    void onFailure() override { _exit(0); }
};

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void crashByNullWrite()
{
    *reinterpret_cast<volatile int *>(0x20) = 1;
}

// A dump of a crash in a forked child, in the crash folder under runtime.
QString dumpOfCrash(const QString &runtime)
{
    const QByteArray runtimeFolder = QFile::encodeName(runtime);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", runtimeFolder.constData(), 1);
        static ExitingCallback callback;
        CrashHandler::install(&callback);
        crashByNullWrite();
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const QDir folder(runtime + QStringLiteral("/lumadesk"));
    const QStringList dumps = folder.entryList({QStringLiteral("crash_report_*.dmp")}, QDir::Files);
    return dumps.size() == 1 ? folder.filePath(dumps.first()) : QString();
}

} // namespace

// The program started with the report option, as the crash handler's callback
// starts it, writes the report beside the dump and copies both into the
// user's application data.
TEST(CrashReportTest, TheProgramWritesTheReportAndCopiesBothIntoTheApplicationData)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramProcess program(home.path());
    const QString dump = dumpOfCrash(home.path() + QStringLiteral("/runtime"));
    ASSERT_FALSE(dump.isEmpty());
    const QString stamp = QFileInfo(dump).completeBaseName().mid(13);
    const QString reportName = QStringLiteral("crash_info_%1.log").arg(stamp);

    ASSERT_TRUE(program.start({QStringLiteral("--crash-report"), dump}));
    ASSERT_TRUE(program.waitForExit(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.errors().constData();

    QFile report(QFileInfo(dump).absolutePath() + QLatin1Char('/') + reportName);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.startsWith("Dump Information for 'Kestrane Lumadesk', version 2.0.1.\r\n")) << text.constData();
    EXPECT_TRUE(text.contains(" Code: ACCESS_VIOLATION\r\n Detail: Writing at 00000020.\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("crashByNullWrite() [CrashReportTest.cpp, ")) << text.constData();

    const QString appData = home.path() + QStringLiteral("/.local/share/Kestrane Lumadesk/");
    EXPECT_TRUE(QFile::exists(appData + QFileInfo(dump).fileName()));
    EXPECT_TRUE(QFile::exists(appData + reportName));

    // A second run finds the report there already and leaves it alone.
    ProgramProcess again(home.path());
    ASSERT_TRUE(again.start({QStringLiteral("--crash-report"), dump}));
    ASSERT_TRUE(again.waitForExit(60000));
    EXPECT_NE(again.exitCode(), 0);
    QFile kept(QFileInfo(dump).absolutePath() + QLatin1Char('/') + reportName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text);
}

// Only a dump of the crash handler's own gets a report: a planted one (open to
// others, another user's, or a link to the user's own) is neither read nor
// copied into the application data.
TEST(CrashReportTest, APlantedDumpGetsNoReport)
{
    enum Plant { OpenToOthers, OtherUser, Link };
    struct Case
    {
        const char *name;
        Plant plant;
        bool needsRoot;
    };
    const Case cases[] = {
        {"dump open to others", OpenToOthers, false},
        {"dump of another user", OtherUser, true},
        {"link to a dump", Link, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && geteuid() != 0)
            continue;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramProcess program(home.path());
        const QString dump = dumpOfCrash(home.path() + QStringLiteral("/runtime"));
        ASSERT_FALSE(dump.isEmpty());
        const QByteArray dumpName = QFile::encodeName(dump);
        QString planted = dump;
        switch (test.plant) {
        case OpenToOthers:
            ASSERT_EQ(chmod(dumpName.constData(), 0644), 0);
            break;
        case OtherUser:
            ASSERT_EQ(chown(dumpName.constData(), 65534, 65534), 0);
            break;
        case Link:
            planted = QFileInfo(dump).absolutePath() + QStringLiteral("/crash_report_0000000000.dmp");
            ASSERT_TRUE(QFile::link(dump, planted));
            break;
        }
        ASSERT_TRUE(program.start({QStringLiteral("--crash-report"), planted}));
        ASSERT_TRUE(program.waitForExit(60000));
        EXPECT_NE(program.exitCode(), 0);
        const QString appData = home.path() + QStringLiteral("/.local/share/Kestrane Lumadesk");
        EXPECT_EQ(QDir(appData).entryList({QStringLiteral("crash_*")}, QDir::Files), QStringList());
        EXPECT_EQ(QDir(QFileInfo(dump).absolutePath()).entryList({QStringLiteral("crash_info_*")}, QDir::Files),
            QStringList());
    }
}

// A crash of the running program ends it with 128 + the signal once the report
// is written; a signal another process sent is reported as sent by it.
TEST(CrashReportTest, ACrashEndsTheProgramWithTheSignalsCodeAfterItsReport)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramProcess program(home.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Main window shown"), 60000)) << program.errors().constData();
    program.signal(SIGSEGV);
    ASSERT_TRUE(program.waitForExit(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + SIGSEGV) << program.errors().constData();

    const QDir appData(home.path() + QStringLiteral("/.local/share/Kestrane Lumadesk"));
    const QStringList reports = appData.entryList({QStringLiteral("crash_info_*.log")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile report(appData.filePath(reports.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains(QStringLiteral(" Code: SIGNAL_FROM_PROCESS\r\n Detail: SIGSEGV sent by process %1.\r\n")
                                  .arg(getpid())
                                  .toLatin1()))
        << text.constData();
    EXPECT_EQ(appData.entryList({QStringLiteral("crash_report_*.dmp")}, QDir::Files).size(), 1);
}
