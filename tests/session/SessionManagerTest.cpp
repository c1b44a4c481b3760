#include "SessionManager.h"
#include "ConfigurationProperties.h"
#include "ConnectionStateRelay.h"
#include "ConnectivityManager.h"
#include "LoginManager.h"
#include "SessionStateEvent.h"

#include "EventCollector.h"
#include "OperatorsDocument.h"
#include "PjprojectTsanSuppressions.h"
#include "ScopedEnvironment.h"
#include "SessionScenarios.h"
#include "SignInFixture.h"
#include "SippPeer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace OperatorsDocument;

namespace {

using SessionStates = EventCollector<SessionStateEvent>;

struct Proxy
{
    const char *host;
    int port;
};

class SessionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(environment.isValid()); }
    void TearDown() override
    {
        if (fixture && fixture->communicator)
            fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }

    // A Communicator under the profile, its SIP settings pointing at the given proxies.
    void make(const char *opCo, std::vector<Proxy> proxies)
    {
        const QString path = dir.filePath("operators.cfg");
        ASSERT_TRUE(write(path,
            encipher(
                document(profile("Portugal", "KS-PT", "pt_PT") + profile("Italy", "DI-DI", "it_IT")), builtInKey())));
        fixture
            = std::make_unique<SignInFixture>(std::vector<std::string> {"-config", path.toStdString(), "-opCo", opCo});
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        fixture->communicator->GetEventDispatcher()->Subscribe(&states, SessionStateEvent::Type);
        ConfigurationManager *configuration = fixture->configuration();
        configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
        configuration->SetStringValue(CM_PROP_SIP_CONFIG_DOMAIN, CLString(u"lumadesk.test"), false);
        configuration->SetStringValue(CM_PROP_SIP_CONFIG_REALM, CLString(u"lumadesk.test"), false);
        if (proxies.size() > 0) {
            configuration->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(proxies[0].host), false);
            configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, proxies[0].port, false);
        }
        if (proxies.size() > 1) {
            configuration->SetStringValue(CM_PROP_SIP_CONFIG_ALTROUTE, CLString(proxies[1].host), false);
            configuration->SetIntValue(CM_PROP_SIP_CONFIG_ALTPORT, proxies[1].port, false);
        }
        CLList<CLString> codecs;
        for (const char16_t *codec : {u"PCMA", u"g729", u"g729-annexb=no"})
            codecs.add(new CLString(codec));
        fixture->operators()->SetAudioCodecs(codecs);
    }

    // Waits (bounded) until the sequences leave the passing states.
    Communicator::StateRecord settle()
    {
        Communicator::StateRecord record = fixture->communicator->GetState();
        for (int i = 0; i < 300; ++i) {
            record = fixture->communicator->GetState();
            if (record.state == Communicator::COMMUNICATOR_STARTED
                || record.state == Communicator::COMMUNICATOR_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return record;
    }

    SessionManager *session() const { return fixture->session(); }

    SignInEnvironment environment;
    QTemporaryDir &dir = environment.dir;
    SessionStates states;
    std::unique_ptr<SignInFixture> fixture;
};

const char16_t *const kUserAtDomain = u"alice@lumadesk.test";

} // namespace

TEST(SessionManagerMappingTest, RegistrationOutcomesMapToCommunicatorErrors)
{
    const struct
    {
        int detail;
        int byte;
        bool mapped;
        int error;
    } cases[] = {
        {401, 7, true, -4},
        {403, 6, true, -4},
        {404, 6, true, -4},
        {171100, 6, true, -4},
        {408, 6, true, -2},
        {503, 7, true, -8},
        {408, 4, true, -2},
        {503, 4, true, -8},
        {403, 4, true, -8},
        {200, 7, false, 0},
        {0, 6, false, 0},
        {14, 4, false, 0},
        {403, 1, false, 0},
    };
    SessionManager session(nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.detail) + "/" + std::to_string(c.byte));
        int error = 0;
        EXPECT_EQ(session.MapStateToError((c.detail << 8) | c.byte, &error), c.mapped);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(SessionManagerTest, DiDiSignsInThroughTheCommunicatorAndSignOutUnregisters)
{
    // The login already holds a domain: it gets no second one, as the registrar's user check shows.
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(kUserAtDomain), CLString(u"secret")));
    Communicator::StateRecord record = settle();
    ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    EXPECT_EQ(session()->GetServiceState(), (200 << 8) | 7);
    EXPECT_EQ(fixture->value(CM_PROP_SIP_AUDIO_CODECS_CODEC), "PCMA\tg729\tg729");
    // A reconnect while registered on the preferred proxy sends nothing and reports nothing.
    EXPECT_TRUE(session()->Reconnect().isSuccess());

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    record = settle();
    EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(session()->GetServiceState(), (1 << 8) | 1);
    EXPECT_EQ(session()->GetRegistrationState(), 1);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    EXPECT_TRUE(states.events().empty());
}

TEST_F(SessionManagerTest, TestAccountSignsInWithoutAnyNetwork)
{
    // No route at all: any REGISTER would fail the start.
    make("DI-DI", {});
    fixture->configuration()->UnsetValue(CM_PROP_SIP_CONFIG_DOMAIN, false);
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"PLink"), CLString(u"anything")));
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED);
    EXPECT_EQ(session()->GetServiceState(), 1);
    EXPECT_EQ(session()->GetRegistrationState(), 0);
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
}

TEST_F(SessionManagerTest, RefusedRegistrationFailsTheSignInWithItsError)
{
    const struct
    {
        std::string scenario;
        int error;
    } cases[] = {
        {SessionScenarios::refusing(403, "Forbidden"), -4},
        // A wrong password: the registrar challenges the answer again.
        {SessionScenarios::rechallenging(), -4},
        // A single proxy that is unavailable: no retry.
        {SessionScenarios::refusing(503, "Service Unavailable"), -8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        SippPeer registrar(c.scenario);
        ASSERT_TRUE(registrar.startServer());
        make("DI-DI", {{"127.0.0.1", registrar.port()}});
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(kUserAtDomain), CLString(u"secret")));
        const Communicator::StateRecord record = settle();
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << registrar.diagnostics();
        EXPECT_EQ(record.failedServiceId, 8);
        EXPECT_EQ(record.errorCode, c.error) << record.failedServiceState;
        EXPECT_EQ(session()->GetRegistrationState(), 1);
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
        fixture.reset();
    }
}

TEST_F(SessionManagerTest, UnavailableFirstProxyMovesTheRegistrationToTheSecond)
{
    SippPeer unavailable(SessionScenarios::refusing(503, "Service Unavailable"));
    ASSERT_TRUE(unavailable.startServer());
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", unavailable.port()}, {"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    EXPECT_EQ(unavailable.wait(10000), 0) << unavailable.diagnostics();

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, ReconnectRequestsOverlappingARunningAttemptAreSafe)
{
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();

    // The GUI's button and the connection handling ask at once, again and again,
    // while earlier attempts are queued or running.
    std::atomic<int> refused {0};
    auto hammer = [&] {
        for (int i = 0; i < 300; ++i) {
            if (!session()->Reconnect().isSuccess())
                ++refused;
        }
    };
    std::thread gui(hammer);
    std::thread events(hammer);
    gui.join();
    events.join();
    EXPECT_EQ(refused, 0);
    // A lost registration while started is reported once, and the line is not registered.
    ConnectionStateRelay::Instance().OnConnectionState(1, 403, 0);
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.events()[0].GetState(), 1);
    EXPECT_EQ(states.events()[0].GetPreviousState(), 3);
    EXPECT_EQ(states.events()[0].GetStatus(), makeStatusCode(SC_UNKNOWN));
    EXPECT_EQ(session()->GetRegistrationState(), 1);

    // The service takes the line for lost, so the sign-out sends nothing; the
    // stack's teardown still takes the registration back.
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}
