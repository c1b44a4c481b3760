#include "PlantedJackSocket.h"
#include "ProgramProcess.h"
#include "ScopedEnvironment.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kStartTimeoutMs = 60000;
constexpr int kQuitTimeoutMs = 30000;
// A lost display ends the program within a few seconds, at any moment.
constexpr int kDisplayLossEndMs = 10000;

// Asks the program to quit and checks that it ended cleanly.
void quitCleanly(ProgramProcess &program)
{
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(kQuitTimeoutMs));
    const QByteArray errors = program.errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    EXPECT_FALSE(errors.contains("runtime error")) << errors.constData();
}

// A copy of the program in folder's "program", with no installer's choice
// beside it; empty when it could not be made.
QString copyWithoutTheInstallersChoice(const QTemporaryDir &folder)
{
    const QString copy = folder.filePath(QStringLiteral("program/lumadesk"));
    if (!folder.isValid() || !QDir().mkpath(folder.filePath(QStringLiteral("program")))
        || !QFile::copy(QStringLiteral(LUMADESK_PROGRAM), copy))
        return QString();
    return copy;
}

// The program shows its windows on display.
void showOn(ProgramProcess &program, const XvfbDisplay &display)
{
    program.setVariable(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display()));
    program.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

// Checks that the program ended within timeoutMs of its display's loss, with the toolkit's code.
void expectEndedByTheLoss(ProgramProcess &program, int timeoutMs)
{
    ASSERT_TRUE(program.waitForExit(timeoutMs)) << "still running after its display went";
    const QByteArray errors = program.errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(program.exitCode(), 1) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    EXPECT_TRUE(program.logText().contains(QStringLiteral("ending without a quit")));
}
} // namespace

// Started on a machine without a display and with an empty home, the program
// chooses the build's operator profile, shows the login window and stops
// cleanly when asked to quit, also when asked while it is still starting.
TEST(ProgramSmokeTest, StartsToTheLoginWindowAndQuitsCleanlyOnRequest)
{
    struct Case
    {
        const char *name;
        const char *quitAfter; // the log line after which the quit is asked for
    };
    const Case cases[] = {
        {"at the login window", "Main window shown"},
        {"while the core starts", "Loaded OpCo"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramProcess program(home.path());
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForLog(QString::fromUtf8(test.quitAfter), kStartTimeoutMs))
            << program.errors().constData();
        EXPECT_TRUE(program.logText().contains(QStringLiteral("Loaded OpCo 'Kestrane Portugal'")));

        quitCleanly(program);
    }
}

// A program with no installer's operator (no install.ini beside it, none in
// /etc/xdg or the user's folder) asks for one with the first-run wizard, and
// loads no profile and shows no login window while the wizard waits.
TEST(ProgramSmokeTest, WithoutAnInstallersOperatorTheFirstRunWizardOpensFirst)
{
    QTemporaryDir folder;
    const QString copy = copyWithoutTheInstallersChoice(folder);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("program/install.ini"))));
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/etc/xdg/Kestrane Lumadesk/install.ini")));

    ProgramProcess program(folder.filePath(QStringLiteral("home")));
    ASSERT_TRUE(program.start({QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)}, copy));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("first-run wizard shown"), kStartTimeoutMs))
        << program.errors().constData();
    // The wizard is modal: give a program that went on anyway time to show it.
    EXPECT_FALSE(program.waitForLog(QStringLiteral("Main window shown"), 2000));
    EXPECT_FALSE(program.logText().contains(QStringLiteral("Loaded OpCo")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("home/.config/Kestrane Lumadesk/install.ini"))));
    program.signal(SIGKILL);
    EXPECT_TRUE(program.waitForExit(kQuitTimeoutMs));
}

// In a home another user may change, no folder below it is the program's own:
// it starts without its single-instance channel and crash dumps, and its log
// says so.
TEST(ProgramSmokeTest, InAHomeOthersCanChangeItRunsWithoutItsPrivateFolderAndSaysSo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramProcess program(home.path());
    ASSERT_EQ(chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Main window shown"), kStartTimeoutMs))
        << program.errors().constData();
    const QString log = program.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("No private folder for the single-instance channel: running without it")));
    EXPECT_TRUE(log.contains(QStringLiteral("No private folder for crash dumps: a crash leaves no report")));
    quitCleanly(program);
    chmod(QFile::encodeName(home.path()).constData(), 0700);
}

// A JACK server that takes connections and never answers, where the sound
// library looks for this user's, keeps the program neither from its window nor
// from quitting: a socket another user planted is not asked at all, and the
// user's own silent server only holds the listing of the sound devices.
TEST(ProgramSmokeTest, ASilentJackServerHoldsNeitherTheWindowNorTheQuit)
{
    struct Case
    {
        const char *name;
        bool anotherUsers;
    };
    const Case cases[] = {
        {"the user's own server", false},
        {"a socket another user planted", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUsers && geteuid() != 0)
            GTEST_SKIP() << "only root can give the socket to another user"; // the last case
        ScopedEnvironment sound("LUMADESK_SOUND_LIBRARY", "on");
        const std::string server = "lumadesk-test-" + std::to_string(getpid());
        ScopedEnvironment name("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server));
        PlantedJackSocket planted(server);
        ASSERT_TRUE(planted.listening());
        if (c.anotherUsers) {
            ASSERT_TRUE(planted.giveTo(65534)); // nobody
        }

        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramProcess program(home.path());
        ASSERT_TRUE(program.start());
        const bool shown = program.waitForLog(QStringLiteral("Main window shown"), kStartTimeoutMs);
        if (!shown)
            planted.close(); // lets the waiting library go, so that the program can quit
        quitCleanly(program);
        planted.close();
        EXPECT_TRUE(shown) << "the start waited on the silent server";
    }
}

// The X server going away makes the toolkit end the process from inside its
// event loop: the program ends soon after, with the toolkit's code, instead of
// hanging while its threads wait on the statics that the exit destroys.
TEST(ProgramSmokeTest, TheDisplayGoingEndsTheProgram)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto display = std::make_unique<XvfbDisplay>("1280x800x24");
    ASSERT_TRUE(display->start()) << "Xvfb did not start";
    ProgramProcess program(home.path());
    showOn(program, *display);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Main window shown"), kStartTimeoutMs))
        << program.errors().constData();

    display.reset();
    expectEndedByTheLoss(program, kDisplayLossEndMs);
}

// The X server going away while the first-run wizard waits (the SIP stack's
// threads run already): the program ends soon after instead of hanging in its
// statics, and does not keep its single-instance channel, so that the next
// start, on a display of its own, opens its window.
TEST(ProgramSmokeTest, TheDisplayGoingWhileTheFirstRunWizardWaitsEndsTheProgramAndTheNextStartOpens)
{
    QTemporaryDir folder;
    const QString copy = copyWithoutTheInstallersChoice(folder);
    ASSERT_FALSE(copy.isEmpty());
    const QString home = folder.filePath(QStringLiteral("home"));
    const QStringList arguments = {QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)};

    auto display = std::make_unique<XvfbDisplay>("1280x800x24");
    ASSERT_TRUE(display->start()) << "Xvfb did not start";
    ProgramProcess first(home);
    showOn(first, *display);
    ASSERT_TRUE(first.start(arguments, copy));
    ASSERT_TRUE(first.waitForLog(QStringLiteral("first-run wizard shown"), kStartTimeoutMs))
        << first.errors().constData();
    display.reset();
    expectEndedByTheLoss(first, kDisplayLossEndMs);

    // The user's choice of the profile, as the wizard stores it.
    const QString userInstall = home + QStringLiteral("/.config/Kestrane Lumadesk/install.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userInstall).path()));
    QFile choice(userInstall);
    ASSERT_TRUE(choice.open(QIODevice::WriteOnly));
    choice.write("InstallOperator=0\n");
    choice.close();
    QFile::remove(first.logPath());

    display = std::make_unique<XvfbDisplay>("1280x800x24");
    ASSERT_TRUE(display->start()) << "Xvfb did not start";
    ProgramProcess next(home);
    showOn(next, *display);
    ASSERT_TRUE(next.start(arguments, copy));
    EXPECT_TRUE(next.waitForLog(QStringLiteral("Main window shown"), kStartTimeoutMs))
        << "exit code " << next.exitCode() << "\n"
        << next.errors().constData();
    quitCleanly(next);
}
