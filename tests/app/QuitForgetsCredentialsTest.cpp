// The user's choice to forget the credentials at shutdown, as the next start
// finds it, whichever way the quit before went (the display going during its
// teardown included): the application object quits and ends as in main, its
// data folder is read back, and the built program starts over it.

#include "OrbilineApplication.h"

#include "CommunicatorService.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ProgramEnd.h"
#include "ProgramStart.h"
#include "QuitBudget.h"
#include "ServiceManager.h"
#include "StoredCredential.h"

#include "../config/FakeInstallSettings.h"
#include "../config/MemorySecretStore.h"
#include "DeathTestMarkers.h"
#include "ProgramProcess.h"
#include "ProgramSettings.h"
#include "ScopedEnvironment.h"
#include "TestApplication.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace {

// How the sign-out is held.
enum class Hold {
    None,
    Pending, // the service answers "SC_PENDING" and never reports, as a registrar that never answers
    Blocking, // the service's call returns only once the program's end applies the choice: the sign-out goes on with it
};

// Stands in for the short-message service, which no window uses and which stops
// before the configuration service, and holds its Start or Stop when asked.
class HeldService : public CommunicatorService
{
public:
    explicit HeldService(ServiceManager *manager)
        : CommunicatorService(kShortMessagesServiceId, manager, -1)
    { }

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return answer(holdStart, startsHeld); }
    CLStatusCode Stop() override { return answer(holdStop, stopsHeld); }

    static Service *create(int, ServiceManager *manager, CLStatusCode *result)
    {
        auto *service = new (std::nothrow) HeldService(manager);
        *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
        return service;
    }

    static void release()
    {
        std::lock_guard<std::mutex> locker(lock);
        released = true;
        changed.notify_all();
    }

    static std::atomic<Hold> holdStart;
    static std::atomic<Hold> holdStop;
    static std::atomic<int> startsHeld;
    static std::atomic<int> stopsHeld;

private:
    static CLStatusCode answer(const std::atomic<Hold> &hold, std::atomic<int> &held)
    {
        const Hold how = hold;
        if (how == Hold::None)
            return CLStatusCode();
        ++held;
        if (how == Hold::Pending)
            return CLStatusCode(SC_PENDING);
        std::unique_lock<std::mutex> locker(lock);
        changed.wait_for(locker, std::chrono::milliseconds(kWaitMs), [] { return released; });
        return CLStatusCode();
    }

    static std::mutex lock;
    static std::condition_variable changed;
    static bool released;
};

std::atomic<Hold> HeldService::holdStart {Hold::None};
std::atomic<Hold> HeldService::holdStop {Hold::None};
std::atomic<int> HeldService::startsHeld {0};
std::atomic<int> HeldService::stopsHeld {0};
std::mutex HeldService::lock;
std::condition_variable HeldService::changed;
bool HeldService::released = false;

// Where the core stands when the user quits.
enum class QuitWhen { SignedIn, SignedOut, SigningIn };

struct Case
{
    const char *name;
    bool resetChosen;
    QuitWhen quitWhen;
    Hold holdStop; // held: the sign-out does not end within the quit's budget
    bool forgotten; // what the next start must find
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"NormalQuit", true, QuitWhen::SignedIn, Hold::None, true},
    {"QuitWhileSignedOut", true, QuitWhen::SignedOut, Hold::None, true},
    {"QuitDuringSignIn", true, QuitWhen::SigningIn, Hold::None, true},
    {"QuitPastBudget", true, QuitWhen::SignedIn, Hold::Pending, true},
    {"QuitDuringSignInPastBudget", true, QuitWhen::SigningIn, Hold::Pending, true},
    {"QuitPastBudgetWhileTheSignOutGoesOn", true, QuitWhen::SignedIn, Hold::Blocking, true},
    // Without the choice the next start signs in: what the others must not see.
    {"QuitPastBudgetWithoutTheChoice", false, QuitWhen::SignedIn, Hold::Pending, false},
};

bool isResting(Communicator::State state)
{
    return state == Communicator::COMMUNICATOR_STOPPED || state == Communicator::COMMUNICATOR_NOT_INITIALIZED;
}

// As main ends: the application object goes, and with it the core.
void endApplication()
{
    // As the test environment does: Qt 5's offscreen platform drops its screens without freeing them.
    static auto *screens = new std::vector<QScreen *>();
    for (QScreen *screen : QGuiApplication::screens())
        screens->push_back(screen);
    delete g_application;
    g_application = nullptr;
}

constexpr int kProgramWaitMs = 60000;

// The program's layout (ProgramProcess), here for the application object too.
class ProgramHome
{
protected:
    ProgramHome() = default;
    explicit ProgramHome(const QString &home)
        : home(home)
    { }

    const QString home = QDir::home().filePath(QStringLiteral("program"));
    ScopedEnvironment data {"XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share"))};
    ScopedEnvironment config {"XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config"))};
};

class QuitForgetsCredentialsTest : public ::testing::TestWithParam<Case>, protected ProgramHome
{
};

// The "threadsafe" death test's child runs the test afresh with a home of its
// own: the program's folder is one its parent chose, so that the parent reads
// what the child wrote. Emptied in both (the child's is the run's first write).
QString deathTestProgramHome()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const QString home = QString::fromStdString(freshDeathTestMarker(("program-" + name).c_str()));
    QDir(home).removeRecursively();
    return home;
}

// The child's data folder: there only once the child's application object ran over it.
bool childWroteTheData(const QString &home)
{
    return QDir(home + QStringLiteral("/.local/share/Kestrane Lumadesk")).exists();
}

// The "KS-PT" profile, what an earlier sign-in left (the credentials, signed in
// with automatically), the user's choice for this run, and the sign-in under
// way or done. keyring: where the passwords go, or null for the program's.
::testing::AssertionResult signInWithTheChoice(
    TestApplication &app, bool resetChosen, QuitWhen quitWhen, const std::shared_ptr<SecretStore> &keyring)
{
    FakeInstallSettings install;
    install.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
    if (!app.chooseInstallOperator(install))
        return ::testing::AssertionFailure() << "no operator profile chosen";
    Communicator *communicator = app.communicator();
    if (keyring)
        communicator->GetConfigurationManager()->SetSecretStore(keyring);
    if (!app.storeLoginCredentials(QStringLiteral("plink"), QStringLiteral("secret"), true))
        return ::testing::AssertionFailure() << "the credentials were not stored";
    // As the account page saves the choice: for the running program only.
    communicator->GetConfigurationManager()->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, resetChosen, false);

    HeldService::holdStart = quitWhen == QuitWhen::SigningIn ? Hold::Pending : Hold::None;
    if (!app.login(QStringLiteral("plink"), QStringLiteral("secret")))
        return ::testing::AssertionFailure() << "the sign-in did not start";
    const bool reached = quitWhen == QuitWhen::SigningIn ? waitUntil([&] {
        return HeldService::startsHeld == 1 && communicator->GetState().state == Communicator::COMMUNICATOR_STARTING;
    })
                                                         : waitForState(Communicator::COMMUNICATOR_STARTED);
    if (!reached)
        return ::testing::AssertionFailure() << "the sign-in did not get where the quit comes";
    return ::testing::AssertionSuccess();
}

// The data folder as the program left it, then the next start: the credentials
// are gone where forgotten, and the program signs in (and its quit then signs
// out first) only where they were kept.
void expectTheNextStart(const QString &home, bool forgotten)
{
    {
        ProgramSettings settings(home);
        ASSERT_TRUE(settings.ready());
        ConfigurationManager *stored = settings.configuration();
        CLList<StoredCredential> credentials;
        ASSERT_EQ(stored->GetStoredLoginCredentials(credentials, 0), 0);
        EXPECT_EQ(credentials.count(), forgotten ? 0 : 1);
        EXPECT_EQ(stored->GetBool(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, nullptr), !forgotten);
    }

    ProgramProcess program(home);
    QFile::remove(program.logPath());
    program.answerNetworkFromFixture();
    ASSERT_TRUE(program.start({QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)}));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Main window shown"), kProgramWaitMs))
        << "exit code " << program.exitCode() << "\n"
        << program.errors().constData();
    if (!forgotten) {
        EXPECT_TRUE(program.waitForLog(QStringLiteral("state changed to STATE_STARTED"), kProgramWaitMs));
    }
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(kProgramWaitMs));
    const QByteArray errors = program.errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    EXPECT_EQ(program.logText().contains(QStringLiteral("Performing graceful logout...")), !forgotten)
        << program.logText().right(4000).toStdString();
}

} // namespace

TEST_P(QuitForgetsCredentialsTest, TheNextStartSignsInOnlyWithoutTheChoice)
{
    const Case &c = GetParam();
    ASSERT_TRUE(ServiceManager::RegisterServiceClass(kShortMessagesServiceId, &HeldService::create));

    TestApplication &app = application();
    Communicator *communicator = app.communicator();
    // Where the sign-out goes on with the program's end, its reset releases it
    // (the passwords then go to the keyring).
    std::shared_ptr<MemorySecretStore> keyring;
    if (c.holdStop == Hold::Blocking) {
        keyring = std::make_shared<MemorySecretStore>();
        keyring->onRemove = [] { HeldService::release(); };
    }
    ASSERT_TRUE(signInWithTheChoice(app, c.resetChosen, c.quitWhen, keyring));
    if (c.quitWhen == QuitWhen::SignedOut) {
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    }
    HeldService::holdStop = c.holdStop;

    QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
    ASSERT_EQ(runUntilQuit(app), 0);
    // Held: the quit's wait ends before the sign-out, and the core goes while it runs.
    const bool held = c.holdStop != Hold::None;
    EXPECT_EQ(isResting(communicator->GetState().state), !held);
    endApplication();
    EXPECT_EQ(HeldService::stopsHeld, held ? 1 : 0);
    if (c.holdStop == Hold::Blocking) {
        EXPECT_TRUE(keyring->isEmpty());
    }
    expectTheNextStart(home, c.forgotten);
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitForgetsCredentialsTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

namespace {

// How the event loop ends before the display goes.
enum class LoopEnd {
    UsersQuit, // the sign-out outlasts the loop's share of the quit's budget
    WithoutQuit, // as the desktop's session ends it; the teardown signs out
};

void PrintTo(LoopEnd end, std::ostream *out)
{
    *out << (end == LoopEnd::UsersQuit ? "the user's quit" : "a loop ended without the quit");
}

// Either end is the program's: the loss met in the teardown (the toolkit's 1),
// or a teardown done before the loss was noticed (0), as on a loaded machine
// where what is left of the quit's budget is spent before it serves events.
bool endedByTheLossOrTheTeardown(int status)
{
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// As the program runs, on an X server of its own: signed in with the choice to
// forget the credentials, a sign-out the registrar never answers, and the X
// server stopped once the loop has ended, so that the teardown's stop of the
// core meets the loss. Ends with the toolkit's exit code, within a few seconds
// of the loss; 9x when it does not get there.
[[noreturn]] void loseTheDisplayInTheTeardown(LoopEnd loopEnd)
{
    endAfterAHang(std::chrono::seconds(90));
    auto display = std::make_unique<XvfbDisplay>();
    if (!display->start())
        ::_exit(98);
    if (!ServiceManager::RegisterServiceClass(kShortMessagesServiceId, &HeldService::create))
        ::_exit(97);
    ProgramEnd::armFromTheStart();
    TestApplication &app = application();
    if (!signInWithTheChoice(app, true, QuitWhen::SignedIn, nullptr))
        ::_exit(96);
    HeldService::holdStop = Hold::Pending;
    if (loopEnd == LoopEnd::UsersQuit)
        QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
    else
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    if (runUntilQuit(app) != 0)
        ::_exit(95);

    endAfterAHang(std::chrono::seconds(10));
    display.reset();
    ProgramStart start;
    ProgramEnd::tearDown(g_application, nullptr, start);
    ::_exit(0); // the teardown never noticed the loss
}

// A test per end of the loop: each runs a signed-in child on an X server of
// its own, then starts the program, and both in one test took most of a test's
// time on a loaded machine.
class QuitForgetsCredentialsDeathTest : public ::testing::TestWithParam<LoopEnd>, protected ProgramHome
{
protected:
    QuitForgetsCredentialsDeathTest()
        : ProgramHome(deathTestProgramHome())
    { }
};

} // namespace

TEST_P(QuitForgetsCredentialsDeathTest, TheDisplayGoingDuringTheTeardownEndsTheProgramWithTheCredentialsForgotten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayInTheTeardown(GetParam()), endedByTheLossOrTheTeardown, "");
    ASSERT_TRUE(childWroteTheData(home));
    expectTheNextStart(home, true);
}

INSTANTIATE_TEST_SUITE_P(LoopEnds, QuitForgetsCredentialsDeathTest,
    ::testing::Values(LoopEnd::UsersQuit, LoopEnd::WithoutQuit), [](const ::testing::TestParamInfo<LoopEnd> &info) {
        return std::string(info.param == LoopEnd::UsersQuit ? "AfterTheUsersQuit" : "AfterALoopEndedWithoutTheQuit");
    });

namespace {

// How a program whose keyring never answers ends.
enum class KeyringEnd {
    Quit, // the user's quit, the program's budget armed as main arms it
    DisplayLost, // the X server stops while the program runs signed in
};

// The keyring's removal never returns within the child's life.
void neverAnswer()
{
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

// How long the end may take after the quit or the loss: the quit's budget, its
// grace and the last words' wait for the keyring, with a loaded machine's share.
constexpr auto kEndLimit = std::chrono::seconds(10);

// As the program runs, signed in with the choice to forget the credentials and
// a keyring whose removal never answers, then ended. Exits with the program's
// code for that end (0 for the quit, the toolkit's 1 for the loss), 9x when it
// does not get there.
[[noreturn]] void endWithAKeyringThatNeverAnswers(KeyringEnd end)
{
    endAfterAHang(std::chrono::seconds(90));
    std::unique_ptr<XvfbDisplay> display;
    if (end == KeyringEnd::DisplayLost) {
        display = std::make_unique<XvfbDisplay>();
        if (!display->start())
            ::_exit(98);
    }
    if (!ServiceManager::RegisterServiceClass(kShortMessagesServiceId, &HeldService::create))
        ::_exit(97);
    QuitBudget::EndProcessAfterOverrun(250);
    QuitBudget::SetLastStep(&OrbilineApplication::endAfterOverrun);
    ProgramEnd::armFromTheStart();
    TestApplication &app = application();
    auto keyring = std::make_shared<MemorySecretStore>();
    keyring->onRemove = &neverAnswer;
    if (!signInWithTheChoice(app, true, QuitWhen::SignedIn, keyring))
        ::_exit(96);
    endAfterAHang(kEndLimit);
    if (end == KeyringEnd::Quit) {
        QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
        if (runUntilQuit(app) != 0)
            ::_exit(95);
        ProgramStart start;
        ProgramEnd::tearDown(g_application, nullptr, start);
        ::_exit(0);
    }
    QTimer::singleShot(0, &app, [&display] { display.reset(); });
    runUntilQuit(app);
    ::_exit(94); // the loss went unnoticed
}

class KeyringThatNeverAnswersDeathTest : public ::testing::TestWithParam<KeyringEnd>, protected ProgramHome
{
protected:
    KeyringThatNeverAnswersDeathTest()
        : ProgramHome(deathTestProgramHome())
    { }
};

} // namespace

// The keyring that holds the passwords never answers (a hung daemon, an unlock
// prompt nobody sees): the program still ends within seconds of the quit or of
// its display's loss, with the sign-in forgotten, and the next start opens its
// window without signing in.
TEST_P(KeyringThatNeverAnswersDeathTest, TheEndComesWithinSecondsWithTheSignInForgotten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const KeyringEnd end = GetParam();
    EXPECT_EXIT(endWithAKeyringThatNeverAnswers(end), ::testing::ExitedWithCode(end == KeyringEnd::Quit ? 0 : 1), "");
    ASSERT_TRUE(childWroteTheData(home));
    expectTheNextStart(home, true);
}

INSTANTIATE_TEST_SUITE_P(Ends, KeyringThatNeverAnswersDeathTest,
    ::testing::Values(KeyringEnd::Quit, KeyringEnd::DisplayLost), [](const ::testing::TestParamInfo<KeyringEnd> &info) {
        return std::string(info.param == KeyringEnd::Quit ? "AfterTheQuit" : "AfterTheDisplayWent");
    });
