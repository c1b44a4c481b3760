#include "SessionManager.h"
#include "ConfigurationProperties.h"
#include "ConnectionStateRelay.h"
#include "ConnectivityManager.h"
#include "EventDispatcher.h"
#include "HTTPResponseEvent.h"
#include "LoginManager.h"
#include "LsanSuppressions.h"
#include "SessionStateEvent.h"
#include "SipCoordinator.h"

#include "EventCollector.h"
#include "HangWatch.h"
#include "HeldRegistrar.h"
#include "LogCapture.h"
#include "LoginPlatformAnswers.h"
#include "LoopbackHttpServer.h"
#include "OperatorsDocument.h"
#include "PjprojectTsanSuppressions.h"
#include "ResolverFixture.h"
#include "ScopedEnvironment.h"
#include "ServiceResultEvent.h"
#include "SessionScenarios.h"
#include "SignInFixture.h"
#include "SippPeer.h"
#include "StorageManager.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"
#include "zorv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pjsip/sip_transaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <thread>

// The stack's OpenSSL start-up (a TLS registration) keeps one session object for the
// process's life: not a leak of ours. OpenSSL has no frame pointers, so the stack
// that names it needs the slow unwinder.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:init_openssl\n";
}

extern "C" const char *__lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

using namespace OperatorsDocument;
using namespace LoginPlatformAnswers;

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
    void SetUp() override
    {
        ASSERT_TRUE(environment.isValid());
        ASSERT_TRUE(authority.isValid());
        caFile = dir.filePath("ca.pem");
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        issued = authority.issue("localhost", {"localhost"});
    }
    void TearDown() override
    {
        if (fixture && fixture->communicator)
            fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }

    // A Communicator under the profile, its SIP settings pointing at the given proxies;
    // loginUrl is the login platform's ("KS-PT") or the form login's ("KS-ES").
    void make(const char *opCo, std::vector<Proxy> proxies, const std::string &loginUrl = std::string(),
        bool withStorage = false)
    {
        const QString path = dir.filePath("operators.cfg");
        ASSERT_TRUE(write(path, signInOperators(QByteArray::fromStdString(loginUrl))));
        fixture = std::make_unique<SignInFixture>(
            std::vector<std::string> {"-config", path.toStdString(), "-opCo", opCo}, withStorage);
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        fixture->communicator->GetEventDispatcher()->Subscribe(&states, SessionStateEvent::Type);
        ConfigurationManager *configuration = fixture->configuration();
        configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
        configuration->SetStringValue(CM_PROP_NETWORK_CURL_CAINFO, CLString(caFile), false);
        configuration->SetStringValue(CM_PROP_CENTREX_WS_URL, CLString(QString::fromStdString(loginUrl)), false);
        configuration->SetStringValue(CM_PROP_CENTREX_OPCODE, CLString(u"PT01"), false);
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
        // Generous: the sanitizer trees run many programs at once.
        for (int i = 0; i < 600; ++i) {
            record = fixture->communicator->GetState();
            if (record.state == Communicator::COMMUNICATOR_STARTED
                || record.state == Communicator::COMMUNICATOR_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return record;
    }

    SessionManager *session() const { return fixture->session(); }

    // Signs in, which must register with the registrar, and out again, which must unregister.
    void signInAndOut(const char16_t *login, const char16_t *password, SippPeer &registrar)
    {
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(login), CLString(password)));
        const Communicator::StateRecord record = settle();
        ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STARTED)
            << "failed service " << record.failedServiceId << ", error " << record.errorCode << "\n"
            << registrar.diagnostics();
        ASSERT_TRUE(fixture->communicator->StopRegistration());
        EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    }

    // "KS-PT" with the login platform over TLS and the registrar as the only proxy, no realm.
    void makeKsPt(LoopbackHttpServer &platform, SippPeer &registrar, int registrarSeconds = 30)
    {
        ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
        ASSERT_TRUE(registrar.startServer(1, registrarSeconds));
        make("KS-PT", {{"127.0.0.1", registrar.port()}}, platform.url("/ws", "localhost"));
        fixture->configuration()->UnsetValue(CM_PROP_SIP_CONFIG_REALM, false);
    }

    // Deletes the program, without a sign-out, and makes it again under "KS-PT", no realm.
    void remakeKsPt(std::vector<Proxy> proxies, const std::string &loginUrl)
    {
        if (fixture)
            fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
        make("KS-PT", std::move(proxies), loginUrl);
        fixture->configuration()->UnsetValue(CM_PROP_SIP_CONFIG_REALM, false);
    }

    SignInEnvironment environment;
    QTemporaryDir &dir = environment.dir;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    QString caFile;
    SessionStates states;
    std::unique_ptr<SignInFixture> fixture;
};

const char16_t *const kUserAtDomain = u"alice@lumadesk.test";

// The login platform's answer for the "KS-PT" account: SIP identity and password.
LoopbackHttpServer::Response ksPtAccepted()
{
    return reply(200,
        loginAnswer("0",
            "<LoginPCClientTO><SIPIdentity>351210000001</SIPIdentity><SIPPassword>sip-pw</SIPPassword>"
            "</LoginPCClientTO>"));
}

// The stack's transaction timers shortened twentyfold while it lives: a REGISTER
// that gets no answer times out in 1.6 s.
class ShortTransactionTimers
{
public:
    ShortTransactionTimers() { pjsip_tsx_set_timers(25, 4000, 5000, 1600); }
    ~ShortTransactionTimers() { restore(); }
    ShortTransactionTimers(const ShortTransactionTimers &) = delete;
    ShortTransactionTimers &operator=(const ShortTransactionTimers &) = delete;
    void restore() { pjsip_tsx_set_timers(PJSIP_T1_TIMEOUT, PJSIP_T2_TIMEOUT, PJSIP_T4_TIMEOUT, PJSIP_TD_TIMEOUT); }
};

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
        EXPECT_EQ(record.failedServiceId, kSessionServiceId);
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

    // The stack still holds the line the service takes for lost: the sign-out takes it back.
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, KsPtSignsInOnTheLoginPlatformThenRegistersItsSipIdentity)
{
    LoopbackHttpServer platform([](const LoopbackHttpServer::Request &) { return ksPtAccepted(); });
    // The identity gets the domain; without a realm the credentials answer the registrar's.
    SippPeer registrar(SessionScenarios::registrar("351210000001@lumadesk.test", "sip-pw"));
    ASSERT_NO_FATAL_FAILURE(makeKsPt(platform, registrar));

    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, KsEsFormLoginRegistersThroughTheFirstOfItsRoutes)
{
    SippPeer first(SessionScenarios::registrar("34910000001@lumadesk.test", "pw"));
    ASSERT_TRUE(first.startServer());
    const int firstPort = first.port();
    LoopbackHttpServer platform([firstPort](const LoopbackHttpServer::Request &) {
        return reply(200,
            "<KComProfileResponse><Connection><UserAgent><impuValue>sip:+34910000001@lumadesk.test</impuValue>"
            "<impiValue>34910000001@lumadesk.test</impiValue></UserAgent><SIP><SBG1>127.0.0.1:"
                + QByteArray::number(firstPort)
                + "</SBG1><SBG2>127.0.0.1:9</SBG2></SIP></Connection><Media><Voice><Codec>PCMA</Codec></Voice>"
                  "</Media></KComProfileResponse>");
    });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
    make("KS-ES", {}, platform.url("/kcom", "localhost"));

    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"34910000001"), CLString(u"pw")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED)
        << "session state " << session()->GetServiceState() << ", login state " << fixture->login()->GetServiceState()
        << "\n"
        << first.diagnostics();
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ALTPORT), "9");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_AUDIO_CODECS_CODEC), "PCMA");
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(first.wait(10000), 0) << first.diagnostics();
}

TEST_F(SessionManagerTest, StopWhileRegisteringTakesTheRegistrationBack)
{
    using ResultRecorder = EventCollector<ServiceResultEvent>;
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret", 1000));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ResultRecorder results;
    fixture->communicator->GetEventDispatcher()->Subscribe(&results, ServiceResultEvent::Type);
    ASSERT_TRUE(fixture->login()->SetCredentials(CLString(u"alice"), CLString(u"secret")));
    ASSERT_TRUE(fixture->login()->Start().isSuccess());

    EXPECT_EQ(session()->Start(), makeStatusCode(SC_PENDING));
    EXPECT_EQ(session()->GetRegistrationState(), 2);
    EXPECT_EQ(session()->Stop(), makeStatusCode(SC_PENDING));
    // The late 200 is answered with an un-REGISTER, whose outcome ends the stop.
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_TRUE(results.events()[0].GetResult().isSuccess());
    EXPECT_EQ(session()->GetServiceState(), (1 << 8) | 1);
    EXPECT_EQ(session()->GetRegistrationState(), 1);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&results, ServiceResultEvent::Type);
}

TEST_F(SessionManagerTest, RegistrationThatTimesOutMovesToTheNextProxy)
{
    ShortTransactionTimers timers;
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    // Nobody listens on the first proxy's port.
    make("DI-DI", {{"127.0.0.1", SippPeer::freeUdpPort()}, {"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    // The un-REGISTER gets the stack's usual time, however slow the machine.
    timers.restore();
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, KsPtSignsInAgainAfterAFailedLoginPlatformAnswer)
{
    LoopbackHttpServer::Response stalled;
    stalled.noAnswer = true;
    const struct
    {
        const char *name;
        LoopbackHttpServer::Response firstAnswer;
        // The HTTP helper's stall limit (20 s) ends a silent answer, not any wait of ours.
        std::chrono::seconds atLeast;
    } cases[] = {
        {"wrong credentials", reply(200, loginAnswer("101", "")), std::chrono::seconds(0)},
        {"answer stalled beyond the limit", stalled, std::chrono::seconds(18)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> requests {0};
        LoopbackHttpServer platform([&](const LoopbackHttpServer::Request &) {
            if (requests++ == 0)
                return c.firstAnswer;
            return ksPtAccepted();
        });
        SippPeer registrar(SessionScenarios::registrar("351210000001@lumadesk.test", "sip-pw"));
        // Beyond the stall limit and the second sign-in.
        ASSERT_NO_FATAL_FAILURE(makeKsPt(platform, registrar, 90));

        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"wrong")));
        Communicator::StateRecord record = settle();
        EXPECT_GE(std::chrono::steady_clock::now() - began, c.atLeast);
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(record.failedServiceId, kLoginServiceId);
        EXPECT_EQ(record.errorCode, -7) << record.failedServiceState;
        EXPECT_EQ(session()->GetRegistrationState(), 0);

        // The same Communicator, as the sign-in form keeps it, signs in with the right password.
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"right")));
        record = settle();
        ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
        EXPECT_EQ(requests, 2);
        EXPECT_EQ(session()->GetRegistrationState(), 3);
        ASSERT_TRUE(fixture->communicator->StopRegistration());
        EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
        fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }
}

// The stack log of "${UserDataDir}" lies in the folder the storage chose for
// the user: inside the application data whatever the login, and in the very
// folder of the user's database when that folder could not take the login's
// folded name, on every sign-in.
TEST_F(SessionManagerTest, StackLogLiesInTheUsersStorageFolder)
{
    const struct
    {
        const char16_t *login;
        const char *folder;
        // Makes a folder of an earlier version, named as typed, and a file holding the folded name.
        bool renameFails;
    } cases[] = {
        {u"../outside", "%2E%2E%2Foutside", false},
        {u"a/b", "a%2Fb", false},
        {u"..", "%2E%2E", false},
        {u"alice", "alice", false},
        {u"Maria", "Maria", true},
        // The next sign-in, in another letter case: the same folder again.
        {u"MARIA", "Maria", false},
    };
    for (const auto &c : cases) {
        const CLString name(c.login);
        SCOPED_TRACE(name.toQString().toStdString());
        SippPeer registrar(SessionScenarios::refusing(403, "Forbidden"));
        ASSERT_TRUE(registrar.startServer());
        make("DI-DI", {{"127.0.0.1", registrar.port()}}, std::string(), true);
        fixture->configuration()->SetStringValue(CM_PROP_SIP_STACK_LOG, CLString(u"${UserDataDir}/stack.log"), false);
        fixture->configuration()->SetStringValue(CM_PROP_SIP_STACK_LOG_CREATE, CLString(u"true"), false);
        const QString appData = QDir(fixture->communicator->GetAppDataDir().toQString()).canonicalPath();
        if (c.renameFails) {
            ASSERT_TRUE(QDir().mkpath(appData + "/Maria"));
            ASSERT_TRUE(write(appData + "/maria", "in the way"));
        }
        QFile::remove(appData + "/" + c.folder + "/stack.log");
        ASSERT_TRUE(fixture->communicator->StartRegistration(name, CLString(u"secret")));
        EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);

        const QFileInfo log(appData + "/" + c.folder + "/stack.log");
        EXPECT_TRUE(log.exists()) << log.filePath().toStdString() << QDir(appData).entryList().join(",").toStdString();
        EXPECT_TRUE(QFileInfo::exists(appData + "/" + c.folder + "/user_SNAPSHOT_2.db3")) << "beside the database";
        EXPECT_TRUE(log.canonicalFilePath().startsWith(appData + "/")) << log.canonicalFilePath().toStdString();
        // Nothing was written where the login or the SIP user taken as a path would lead.
        for (const QString &literal :
            {appData + "/" + name.toQString(), appData + "/" + name.toQString() + "@lumadesk.test"}) {
            const QFileInfo other(literal + "/stack.log");
            if (other.absoluteFilePath() != log.absoluteFilePath()) {
                EXPECT_FALSE(other.exists()) << other.absoluteFilePath().toStdString();
            }
        }
        if (name.toQString().compare("maria", Qt::CaseInsensitive) == 0) {
            EXPECT_TRUE(QFileInfo(appData + "/maria").isFile()) << "no second folder of the user";
        }
        fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }
}

namespace {

// Holds the dispatch of a session state on the callback's thread until the test lets go.
class HoldingListener : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent &) override
    {
        std::unique_lock<std::mutex> locker(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(locker, std::chrono::seconds(10), [this] { return released; });
        locker.unlock();
        // Time for the deletion to reach the session service while this call is still out.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

} // namespace

TEST_F(SessionManagerTest, SignOutAndDeletionWaitForARunningConnectionStateCallback)
{
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();

    HoldingListener holding;
    fixture->communicator->GetEventDispatcher()->Subscribe(&holding, SessionStateEvent::Type);
    // A restored registration as the zorv event thread reports it: after posting its
    // state the service still reads the host address into its impl.
    std::thread callback([] { ConnectionStateRelay::Instance().OnConnectionState(0, 200, 0); });
    {
        std::unique_lock<std::mutex> locker(holding.lock);
        ASSERT_TRUE(holding.changed.wait_for(locker, std::chrono::seconds(10), [&] { return holding.entered; }));
    }
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    {
        std::lock_guard<std::mutex> locker(holding.lock);
        holding.released = true;
        holding.changed.notify_all();
    }
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
    callback.join();
    // A state the zorv event thread still had queued reaches nobody.
    ConnectionStateRelay::Instance().OnConnectionState(1, 503, 0);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, DeletionRightAfterSignOutWhileTheRegistrationIsAnswered)
{
    // The registrar's 200 arrives while the services are being deleted.
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret", 300));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    for (int i = 0; i < 200 && session()->GetRegistrationState() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(session()->GetRegistrationState(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(fixture->communicator->StopRegistration());
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
    // The process signs in anew (the stack was taken down with the REGISTER still
    // unanswered, so the first registrar keeps its binding until it expires).
    SippPeer next(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(next.startServer());
    make("DI-DI", {{"127.0.0.1", next.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << next.diagnostics();
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(next.wait(10000), 0) << next.diagnostics();
}

TEST_F(SessionManagerTest, WholeProxyListFailingMovesToTheNextNameServer)
{
    ShortTransactionTimers timers;
    // The second proxy registers, then refuses the refresh; the first one is only
    // reached through the second name server.
    SippPeer second(SessionScenarios::failingOnRefresh(7));
    ASSERT_TRUE(second.startServer());
    SippPeer first(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(first.startServer());
    // The first name server holds a stale address of the first proxy, where nobody
    // answers; the second server knows the first proxy's address but no longer the second's.
    const char *stale = "127.0.0.2";
    LoopbackDnsServer primary;
    primary.addAnswer(LoopbackDnsServer::a("sip.lumadesk.test", stale));
    primary.addAnswer(LoopbackDnsServer::a("alt.lumadesk.test", "127.0.0.1"));
    LoopbackDnsServer secondary;
    secondary.addAnswer(LoopbackDnsServer::a("sip.lumadesk.test", "127.0.0.1"));
    secondary.addAnswer(LoopbackDnsServer::a("alt.lumadesk.test", stale));
    ASSERT_TRUE(primary.start());
    ASSERT_TRUE(secondary.start());
    make("DI-DI", {{"sip.lumadesk.test", first.port()}, {"alt.lumadesk.test", second.port()}});
    ConfigurationManager *configuration = fixture->configuration();
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
    configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, portOf(primary), false);
    configuration->SetStringValue(CM_PROP_DNS_SECONDARY_ADDRESS, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_DNS_SECONDARY_PORT, portOf(secondary), false);

    // The first proxy times out at its stale address: the second registers.
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << second.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);

    // Its refresh is refused, the first proxy is still unreachable: the line is
    // reported lost and the next name server is taken.
    ASSERT_TRUE(states.waitFor(1, std::chrono::seconds(30))) << second.diagnostics();
    EXPECT_EQ(states.events()[0].GetState(), 1);
    EXPECT_EQ(states.events()[0].GetPreviousState(), 3);
    EXPECT_EQ(session()->GetRegistrationState(), 1);
    EXPECT_EQ(secondary.questions("sip.lumadesk.test", LoopbackDnsServer::TypeA), 0);
    EXPECT_EQ(second.wait(10000), 0) << second.diagnostics();

    // The auto-reconnect asks again: through the second server the first proxy registers.
    ASSERT_TRUE(session()->Reconnect().isSuccess());
    ASSERT_TRUE(states.waitFor(2, std::chrono::seconds(30))) << first.diagnostics();
    EXPECT_EQ(states.events()[1].GetState(), 3);
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    EXPECT_GE(secondary.questions("sip.lumadesk.test", LoopbackDnsServer::TypeA), 1);

    timers.restore();
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(first.wait(10000), 0) << first.diagnostics();
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
}

// A sign-out while a proxy's name waits on a silent name server ends at once (not
// when the lookup gives up, ten seconds on): the sign-in's own lookup on the
// sequence's thread, or the reconnect task's lookup of the next proxy after the
// first one refused. The next sign-in, with a name server that answers, looks the
// name up again and registers.
TEST_F(SessionManagerTest, SignOutDuringAProxysNameLookupEndsAtOnceAndTheNextSignInRegisters)
{
    const struct
    {
        const char *name;
        bool firstProxyRefuses;
    } cases[] = {
        {"the sign-in's lookup", false},
        {"the next proxy's lookup", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
        ASSERT_TRUE(registrar.startServer());
        SippPeer unavailable(SessionScenarios::refusing(503, "Service Unavailable"));
        if (c.firstProxyRefuses) {
            ASSERT_TRUE(unavailable.startServer());
        }
        SilentNameServer silent;
        ASSERT_NE(silent.port(), 0);
        LoopbackDnsServer names;
        names.addAnswer(LoopbackDnsServer::a("sip.lumadesk.test", "127.0.0.1"));
        ASSERT_TRUE(names.start());
        if (c.firstProxyRefuses)
            make("DI-DI", {{"127.0.0.1", unavailable.port()}, {"sip.lumadesk.test", registrar.port()}});
        else
            make("DI-DI", {{"sip.lumadesk.test", registrar.port()}});
        ConfigurationManager *configuration = fixture->configuration();
        configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
        configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), false);
        configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, silent.port(), false);

        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
        for (int i = 0; i < 1000 && !silent.asked(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(silent.asked()) << "the sign-in never asked the name server";
        ASSERT_EQ(fixture->communicator->GetState().state, Communicator::COMMUNICATOR_STARTING);

        const auto signOut = std::chrono::steady_clock::now();
        ASSERT_TRUE(fixture->communicator->StopRegistration());
        const Communicator::State ended = settle().state;
        const auto tookMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signOut).count();
        std::printf("[ measure  ] %s: the sign-out ended %lld ms after it was asked for\n", c.name,
            static_cast<long long>(tookMs));
        EXPECT_EQ(ended, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_LT(tookMs, 1500);
        EXPECT_EQ(session()->GetServiceState() & 0xFF, 1);
        if (c.firstProxyRefuses) {
            EXPECT_EQ(unavailable.wait(10000), 0) << unavailable.diagnostics();
        }

        configuration->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(u"sip.lumadesk.test"), false);
        configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, registrar.port(), false);
        configuration->UnsetValue(CM_PROP_SIP_CONFIG_ALTROUTE, false);
        configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, portOf(names), false);
        signInAndOut(u"alice", u"secret", registrar);
        EXPECT_GE(names.questions("sip.lumadesk.test", LoopbackDnsServer::TypeA), 1);
        fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }
}

namespace {

// The form login's answer for "KS-ES" with its first route at the registrar's port.
LoopbackHttpServer::Response ksEsAccepted(int registrarPort)
{
    return reply(200,
        "<KComProfileResponse><Connection><UserAgent><impuValue>sip:+34910000001@lumadesk.test</impuValue>"
        "<impiValue>34910000001@lumadesk.test</impiValue></UserAgent><SIP><SBG1>127.0.0.1:"
            + QByteArray::number(registrarPort)
            + "</SBG1><SBG2>127.0.0.1:9</SBG2></SIP></Connection><Media><Voice><Codec>PCMA</Codec></Voice>"
              "</Media></KComProfileResponse>");
}

} // namespace

TEST_F(SessionManagerTest, KsEsSignsInAgainAfterAFailedFormLogin)
{
    const struct
    {
        const char *name;
        LoopbackHttpServer::Response firstAnswer;
        int failedService;
    } cases[] = {
        {"refused", reply(403, "forbidden"), kLoginServiceId},
        {"unavailable", reply(503, "busy"), kLoginServiceId},
        {"unusable", reply(200, "not a profile"), kLoginServiceId},
        // Taken, but with no route to register through: the sequence stops the
        // login service from inside the answer's own completion.
        {"without routes", reply(200, "<KComProfileResponse/>"), kSessionServiceId},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SippPeer registrar(SessionScenarios::registrar("34910000001@lumadesk.test", "pw"));
        ASSERT_TRUE(registrar.startServer());
        std::atomic<int> requests {0};
        const int port = registrar.port();
        LoopbackHttpServer platform(
            [&](const LoopbackHttpServer::Request &) { return requests++ == 0 ? c.firstAnswer : ksEsAccepted(port); });
        ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
        make("KS-ES", {}, platform.url("/kcom", "localhost"));

        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"34910000001"), CLString(u"pw")));
        Communicator::StateRecord record = settle();
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(record.failedServiceId, c.failedService);
        EXPECT_NE(record.errorCode, 0);

        // The same Communicator, as the sign-in form keeps it, signs in at the next try.
        ASSERT_NO_FATAL_FAILURE(signInAndOut(u"34910000001", u"pw", registrar));
        EXPECT_EQ(requests, 2);
        fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }
}

namespace {

// Stands in for the GUI bridge: posted events are dispatched, in order, on a thread of its own.
class PosterThread : public EventListener
{
public:
    explicit PosterThread(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
        , m_thread([this] { run(); })
    {
        m_dispatcher->SetPostHandler(this);
    }
    ~PosterThread() override { stop(); }
    // Later posts are dispatched on the posting thread again.
    void stop()
    {
        m_dispatcher->SetPostHandler(nullptr);
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_stopping = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_queue.emplace_back(event);
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        for (;;) {
            m_changed.wait(locker, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const CommunicatorEvent next = m_queue.front();
            m_queue.pop_front();
            locker.unlock();
            m_dispatcher->Dispatch(next);
            locker.lock();
        }
    }

    EventDispatcher *m_dispatcher;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CommunicatorEvent> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

// Holds the thread that logs the first line starting with a text until the test lets go.
class HoldingLog : public LogCapture
{
public:
    // Joins the Logger once built: the stack's threads may log meanwhile.
    explicit HoldingLog(const QString &start)
        : LogCapture(Deferred)
        , m_start(start)
    {
        startCapturing();
    }
    // The poster thread may still log while this ends.
    ~HoldingLog() override { stopCapturing(); }
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        LogCapture::debug(tag, operation, message);
        if (!message.toQString().startsWith(m_start))
            return;
        std::unique_lock<std::mutex> locker(m_lock);
        if (m_entered)
            return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(locker, std::chrono::seconds(20), [this] { return m_released; });
        m_left = true;
        m_changed.notify_all();
    }
    void info(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        LogCapture::info(tag, operation, message);
        std::lock_guard<std::mutex> locker(m_lock);
        m_changed.notify_all();
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::seconds(15), [this] { return m_entered; });
    }
    // Waits (bounded) for an information line of that operation.
    bool waitForOperation(const QString &operation)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(
            locker, std::chrono::seconds(15), [&] { return mentions(QStringLiteral("| ") + operation + " |"); });
    }
    // Lets the held thread go and waits until it has left.
    bool release()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        m_released = true;
        m_changed.notify_all();
        return m_changed.wait_for(locker, std::chrono::seconds(15), [this] { return m_left; });
    }

private:
    const QString m_start;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_left = false;
};

} // namespace

TEST_F(SessionManagerTest, SignOutWhileTheLoginAnswerIsReadLeavesTheLoginServiceSignedOut)
{
    LoopbackHttpServer platform([](const LoopbackHttpServer::Request &) { return ksPtAccepted(); });
    // The second sign-in registers.
    SippPeer registrar(SessionScenarios::registrar("351210000001@lumadesk.test", "sip-pw"));
    ASSERT_NO_FATAL_FAILURE(makeKsPt(platform, registrar));
    PosterThread poster(fixture->communicator->GetEventDispatcher());
    Communicator::StateRecord record;
    {
        // The answer names the SIP identity in the log while it is read: hold it there.
        HoldingLog holding(QStringLiteral("SIP Identity is"));
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
        ASSERT_TRUE(holding.waitEntered());
        ASSERT_TRUE(fixture->communicator->StopRegistration());
        // Time for the stop sequence to reach the login service while the answer is still read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(holding.release());
        record = settle();
    }
    EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(fixture->login()->GetServiceState(), 1);
    EXPECT_EQ(fixture->login()->GetAccountInfo(), nullptr);
    EXPECT_TRUE(fixture->login()->GetSipPassword().isEmpty());
    EXPECT_EQ(SipCoordinator::GetDigestResponseCalculator(), nullptr);

    ASSERT_NO_FATAL_FAILURE(signInAndOut(u"alice", u"web-pw", registrar));
    poster.stop();
}

TEST_F(SessionManagerTest, SignOutAfterARefusedRegistrationEnds)
{
    LoopbackHttpServer::Response stalled;
    stalled.noAnswer = true;
    std::atomic<int> requests {0};
    LoopbackHttpServer platform(
        [&](const LoopbackHttpServer::Request &) { return requests++ == 0 ? ksPtAccepted() : stalled; });
    SippPeer registrar(SessionScenarios::refusing(403, "Forbidden"));
    ASSERT_NO_FATAL_FAILURE(makeKsPt(platform, registrar));
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
    Communicator::StateRecord record = settle();
    ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << registrar.diagnostics();
    EXPECT_EQ(record.failedServiceId, kSessionServiceId);
    EXPECT_EQ(record.errorCode, -4);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();

    // The next sign-in is cancelled while the login platform answers: the stop
    // sequence stops the session service left from the refused registration.
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
    for (int i = 0; i < 500 && requests < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(requests, 2);
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    record = settle();
    EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << "session state " << session()->GetServiceState();
    EXPECT_EQ(session()->GetServiceState() & 0xFF, 1);
    EXPECT_EQ(session()->GetRegistrationState(), 1);
}

namespace {

// Once armed, holds the first web answer dispatched (a cancelled request
// reports on the thread that cancels it), before the login service hears of
// it, while whileHeld runs.
class HeldAnswer : public EventListener
{
public:
    HeldAnswer(EventDispatcher *dispatcher, std::function<void()> whileHeld)
        : m_dispatcher(dispatcher)
        , m_whileHeld(std::move(whileHeld))
    {
        m_dispatcher->Subscribe(this, HTTPResponseEvent::Type);
    }
    ~HeldAnswer() override { m_dispatcher->Unsubscribe(this, HTTPResponseEvent::Type); }
    void OnEvent(const CommunicatorEvent &) override
    {
        if (!armed.exchange(false))
            return;
        m_whileHeld();
        held = true;
    }

    std::atomic<bool> armed {false};
    std::atomic<bool> held {false};

private:
    EventDispatcher *m_dispatcher;
    std::function<void()> m_whileHeld;
};

} // namespace

TEST_F(SessionManagerTest, SignOutDuringTheSignInAfterARefusedOneStopsEveryServiceWhicheverEndComesFirst)
{
    // The sign-out comes while the login service's Start runs, its request sent.
    const struct
    {
        const char *name;
        bool abortSeenFirst; // else the cancelled request's failure comes as the login's result
    } cases[] = {
        {"the abort is seen first", true},
        {"the cancelled request fails the login", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Response stalled;
        stalled.noAnswer = true;
        std::atomic<int> requests {0};
        LoopbackHttpServer platform(
            [&](const LoopbackHttpServer::Request &) { return ++requests == 2 ? stalled : ksPtAccepted(); });
        SippPeer refusing(SessionScenarios::refusing(403, "Forbidden"));
        SippPeer registrar(SessionScenarios::registrar("351210000001@lumadesk.test", "sip-pw"));
        ASSERT_TRUE(registrar.startServer());
        ASSERT_NO_FATAL_FAILURE(makeKsPt(platform, refusing));
        Communicator *communicator = fixture->communicator.get();

        ASSERT_TRUE(communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
        Communicator::StateRecord record = settle();
        ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << refusing.diagnostics();
        EXPECT_EQ(record.failedServiceId, kSessionServiceId);
        EXPECT_EQ(record.errorCode, -4);
        EXPECT_EQ(refusing.wait(10000), 0) << refusing.diagnostics();
        // The refused service was stopped: no line, no reconnect left behind.
        EXPECT_EQ(session()->GetServiceState() & 0xFF, 1);

        EventCollector<ServiceResultEvent> results;
        communicator->GetEventDispatcher()->Subscribe(&results, ServiceResultEvent::Type);
        {
            HoldingLog holding(QStringLiteral("HTTP request sent to"));
            // Until the sequence, let go, has taken the abort and begins to stop services.
            HeldAnswer answer(communicator->GetEventDispatcher(), [&] {
                EXPECT_TRUE(holding.release());
                EXPECT_TRUE(holding.waitForOperation(QStringLiteral("CommunicatorImpl::OnServiceStopped")));
            });
            ASSERT_TRUE(communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
            ASSERT_TRUE(holding.waitEntered());
            for (int i = 0; i < 500 && requests < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(requests, 2);
            answer.armed = c.abortSeenFirst;
            ASSERT_TRUE(communicator->StopRegistration());
            if (c.abortSeenFirst) {
                EXPECT_TRUE(answer.held);
            } else {
                // The login service's failure came while its Start still runs.
                const std::vector<ServiceResultEvent> seen = results.events();
                const auto failure = std::find_if(seen.begin(), seen.end(), [](const ServiceResultEvent &event) {
                    return event.GetServiceId() == kLoginServiceId && event.IsAsync();
                });
                ASSERT_NE(failure, seen.end());
                EXPECT_FALSE(failure->GetResult().isSuccess());
                EXPECT_TRUE(holding.release());
            }
            record = settle();
        }
        communicator->GetEventDispatcher()->Unsubscribe(&results, ServiceResultEvent::Type);
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(communicator->GetResult(), makeStatusCode(SC_ABORTED));
        EXPECT_EQ(record.failedServiceId, kConnectivityServiceId);
        EXPECT_EQ(fixture->login()->GetServiceState(), 1);
        EXPECT_EQ(fixture->login()->GetAccountInfo(), nullptr);
        EXPECT_EQ(session()->GetServiceState() & 0xFF, 1) << "session state " << session()->GetServiceState();
        EXPECT_EQ(session()->GetRegistrationState(), 1);

        // The next sign-in, through a registrar that accepts, registers.
        fixture->configuration()->SetIntValue(CM_PROP_SIP_CONFIG_PORT, registrar.port(), false);
        ASSERT_NO_FATAL_FAILURE(signInAndOut(u"alice", u"web-pw", registrar));
        EXPECT_EQ(requests, 3);
        fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
        fixture.reset();
    }
}

namespace {

// A name server that knows the first proxy's name only.
struct ProxyNames
{
    LoopbackDnsServer server;

    bool start(ConfigurationManager *configuration)
    {
        server.addAnswer(LoopbackDnsServer::a("sip.lumadesk.test", "127.0.0.1"));
        if (!server.start())
            return false;
        configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
        configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), false);
        configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, portOf(server), false);
        return true;
    }
};

} // namespace

TEST_F(SessionManagerTest, SignInEndsWhenTheNextProxyFailsBeforeAnyRegister)
{
    SippPeer unavailable(SessionScenarios::refusing(503, "Service Unavailable"));
    ASSERT_TRUE(unavailable.startServer());
    make("DI-DI", {{"sip.lumadesk.test", unavailable.port()}, {"gone.lumadesk.test", 5060}});
    ProxyNames names;
    ASSERT_TRUE(names.start(fixture->configuration()));
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    const Communicator::StateRecord record = settle();
    EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << unavailable.diagnostics();
    EXPECT_EQ(record.failedServiceId, kSessionServiceId);
    EXPECT_EQ(record.errorCode, -8) << record.failedServiceState;
    EXPECT_EQ(session()->GetRegistrationState(), 1);
    EXPECT_EQ(unavailable.wait(10000), 0) << unavailable.diagnostics();
    EXPECT_TRUE(states.events().empty());
}

TEST_F(SessionManagerTest, LostLineWhoseNextProxyFailsBeforeSendingReadsNotRegistered)
{
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"sip.lumadesk.test", registrar.port()}, {"gone.lumadesk.test", 5060}});
    ProxyNames names;
    ASSERT_TRUE(names.start(fixture->configuration()));
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();

    // The proxy goes out of service: the second proxy's name does not resolve.
    ConnectionStateRelay::Instance().OnConnectionState(1, 503, 0);
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.events()[0].GetState(), 1);
    EXPECT_EQ(session()->GetRegistrationState(), 1);

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(session()->GetRegistrationState(), 1);
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&states, SessionStateEvent::Type);
    fixture.reset();
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(SessionManagerTest, SignInAfterARefusedOneTakesTheChangedRoute)
{
    SippPeer refusing(SessionScenarios::refusing(403, "Forbidden"));
    ASSERT_TRUE(refusing.startServer());
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer());
    make("DI-DI", {{"127.0.0.1", refusing.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    Communicator::StateRecord record = settle();
    ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED) << refusing.diagnostics();
    EXPECT_EQ(record.errorCode, -4);
    EXPECT_EQ(refusing.wait(10000), 0) << refusing.diagnostics();

    fixture->configuration()->SetIntValue(CM_PROP_SIP_CONFIG_PORT, registrar.port(), false);
    ASSERT_NO_FATAL_FAILURE(signInAndOut(u"alice", u"secret", registrar));
}

// Sign-ins (through registrars that accept, refuse or are out of service,
// with or without a second proxy whose name does not resolve), sign-outs,
// lost lines and deletions in a random order, each seed its own order, over
// the real login, session and connectivity services: after any of them a
// sign-out ends, and a sign-in that the servers accept registers. One test case
// per seed, so that each runs on its own and in parallel with the others.
class SessionManagerRandomTest : public SessionManagerTest, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P(SessionManagerRandomTest, RandomSignInsSignOutsAndDeletionsEndInAUsableState)
{
    enum Answer { Accepted, Refused, Unavailable, Slow, AnswerCount };
    std::atomic<int> answer {Accepted};
    LoopbackHttpServer platform([&](const LoopbackHttpServer::Request &) {
        switch (answer.load()) {
        case Refused:
            return reply(200, loginAnswer("101", ""));
        case Unavailable:
            return reply(503, "busy");
        case Slow:
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ksPtAccepted();
        default:
            return ksPtAccepted();
        }
    });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
    SippPeer accepting(SessionScenarios::lenientRegistrar());
    SippPeer refusing(SessionScenarios::refusing(403, "Forbidden", true));
    SippPeer unavailable(SessionScenarios::refusing(503, "Service Unavailable", true));
    for (SippPeer *registrar : {&accepting, &refusing, &unavailable})
        ASSERT_TRUE(registrar->startServer(100000, 600));
    const int firstPorts[] = {accepting.port(), refusing.port(), unavailable.port()};
    std::unique_ptr<ProxyNames> names;
    auto remake = [&] {
        remakeKsPt({{"sip.lumadesk.test", accepting.port()}}, platform.url("/ws", "localhost"));
        names = std::make_unique<ProxyNames>();
        return names->start(fixture->configuration());
    };
    // The proxies the next sign-in meets.
    auto route = [&](int first, int second) {
        ConfigurationManager *configuration = fixture->configuration();
        configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, firstPorts[first], false);
        if (second == 0) {
            configuration->UnsetValue(CM_PROP_SIP_CONFIG_ALTROUTE, false);
            return;
        }
        configuration->SetStringValue(
            CM_PROP_SIP_CONFIG_ALTROUTE, CLString(second == 1 ? u"sip.lumadesk.test" : u"gone.lumadesk.test"), false);
        configuration->SetIntValue(CM_PROP_SIP_CONFIG_ALTPORT, accepting.port(), false);
    };
    enum Step { SignIn, SignOut, Settle, LoseLine, Delete, StepCount };
    const auto began = std::chrono::steady_clock::now();
    const HangWatch watch(std::chrono::seconds(90), "seed " + std::to_string(GetParam()));
    {
        const unsigned seed = GetParam();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        ASSERT_TRUE(remake());
        std::string steps;
        for (int i = 0; i < 12; ++i) {
            const int step = pick(StepCount);
            steps += std::to_string(step);
            // Printed as it starts: a run that ctest stops for its time shows where it was.
            const auto elapsed = std::chrono::steady_clock::now() - began;
            std::fprintf(stderr, "step %d: %d at %lld ms\n", i, step,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
            switch (step) {
            case SignIn:
                answer = pick(AnswerCount);
                route(pick(3), pick(3));
                fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw"));
                break;
            case SignOut:
                fixture->communicator->StopRegistration();
                break;
            case Settle: {
                const Communicator::StateRecord settled = settle();
                EXPECT_TRUE(settled.state == Communicator::COMMUNICATOR_STARTED
                    || settled.state == Communicator::COMMUNICATOR_STOPPED)
                    << "still in state " << settled.state << " after 30 s, steps " << steps;
                break;
            }
            case LoseLine:
                ConnectionStateRelay::Instance().OnConnectionState(1, pick(2) ? 503 : 408, 0);
                break;
            case Delete:
                ASSERT_TRUE(remake());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(300)));
        }
        SCOPED_TRACE("steps " + steps);
        // A sign-out ends whatever was under way.
        fixture->communicator->StopRegistration();
        Communicator::StateRecord record = settle();
        ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        // Signed out, or left failed by a sign-in that failed on it.
        EXPECT_NE(fixture->login()->GetServiceState(), 6);
        EXPECT_EQ(fixture->login()->GetAccountInfo(), nullptr);
        EXPECT_NE(session()->GetRegistrationState(), 2);
        EXPECT_NE(session()->GetRegistrationState(), 3);

        // The next sign-in that the servers accept registers.
        answer = Accepted;
        route(0, 0);
        ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
        record = settle();
        ASSERT_EQ(record.state, Communicator::COMMUNICATOR_STARTED)
            << "failed service " << record.failedServiceId << " in state " << record.failedServiceState << ", error "
            << record.errorCode;
        EXPECT_EQ(session()->GetRegistrationState(), 3);
        ASSERT_TRUE(fixture->communicator->StopRegistration());
        EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(session()->GetRegistrationState(), 1);
    }
    // Bounded: every wait above is.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(90));
}

// Sign-ins whose digests the login platform computes (the account has no SIP
// password) at a registrar that challenges every REGISTER, each ended after a
// random time by a sign-out or, in about half the rounds, by deleting the
// program without one, while the stack's thread may be waiting for a digest.
TEST_P(SessionManagerRandomTest, WebServiceDigestSignInsEndedBySignOutOrDeletion)
{
    std::atomic<unsigned> digests {0};
    LoopbackHttpServer platform([&](const LoopbackHttpServer::Request &request) {
        if (request.body.find("<GetDigestPassword ") == std::string::npos)
            return reply(
                200, loginAnswer("0", "<LoginPCClientTO><SIPIdentity>351210000001</SIPIdentity></LoginPCClientTO>"));
        // Up to 250 ms: a deletion often comes while the stack waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(digests++ * 97 % 250));
        return reply(200, loginAnswer("0", "<Response>6629fae49393a05397450978507c4ef1</Response>"));
    });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
    SippPeer registrar(SessionScenarios::lenientRegistrar(true));
    ASSERT_TRUE(registrar.startServer(100000, 600));
    auto remake = [&] { remakeKsPt({{"127.0.0.1", registrar.port()}}, platform.url("/ws", "localhost")); };
    const HangWatch watch(std::chrono::seconds(90), "seed " + std::to_string(GetParam()));
    std::mt19937 random(GetParam());
    ASSERT_NO_FATAL_FAILURE(remake());
    std::string ends;
    for (int round = 0; round < 8; ++round) {
        const unsigned asked = digests;
        fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw"));
        // Until the stack asks for a digest (bounded: a refused sign-in never does), then a while.
        for (int i = 0; i < 500 && digests == asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
        if (random() % 2) {
            ends += 'd';
            ASSERT_NO_FATAL_FAILURE(remake());
            continue;
        }
        ends += 's';
        fixture->communicator->StopRegistration();
        EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED) << "ends " << ends;
    }
    std::fprintf(stderr, "ends %s, %u digests asked\n", ends.c_str(), digests.load());

    // The next sign-in registers with a digest of the platform.
    const unsigned before = digests;
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"web-pw")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    EXPECT_GT(digests, before);
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SessionManagerRandomTest, ::testing::Values(7u, 1u, 26u, 1234u, 90210u));

// Over TCP the REGISTER names the line's instance: a UUID made for the user at the
// first sign-in and kept, so that it is the same after a restart and differs between
// users (and between machines cloned from one image, which the stack's own host-name
// hash does not tell apart).
TEST_F(SessionManagerTest, RegisterOverTcpCarriesTheUsersOwnInstanceKeptAcrossRestarts)
{
    const auto signedInInstance = [&](const std::string &user) {
        SippPeer registrar(SessionScenarios::registrar(user + "@lumadesk.test", "secret"));
        EXPECT_TRUE(registrar.startServer(1, 30, true));
        // A new Communicator each time over the same data folders: a restart.
        fixture.reset();
        make("DI-DI", {{"127.0.0.1", registrar.port()}}, std::string(), true);
        fixture->configuration()->SetBoolValue(CM_PROP_SIP_CONFIG_USE_TCP, true, false);
        const std::u16string login = QString::fromStdString(user + "@lumadesk.test").toStdU16String();
        signInAndOut(login.c_str(), u"secret", registrar);
        const std::string messages = registrar.messages();
        static const std::regex kInstance("\\+sip\\.instance=\"<urn:uuid:([0-9a-f-]{36})>\"");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(messages, match, kInstance)) << messages;
        return match.size() > 1 ? match[1].str() : std::string();
    };
    const std::string alice = signedInInstance("alice");
    ASSERT_FALSE(alice.empty());
    EXPECT_NE(alice.substr(0, 24), "00000000-0000-0000-0000-") << "the stack's host-name hash";
    EXPECT_EQ(signedInInstance("alice"), alice);
    const std::string bob = signedInInstance("bob");
    EXPECT_FALSE(bob.empty());
    EXPECT_NE(bob, alice);
    EXPECT_EQ(signedInInstance("alice"), alice);
}

// Over TLS, a proxy that the configured name servers resolve keeps its host name for
// the name sent and the certificate checked; the line connects to the address.
TEST_F(SessionManagerTest, TlsProxyResolvedByTheNameServersKeepsItsNameForTheCertificate)
{
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    ASSERT_TRUE(registrar.startServer(1, 30, true));
    const TestCertificateAuthority::Issued named = authority.issue("sip.lumadesk.test", {"sip.lumadesk.test"});
    TlsRelay proxy({named.certificatePem, named.keyPem}, registrar.port());
    ASSERT_TRUE(proxy.start());
    LoopbackDnsServer names;
    names.addAnswer(LoopbackDnsServer::a("sip.lumadesk.test", "127.0.0.1"));
    ASSERT_TRUE(names.start());
    make("DI-DI", {{"sip.lumadesk.test", proxy.port()}});
    ConfigurationManager *configuration = fixture->configuration();
    configuration->SetBoolValue(CM_PROP_SIP_CONFIG_USE_TLS, true, false);
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 2, false);
    configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_DNS_PRIMARY_PORT, portOf(names), false);
    const std::u16string ca = caFile.toStdU16String();
    ASSERT_EQ(zorv_set_tls_ca_file(ca.c_str()), ZORV_SUCCESS);

    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_GE(names.questions("sip.lumadesk.test", LoopbackDnsServer::TypeA), 1);
    ASSERT_FALSE(proxy.serverNames().empty());
    EXPECT_EQ(proxy.serverNames()[0], "sip.lumadesk.test");

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    zorv_set_tls_ca_file(nullptr);
    zorv_set_proxy_address(nullptr);
}

namespace {

// The reconnect attempts that have ended so far.
int endedAttempts(const LogCapture &log)
{
    return log.lines().filter(QStringLiteral("Reconnect attempt returned")).size();
}

bool waitForEndedAttempts(const LogCapture &log, int count)
{
    for (int i = 0; i < 400 && endedAttempts(log) < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return endedAttempts(log) >= count;
}

} // namespace

// A line lost as an adapter loss takes it, then two reconnect requests that
// cross (the reconnect page's retry and the network watcher's "online") while
// the first one's REGISTER waits for its answer: the line registers once, the
// window hears nothing until that answer, and the sign-out leaves no contact.
TEST_F(SessionManagerTest, ReconnectRequestsThatCrossWhileARegisterIsPendingRegisterOnce)
{
    HeldRegistrar registrar;
    ASSERT_TRUE(registrar.start());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    ASSERT_TRUE(registrar.waitForContacts(1, 10000));

    // The stack lets the line go; the service reads it lost.
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(states.waitFor(1));
    ASSERT_TRUE(registrar.waitForContacts(0, 10000));

    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    registrar.hold();
    std::thread retry([&] { EXPECT_TRUE(session()->Reconnect().isSuccess()); });
    std::thread online([&] { EXPECT_TRUE(session()->Reconnect().isSuccess()); });
    retry.join();
    online.join();
    // Whether the second request found the first attempt queued, running or
    // ended, it makes one more attempt, which finds the REGISTER pending.
    ASSERT_TRUE(registrar.waitForHeld(1, 10000)) << registrar.diagnostics();
    ASSERT_TRUE(waitForEndedAttempts(log, 2));
    ASSERT_EQ(states.events().size(), 1u) << "nothing reported while the REGISTER waits";

    registrar.release();
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.events()[1].GetState(), 3);
    EXPECT_EQ(session()->GetRegistrationState(), 3);
    EXPECT_EQ(registrar.registrations(), 2) << registrar.diagnostics();

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_TRUE(registrar.waitForContacts(0, 10000)) << "a second registration outlived the sign-out\n"
                                                     << registrar.diagnostics();
    EXPECT_EQ(registrar.registrations(), 2) << registrar.diagnostics();
}

// A reconnect asked for just before a sign-out, and one asked for (a retry the
// reconnect page armed before it) while the next sign-in's REGISTER waits for
// its answer: neither registers beside that sign-in, whose sign-out then
// leaves no contact behind.
TEST_F(SessionManagerTest, ReconnectsAroundASignOutDoNotRegisterBesideTheNextSignIn)
{
    HeldRegistrar registrar;
    ASSERT_TRUE(registrar.start());
    make("DI-DI", {{"127.0.0.1", registrar.port()}});
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();

    LogCapture log(LoggerInterface::LEVEL_DEBUG);
    EXPECT_TRUE(session()->Reconnect().isSuccess());
    ASSERT_TRUE(fixture->communicator->StopRegistration());
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    ASSERT_TRUE(registrar.waitForContacts(0, 10000)) << registrar.diagnostics();
    // Stop waited for a running attempt and dropped a queued one: no more end.
    const int ended = endedAttempts(log);

    registrar.hold();
    ASSERT_TRUE(fixture->communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    ASSERT_TRUE(registrar.waitForHeld(1, 10000)) << registrar.diagnostics();
    EXPECT_TRUE(session()->Reconnect().isSuccess());
    ASSERT_TRUE(waitForEndedAttempts(log, ended + 1));
    registrar.release();
    ASSERT_EQ(settle().state, Communicator::COMMUNICATOR_STARTED) << registrar.diagnostics();
    EXPECT_EQ(session()->GetRegistrationState(), 3);

    ASSERT_TRUE(fixture->communicator->StopRegistration());
    EXPECT_EQ(settle().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_TRUE(registrar.waitForContacts(0, 10000)) << "a second registration outlived the sign-out\n"
                                                     << registrar.diagnostics();
    EXPECT_EQ(registrar.registrations(), 2) << registrar.diagnostics();
    EXPECT_TRUE(states.events().empty());
}
