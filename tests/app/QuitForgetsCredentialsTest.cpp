// The user's choice to forget the credentials at shutdown, as the next start
// finds it, whichever way the quit before went: the application object quits
// and ends as in main, its data folder is read back, and the built program
// starts over it.

#include "OrbilineApplication.h"

#include "CommunicatorService.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ServiceManager.h"
#include "StoredCredential.h"

#include "../config/FakeInstallSettings.h"
#include "../config/MemorySecretStore.h"
#include "ProgramProcess.h"
#include "ProgramSettings.h"
#include "ScopedEnvironment.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

#include <signal.h>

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

class QuitForgetsCredentialsTest : public ::testing::TestWithParam<Case>
{
protected:
    // The program's layout (ProgramProcess), here for the application object too.
    const QString home = QDir::home().filePath(QStringLiteral("program"));
    ScopedEnvironment data {"XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share"))};
    ScopedEnvironment config {"XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config"))};
};

} // namespace

TEST_P(QuitForgetsCredentialsTest, TheNextStartSignsInOnlyWithoutTheChoice)
{
    const Case &c = GetParam();
    ASSERT_TRUE(ServiceManager::RegisterServiceClass(kShortMessagesServiceId, &HeldService::create));

    TestApplication &app = application();
    FakeInstallSettings install;
    install.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
    ASSERT_TRUE(app.chooseInstallOperator(install));
    Communicator *communicator = app.communicator();
    // Where the sign-out goes on with the program's end, its reset releases it
    // (the passwords then go to the keyring).
    auto keyring = std::make_shared<MemorySecretStore>();
    if (c.holdStop == Hold::Blocking) {
        keyring->onRemove = [] { HeldService::release(); };
        communicator->GetConfigurationManager()->SetSecretStore(keyring);
    }
    // What an earlier sign-in left: the credentials, signed in with automatically.
    ASSERT_TRUE(app.storeLoginCredentials(QStringLiteral("plink"), QStringLiteral("secret"), true));
    // As the account page saves the choice: for the running program only.
    communicator->GetConfigurationManager()->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, c.resetChosen, false);

    HeldService::holdStart = c.quitWhen == QuitWhen::SigningIn ? Hold::Pending : Hold::None;
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    if (c.quitWhen == QuitWhen::SigningIn) {
        ASSERT_TRUE(waitUntil([&] {
            return HeldService::startsHeld == 1
                && communicator->GetState().state == Communicator::COMMUNICATOR_STARTING;
        }));
    } else {
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    }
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

    {
        ProgramSettings settings(home);
        ASSERT_TRUE(settings.ready());
        ConfigurationManager *stored = settings.configuration();
        CLList<StoredCredential> credentials;
        ASSERT_EQ(stored->GetStoredLoginCredentials(credentials, 0), 0);
        EXPECT_EQ(credentials.count(), c.forgotten ? 0 : 1);
        EXPECT_EQ(stored->GetBool(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, nullptr), !c.forgotten);
    }

    // The next start: the program signs in (and its quit then signs out first)
    // only where the credentials were kept.
    ProgramProcess program(home);
    QFile::remove(program.logPath());
    program.answerNetworkFromFixture();
    ASSERT_TRUE(program.start({QStringLiteral("-config"), QStringLiteral(LUMADESK_OPERATORS_FILE)}));
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Main window shown"), kProgramWaitMs))
        << program.errors().constData();
    if (!c.forgotten) {
        EXPECT_TRUE(program.waitForLog(QStringLiteral("state changed to STATE_STARTED"), kProgramWaitMs));
    }
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(kProgramWaitMs));
    const QByteArray errors = program.errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    EXPECT_EQ(program.logText().contains(QStringLiteral("Performing graceful logout...")), !c.forgotten)
        << program.logText().right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitForgetsCredentialsTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
