/*
 * Drives the login service through a running communicator, mostly against loopback HTTPS servers
 * that play the operator's platform. A test starts its server if it needs one, calls make() to
 * write the operators' configuration and bring up a fixture pointed at it, then sets credentials
 * and calls Start. A sign-in that needs the network returns pending, and its outcome arrives later
 * as an event in the shared recorder, so the tests wait on the recorder before they look at the
 * service. After sign-in, some tests ask for SIP digests, directly or through a registrar, to
 * check how these requests are answered, cut short or timed out. Lock-guarded recorders and
 * counters carry what happens on other threads back to the test's thread.
 */
#include "LoginManager.h"
#include "AccountInfoImpl.h"
#include "ConfigurationProperties.h"
#include "ConnectivityManager.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "LoginManagerCategory.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"
#include "ZbrpCLStatusCategory.h"

#include "EventCollector.h"
#include "LogCapture.h"
#include "LoginPlatformAnswers.h"
#include "LoopbackHttpServer.h"
#include "OperatorsDocument.h"
#include "PjprojectTsanSuppressions.h"
#include "RegistrarScenario.h"
#include "ScopedEnvironment.h"
#include "SignInFixture.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "zorv_p.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <pjlib-util/md5.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

using namespace OperatorsDocument;
using namespace LoginPlatformAnswers;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

using ResultRecorder = EventCollector<ServiceResultEvent>;

CLString text(const std::string &value)
{
    // The bytes are taken as UTF-8.
    return CLString(QString::fromStdString(value));
}

// Gives the digest as 32 lower-case hex characters. The registrar test feeds one result into the
// next hash as text, so the letter case is part of the answer.
QByteArray md5Hex(const QByteArray &text)
{
    pj_md5_context context;
    pj_md5_init(&context);
    pj_md5_update(&context, reinterpret_cast<const pj_uint8_t *>(text.constData()), static_cast<unsigned>(text.size()));
    pj_uint8_t digest[16];
    pj_md5_final(&context, digest);
    // The length is passed explicitly because a digest may contain zero bytes, which would cut off
    // a plain C string.
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

// The text of one element of a request body.
QByteArray field(const std::string &body, const char *name)
{
    // Matches only a tag without attributes whose content has no child element, and takes the
    // first one: "uri" in "<uri>sip:x</uri>" gives "sip:x". A missing element gives an empty
    // result, and XML entities stay escaped, so callers need values without special characters.
    const QRegularExpression pattern(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
    return pattern.match(QString::fromStdString(body)).captured(1).toUtf8();
}

// A connection-state listener that keeps the states in order.
class ConnectionStates : public Connection::StateCallback
{
public:
    // Stores the state with its status under the lock, so a test waiting on its own thread sees
    // both or neither.
    void OnConnectionState(int state, int lastStatus, int) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_states.emplace_back(state, lastStatus);
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // The predicate is tested before sleeping, so states that came before the call count too.
        // The result is false when ten seconds pass without enough of them.
        return m_changed.wait_for(locker, std::chrono::seconds(10), [&] { return m_states.size() >= count; });
    }
    std::pair<int, int> first()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Throws when no state has come yet, so a successful waitFor(1) has to come first.
        return m_states.at(0);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, int>> m_states;
};

// Tells when the login service is gone (the connectivity service, made before
// it, is deleted right after it) and holds the deletion of each helper made on
// another thread than the fixture's until then, for a bounded time: a login
// service that let itself go while such a helper still had its request frees
// the session under that request.
struct DeletionOrder
{
    // False when the wait ran out first.
    bool holdUntilLoginServiceGone()
    {
        std::unique_lock<std::mutex> locker(lock);
        // Returns true at once if the service has already gone. The one-second limit keeps a
        // service that rightly waits for the helper from blocking for good: the two would
        // otherwise wait for each other.
        return changed.wait_for(locker, std::chrono::seconds(1), [&] { return loginServiceGone; });
    }
    void loginServiceIsGone()
    {
        std::lock_guard<std::mutex> locker(lock);
        // The flag is never cleared, so a helper deleted later passes straight through the wait
        // and is counted as outliving the service.
        loginServiceGone = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool loginServiceGone = false;
    // Atomic because the helpers' destructors change these counters without holding the lock,
    // possibly on another thread than the one that reads them.
    std::atomic<int> helpersHeld {0};
    std::atomic<int> helpersOutlivingTheService {0};
};

// Delays its own deletion to widen the moment in which a login service could go away too early.
// The expected course is that the wait times out, since the service is still there, and only
// helpersHeld goes up.
class HeldHelper : public HTTPHelper
{
public:
    HeldHelper(Communicator *communicator, DeletionOrder &order)
        : HTTPHelper(communicator)
        , m_order(order)
    { }
    // Before the helper lets go of its request.
    ~HeldHelper() override
    {
        // This body runs before the base class destructor, so the base helper is still whole
        // during the wait.
        ++m_order.helpersHeld;
        if (m_order.holdUntilLoginServiceGone())
            ++m_order.helpersOutlivingTheService;
    }

private:
    DeletionOrder &m_order;
};

// Reports its own deletion as the sign that the login service is gone, and hands out held helpers
// to threads other than the fixture's.
class WatchedConnectivity : public ConnectivityManager
{
public:
    WatchedConnectivity(ServiceManager *owner, DeletionOrder &order)
        : ConnectivityManager(owner)
        , m_order(order)
    { }
    ~WatchedConnectivity() override { m_order.loginServiceIsGone(); }

    HTTPHelper *CreateHTTPHelper(bool track) override
    {
        // Helpers made on the fixture's thread, such as the one for the sign-in that Start sends,
        // stay ordinary. Holding them as well would add waits and spoil the count of exactly one
        // held helper.
        if (std::this_thread::get_id() == m_fixtureThread)
            return ConnectivityManager::CreateHTTPHelper(track);
        // Built directly, so track has no effect on this path and the base class's creation method
        // does not see the helper.
        return new HeldHelper(GetCommunicator(), m_order);
    }

private:
    DeletionOrder &m_order;
    // Taken when the object is constructed: whichever thread creates the connectivity service
    // counts as the fixture's.
    const std::thread::id m_fixtureThread = std::this_thread::get_id();
};

// Replaces the connectivity service alone; other services come from the base fixture. The order is
// kept by reference and must outlive the fixture, because services still report to it while they
// are being deleted.
class WatchedSignInFixture : public SignInFixture
{
public:
    WatchedSignInFixture(std::vector<std::string> arguments, DeletionOrder &order)
        : SignInFixture(std::move(arguments))
        , m_order(order)
    { }
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        if (id != kConnectivityServiceId)
            return SignInFixture::CreateService(id, manager, result);
        *result = CLStatusCode();
        return new WatchedConnectivity(manager, m_order);
    }

private:
    DeletionOrder &m_order;
};

// Holds what the sign-in tests share. Members are destroyed in reverse order, so the fixture goes
// before the recorder that listens to it, and before the environment whose directory holds its
// files.
class LoginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(environment.isValid());
        ASSERT_TRUE(authority.isValid());
        caFile = dir.filePath("ca.pem");
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        // The certificate names "localhost", which is why the tests ask the server for URLs with
        // that host: the name has to match for the TLS connection to be accepted.
        issued = authority.issue("localhost", {"localhost"});
    }
    void TearDown() override
    {
        // The fixture may be null here, after a failed set-up or because a test reset it itself.
        // Such a test has to unsubscribe the recorder before its reset.
        if (fixture && fixture->communicator)
            fixture->communicator->GetEventDispatcher()->Unsubscribe(&recorder, ServiceResultEvent::Type);
        fixture.reset();
    }

    // Signs in under the profile with the login platform at url; with an
    // order, over a connectivity service that watches the deletions.
    void make(const char *opCo, const std::string &url = std::string(), DeletionOrder *order = nullptr)
    {
        const QByteArray formUrl = QByteArray::fromStdString(url);
        const QString path = dir.filePath("operators.cfg");
        // A failed assertion only leaves make(), not the test that called it. The same URL goes
        // into the operators' document for the form login and, further down, into the web service
        // property, so one call serves both kinds of profile.
        ASSERT_TRUE(write(path, signInOperators(formUrl)));
        std::vector<std::string> arguments {"-config", path.toStdString(), "-opCo", opCo};
        if (order)
            fixture = std::make_unique<WatchedSignInFixture>(std::move(arguments), *order);
        else
            fixture = std::make_unique<SignInFixture>(std::move(arguments));
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        // Possible only once Initialize has set up the communicator, and early enough, since no
        // sign-in has started yet.
        fixture->communicator->GetEventDispatcher()->Subscribe(&recorder, ServiceResultEvent::Type);
        ConfigurationManager *configuration = fixture->configuration();
        // Lets the client accept the certificates of the test's own authority. These values are
        // set after Initialize, on top of what the profile brought in, and before the first Start.
        configuration->SetStringValue(CM_PROP_NETWORK_CURL_CAINFO, CLString(caFile), false);
        configuration->SetStringValue(CM_PROP_CENTREX_WS_URL, text(url), false);
        configuration->SetStringValue(CM_PROP_CENTREX_OPCODE, CLString(u"PT01"), false);
    }

    LoginManager *login() const { return fixture->login(); }

    // A "KS-PT" sign-in without SIP password on a platform that then leaves every
    // digest request unanswered; the server serves until the test ends.
    void signInWithASilentDigestService(std::unique_ptr<LoopbackHttpServer> &server, DeletionOrder *order = nullptr)
    {
        // The server belongs to the caller so that it keeps running after this method returns. The
        // answer carries no SIPPassword, so digests have to be asked from the web service.
        server = std::make_unique<LoopbackHttpServer>([](const Request &request) {
            // The space after the name makes this match the opening tag with its attributes; other
            // bodies, such as the digest requests, fall through to the silent answer.
            if (request.body.find("<LoginPCClient ") != std::string::npos)
                return reply(
                    200, loginAnswer("0", "<LoginPCClientTO><SIPIdentity>alice</SIPIdentity></LoginPCClientTO>"));
            Response silent;
            silent.noAnswer = true;
            return silent;
        });
        ASSERT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));
        make("KS-PT", server->url("/ws", "localhost"), order);
        ASSERT_TRUE(login()->SetCredentials(CLString(u"alice"), CLString(u"pw")));
        EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
        // On return the sign-in is complete and the server has seen one request, so the tests take
        // a second one as the digest's. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, as a
        // fatal failure in here would not stop them.
        ASSERT_TRUE(recorder.waitFor(1));
    }

    // The digest of a fixed challenge, as the SIP stack's thread asks for it.
    bool askDigest(CLString &response)
    {
        // Blocks the calling thread until the request is answered, cut or given up. The values
        // after the user are nonce, nonce count, client nonce, qop, URI, realm and method.
        return login()->CalculateDigestResponse(response, CLString(u"alice"), CLString(u"n"), CLString(u"1"),
            CLString(u"c"), CLString(u"auth"), CLString(u"sip:x"), CLString(u"x"), CLString(u"REGISTER"));
    }

    SignInEnvironment environment;
    QTemporaryDir &dir = environment.dir;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    QString caFile;
    // Keeps its events for the whole test, across sign-ins and even across fixtures, so waits use
    // running totals instead of starting at one again.
    ResultRecorder recorder;
    std::unique_ptr<SignInFixture> fixture;
};

} // namespace

// The built-in test account is settled inside Start, with no server running. The login name
// matches in any letter case and other passwords succeed, but the exact lower-case "tavel" makes
// the sign-in fail.
TEST_F(LoginManagerTest, TestAccountSignsInWithoutNetworkAndItsFailurePasswordFails)
{
    make("KS-PT");
    const struct
    {
        const char16_t *login;
        const char16_t *password;
        int state;
        CLStatusCode result;
        int error;
    } cases[] = {
        {u"plink", u"anything", 6, CLStatusCode(), 0},
        {u"PLink", u"TAVEL", 6, CLStatusCode(), 0},
        {u"pLINK", u"tavel", (101 << 8) | 3, makeStatusCode(SC_UNKNOWN), -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.login).toStdString());
        ASSERT_TRUE(login()->SetCredentials(CLString(c.login), CLString(c.password)));
        EXPECT_EQ(login()->Start(), c.result);
        EXPECT_EQ(login()->GetServiceState(), c.state);
        // Starts from a value that no case expects, so a call that leaves it untouched is noticed.
        int error = 99;
        EXPECT_TRUE(login()->MapStateToError(login()->GetServiceState(), &error));
        EXPECT_EQ(error, c.error);
        // The identity is the lower-case "plink" however the login was typed, and is empty after
        // the failure.
        EXPECT_EQ(login()->GetSipIdentity().toQString(), c.state == 6 ? "plink" : "");
        EXPECT_EQ(login()->GetSipPassword().toQString(), c.state == 6 ? "plink" : "");
        EXPECT_EQ(login()->GetAccountInfo(), nullptr);
        // Stop has to succeed after a failed sign-in too, and brings the state back to 1 so that
        // the next case can start.
        EXPECT_TRUE(login()->Stop().isSuccess());
        EXPECT_EQ(login()->GetServiceState(), 1);
    }
    // The outcome was the return value of Start, so no result event may be sent as well.
    EXPECT_TRUE(recorder.events().empty());
}

// An empty password is refused by SetCredentials, and Start then reports -1 instead of pending.
// Once both values are there, this profile signs in within Start and asks no platform.
TEST_F(LoginManagerTest, RefusesMissingCredentialsAndASecondStart)
{
    make("DI-DI");
    EXPECT_FALSE(login()->SetCredentials(CLString(u"alice"), CLString()));
    EXPECT_EQ(login()->Start(), MakeLoginManagerStatus(-1));
    EXPECT_EQ(login()->Start().message(), "Invalid credentials (LOGIN_ERR_INVALID_CREDENTIALS)");

    // The SIP credentials of this profile are the user's own.
    ASSERT_TRUE(login()->SetCredentials(CLString(u"alice@example.net"), CLString(u"pw")));
    EXPECT_TRUE(login()->Start().isSuccess());
    EXPECT_EQ(login()->GetServiceState(), 6);
    EXPECT_EQ(login()->GetSipIdentity().toQString(), "alice@example.net");
    EXPECT_EQ(login()->GetSipPassword().toQString(), "pw");
    EXPECT_EQ(login()->GetLoginName().toQString(), "alice@example.net");
    EXPECT_EQ(login()->GetAccountInfo(), nullptr);
}

// Follows one web service sign-in from the escaped request to the stored account, and checks that
// Stop clears it again.
TEST_F(LoginManagerTest, SoapSignInOverHttpsKeepsTheAccount)
{
    LoopbackHttpServer server([](const Request &) {
        return reply(200,
            loginAnswer("0",
                "<LoginPCClientTO><SIPIdentity>351210000001@ims.example</SIPIdentity><SIPPassword>sip-pw</SIPPassword>"
                "<UserInfo><Name>Alice</Name></UserInfo>"
                "<UserTerminals><Terminal type=\"PC\">351210000001</Terminal></UserTerminals>"
                "<CorporateDirectory><Hostname>ldap.example</Hostname></CorporateDirectory></LoginPCClientTO>"));
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-PT", server.url("/ws", "localhost"));
    // This dial template is what adds the "anonymous" entry to the caller identities checked
    // below.
    fixture->configuration()->SetStringValue(CM_PROP_FAC_CLIR, CLString(u"*31#%s"), false);
    // Has to win over the "ldap.example" that the answer names.
    fixture->configuration()->SetStringValue(CM_PROP_CENTREX_LDAP_OVERRIDE_HOST, CLString(u"dir.local"), false);

    // The characters that XML reserves show whether the request escapes them: "p&w" must go out as
    // "p&amp;w", while GetLoginName still returns the name as it was typed.
    ASSERT_TRUE(login()->SetCredentials(CLString(u"a<&>\"lice"), CLString(u"p&w")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(recorder.waitFor(1));
    const ServiceResultEvent result = recorder.events().at(0);
    EXPECT_EQ(result.GetServiceId(), kLoginServiceId);
    EXPECT_TRUE(result.GetResult().isSuccess());
    EXPECT_EQ(result.GetServiceState(), 6);

    const auto requests = server.requests();
    // Exactly one request: the sign-in is neither repeated nor followed by another call.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-type"), "application/soap+xml; charset=utf-8");
    const std::string &body = requests[0].body;
    EXPECT_NE(body.find("<AuthHeader xmlns=\"http://"), std::string::npos) << body;
    EXPECT_NE(body.find("<Username>a&lt;&amp;&gt;&quot;lice</Username><Password>p&amp;w</Password>"), std::string::npos)
        << body;
    EXPECT_NE(body.find("<opCode>PT01</opCode><username>a&lt;&amp;&gt;&quot;lice</username>"), std::string::npos)
        << body;

    EXPECT_EQ(login()->GetSipIdentity().toQString(), "351210000001@ims.example");
    EXPECT_EQ(login()->GetLogin().toQString(), "351210000001@ims.example");
    EXPECT_EQ(login()->GetLoginName().toQString(), "a<&>\"lice");
    EXPECT_EQ(login()->GetSipPassword().toQString(), "sip-pw");
    // The answer brought a SIP password, so digests can be worked out locally and no calculator is
    // registered.
    EXPECT_EQ(SipCoordinator::GetDigestResponseCalculator(), nullptr);
    EXPECT_EQ(fixture->value(CM_PROP_USER_DISPLAY_NAME), "Alice");
    Orbiline::AccountInfo *account = login()->GetAccountInfo();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->directoryHost.toQString(), "dir.local");
    // The answer's single terminal and the anonymous entry make two, with the anonymous one last.
    ASSERT_EQ(account->clips.count(), 2);
    EXPECT_EQ(account->clips.get(1)->id.toQString(), "anonymous");
    EXPECT_EQ(account->clips.get(1)->dialTemplate.toQString(), "*31#%s");

    // A second Start is refused with the same status as missing credentials, and the Stop after it
    // still succeeds.
    EXPECT_EQ(login()->Start(), MakeLoginManagerStatus(-1));
    EXPECT_TRUE(login()->Stop().isSuccess());
    EXPECT_EQ(login()->GetAccountInfo(), nullptr);
    EXPECT_TRUE(login()->GetSipIdentity().isEmpty());
}

// Checks three groups of failure. An HTTP status other than 200 gives -3 and state 4, even with a
// SOAP fault in the body. A 200 with an unusable body gives platform status 1 and state 3. A
// platform code such as 101 is passed on as it is, also with state 3. The user's error is -7 in
// these cases.
TEST_F(LoginManagerTest, SoapSignInFailuresMapToTheirErrors)
{
    static const char kSoapFault[] = "<?xml version=\"1.0\"?><soap:Envelope "
                                     "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
                                     "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                                     "<soap:Text xml:lang=\"en\">down</soap:Text></soap:Reason></soap:Fault>"
                                     "</soap:Body></soap:Envelope>";
    // The handler runs on the server's side while the loop below changes the answer, so both take
    // this lock.
    std::mutex lock;
    Response next;
    LoopbackHttpServer server([&](const Request &) {
        std::lock_guard<std::mutex> locker(lock);
        return next;
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-PT", server.url("/ws", "localhost"));
    const struct
    {
        const char *name;
        Response answer;
        CLStatusCode result;
        int state;
        int error;
    } cases[] = {
        {"unauthorised", reply(401, "no"), MakeLoginManagerStatus(-3), 4, -7},
        {"unavailable", reply(503, ""), MakeLoginManagerStatus(-3), 4, -7},
        {"bad password", reply(200, loginAnswer("101", "")), Orbiline::MakeZbrpStatus(101), 3, -7},
        {"account locked", reply(200, loginAnswer("118", "")), Orbiline::MakeZbrpStatus(118), 3, -7},
        {"malformed", reply(200, "<soap:Envelope><soap:Body><Root>"), Orbiline::MakeZbrpStatus(1), 3, -7},
        {"soap fault", reply(500, kSoapFault), MakeLoginManagerStatus(-3), 4, -7},
        {"soap fault with 200", reply(200, kSoapFault), Orbiline::MakeZbrpStatus(1), 3, -7},
    };
    std::size_t seen = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> locker(lock);
            // Set before Start, so the request of this case cannot get the previous answer.
            next = c.answer;
        }
        ASSERT_TRUE(login()->SetCredentials(CLString(u"alice"), CLString(u"pw")));
        EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
        // The recorder keeps earlier events, so the third case waits for three in all, and the
        // last event is then its own.
        ASSERT_TRUE(recorder.waitFor(++seen));
        const ServiceResultEvent result = recorder.events().back();
        EXPECT_EQ(result.GetResult(), c.result);
        EXPECT_EQ(result.GetServiceState(), c.state);
        int error = 0;
        EXPECT_TRUE(login()->MapStateToError(result.GetServiceState(), &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(login()->GetAccountInfo(), nullptr);
        // Ends the failed attempt before the next case sets its credentials.
        login()->Stop();
    }
}

// The server takes the request and never answers, so the request is still open when Stop is
// called.
TEST_F(LoginManagerTest, StopCancelsTheRequestAndNoResultFollows)
{
    LoopbackHttpServer server(LoopbackHttpServer::silent());
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-PT", server.url("/ws", "localhost"));
    ASSERT_TRUE(login()->SetCredentials(CLString(u"alice"), CLString(u"pw")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    // Capturing starts after Start, so the count covers the messages of Stop and what follows.
    LogCapture log;
    EXPECT_TRUE(login()->Stop().isSuccess());
    EXPECT_EQ(log.count("INFO", "Aborting ongoing HTTP(S) request"), 1);
    // Here running out of time is the pass: no result may turn up within half a second of the
    // cancellation.
    EXPECT_FALSE(recorder.waitFor(1, std::chrono::milliseconds(500)));
}

// The form login reads its identities and routes from the profile answer. The answer brings no SIP
// password, so the login password is used for SIP as well.
TEST_F(LoginManagerTest, FormLoginTakesIdentitiesRoutesAndCodecs)
{
    // Atomic because the server's handler reads it while the test's thread switches it between the
    // two sign-ins.
    std::atomic<bool> singleRoute {false};
    LoopbackHttpServer server([&](const Request &) {
        return reply(200,
            "<KComProfileResponse><Connection><UserAgent><impuValue>sip:+34910000001@ims.es</impuValue>"
            "<impiValue>34910000001@ims.es</impiValue></UserAgent><SIP><SBG1>sbg1.es:5060</SBG1>"
                + QByteArray(singleRoute ? "" : "<SBG2>sbg2.es:5070</SBG2>")
                + "</SIP></Connection><Media><Voice><Codec>PCMA</Codec></Voice></Media></KComProfileResponse>");
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-ES", server.url("/kcom", "localhost"));
    // Shows up in the request below as "Transport=1".
    fixture->configuration()->SetBoolValue(CM_PROP_SIP_CONFIG_USE_TCP, true, false);
    ASSERT_TRUE(login()->SetCredentials(CLString(u"34910000001"), CLString(u"p&w d")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_TRUE(recorder.events().at(0).GetResult().isSuccess());
    EXPECT_EQ(login()->GetServiceState(), 6);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/kcom");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    // The password is percent-encoded: "p&w d" becomes "p%26w%20d", with the space as %20 and not
    // as a plus. An unescaped ampersand would end the Pwd field early.
    EXPECT_EQ(requests[0].body, "Login=34910000001&Pwd=p%26w%20d&VerId=2.0.1&ConnectType=0&Transport=1");

    // The public identity loses its "sip:" prefix, while the private one becomes the SIP identity
    // unchanged.
    EXPECT_EQ(login()->GetLogin().toQString(), "+34910000001@ims.es");
    EXPECT_EQ(login()->GetSipIdentity().toQString(), "34910000001@ims.es");
    EXPECT_EQ(login()->GetSipPassword().toQString(), "p&w d");
    // Each route is split at the colon: "sbg1.es:5060" gives the host "sbg1.es" and the port
    // "5060".
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE), "sbg1.es");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_PORT), "5060");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ALTROUTE), "sbg2.es");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ALTPORT), "5070");
    login()->Stop();

    // With a single route the profile's own routes stay.
    const int routeProperties[]
        = {CM_PROP_SIP_CONFIG_ROUTE, CM_PROP_SIP_CONFIG_PORT, CM_PROP_SIP_CONFIG_ALTROUTE, CM_PROP_SIP_CONFIG_ALTPORT};
    // Overwrites the values left by the first sign-in, so that anything written by the second one
    // would show.
    for (int id : routeProperties)
        fixture->configuration()->SetStringValue(id, CLString(u"kept"), false);
    singleRoute = true;
    ASSERT_TRUE(login()->SetCredentials(CLString(u"34910000001"), CLString(u"pw")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    // Two in all, as the event of the first sign-in is still in the recorder.
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(login()->GetServiceState(), 6);
    for (int id : routeProperties)
        EXPECT_EQ(fixture->value(id), "kept") << id;
    login()->Stop();
}

// The result of a sign-in is handled at once on the answer's thread, inside
// the report of the answered helper, where the sequence may sign out, or sign
// out and in again (over the web service or the form login): the answered
// helper goes there, and no helper is left once the service has stopped.
TEST_F(LoginManagerTest, TheResultMayStopOrRestartTheSignInInsideTheAnswersReport)
{
    LoopbackHttpServer server([](const Request &request) {
        // One server plays both platforms and tells them apart by path: "/kcom" is the form login,
        // and other paths are the web service.
        if (request.target == "/kcom")
            return reply(200,
                "<KComProfileResponse><Connection><UserAgent><impuValue>sip:+34910000001@ims.es</impuValue>"
                "<impiValue>34910000001@ims.es</impiValue></UserAgent><SIP><SBG1>sbg1.es:5060</SBG1></SIP>"
                "</Connection></KComProfileResponse>");
        return reply(200,
            loginAnswer("0",
                "<LoginPCClientTO><SIPIdentity>alice</SIPIdentity><SIPPassword>pw</SIPPassword>"
                "</LoginPCClientTO>"));
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    for (const char *opCo : {"KS-PT", "KS-ES"}) {
        for (bool again : {false, true}) {
            SCOPED_TRACE(std::string(opCo) + (again ? ": signs in again" : ": signs out"));
            // From the second round on, the previous round's fixture is still alive and make() is
            // about to delete it, so the recorder has to leave its dispatcher first.
            if (fixture)
                fixture->communicator->GetEventDispatcher()->Unsubscribe(&recorder, ServiceResultEvent::Type);
            make(opCo, server.url(opCo == std::string("KS-ES") ? "/kcom" : "/ws", "localhost"));
            // The recorder carries events over from earlier rounds, so this round's results are
            // counted from here.
            const size_t before = recorder.events().size();
            class OnFirstResult : public EventListener
            {
            public:
                OnFirstResult(LoginManager *login, bool again)
                    : m_login(login)
                    , m_again(again)
                { }
                void OnEvent(const CommunicatorEvent &) override
                {
                    // Only the first result acts. When signing in again, the second result arrives
                    // here too, and acting on it would restart the sign-in without end.
                    if (m_seen.exchange(true))
                        return;
                    EXPECT_TRUE(m_login->Stop().isSuccess());
                    if (m_again) {
                        EXPECT_TRUE(m_login->SetCredentials(CLString(u"34910000001"), CLString(u"pw")));
                        EXPECT_EQ(m_login->Start(), makeStatusCode(SC_PENDING));
                    }
                    // Set last, so the waiting test goes on only after Stop, and Start where there
                    // is one, have returned inside the report.
                    m_handled.set_value();
                }
                std::future<void> handled() { return m_handled.get_future(); }

            private:
                LoginManager *m_login;
                bool m_again;
                std::atomic<bool> m_seen {false};
                std::promise<void> m_handled;
            } handler(login(), again);
            std::future<void> handled = handler.handled();
            EventDispatcher *dispatcher = fixture->communicator->GetEventDispatcher();
            dispatcher->Subscribe(&handler, ServiceResultEvent::Type);
            ASSERT_TRUE(login()->SetCredentials(CLString(u"34910000001"), CLString(u"pw")));
            EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
            ASSERT_EQ(handled.wait_for(std::chrono::seconds(15)), std::future_status::ready);
            // One result when only signing out, two when signing in again; the second comes from
            // the Start made in the handler.
            ASSERT_TRUE(recorder.waitFor(before + (again ? 2 : 1)));
            // The handler is a local of this round and must leave the dispatcher before it is
            // destroyed.
            dispatcher->Unsubscribe(&handler, ServiceResultEvent::Type);
            EXPECT_TRUE(recorder.events().back().GetResult().isSuccess());
            EXPECT_EQ(login()->GetServiceState(), again ? 6 : 1);
            auto *connectivity = fixture->communicator->GetService<ConnectivityManager>(kConnectivityServiceId);
            // The Stop inside the report let every helper go, the answered one too.
            if (!again) {
                // SC_NOT_FOUND means there was no request left to abort. It is checked before the
                // final Stop, which could otherwise hide a helper left over from the Stop in the
                // handler.
                EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
            }
            // After a plain sign-out this is a second Stop in a row, and it has to succeed as
            // well.
            EXPECT_TRUE(login()->Stop().isSuccess());
            EXPECT_EQ(connectivity->abortActiveRequests(), makeStatusCode(SC_NOT_FOUND));
        }
    }
}

// A platform that sends no SIP password is asked for each digest. Requests before sign-in or after
// Stop must fail without reaching the server.
TEST_F(LoginManagerTest, DigestComesFromTheWebServiceOnlyWhileSignedIn)
{
    std::mutex lock;
    int digestStatus = 200;
    LoopbackHttpServer server([&](const Request &request) {
        if (request.body.find("<LoginPCClient ") != std::string::npos)
            return reply(
                200, loginAnswer("0", "<LoginPCClientTO><SIPIdentity>351210000001</SIPIdentity></LoginPCClientTO>"));
        std::lock_guard<std::mutex> locker(lock);
        // The spaces around the value check that it is trimmed before it is handed on.
        return reply(digestStatus, loginAnswer("0", "<Response> 6629fae49393a05397450978507c4ef1 </Response>"));
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-PT", server.url("/ws", "localhost"));

    CLString response;
    auto calculate = [&](const char16_t *user) {
        // Cleared first, so a value from an earlier call cannot pass for a new answer.
        response = CLString();
        return login()->CalculateDigestResponse(response, CLString(user), CLString(u"n<1>"), CLString(u"00000001"),
            CLString(u"c1"), CLString(u"auth"), CLString(u"sip:ims.example"), CLString(u"ims.example"),
            CLString(u"REGISTER"));
    };
    EXPECT_FALSE(calculate(u"351210000001@ims.example"));
    EXPECT_TRUE(server.requests().empty());

    ASSERT_TRUE(login()->SetCredentials(CLString(u"alice"), CLString(u"pw")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(recorder.waitFor(1));
    // The answer had no SIPPassword, so the login service registered itself for the SIP stack to
    // ask.
    EXPECT_EQ(SipCoordinator::GetDigestResponseCalculator(), login());

    EXPECT_TRUE(calculate(u"351210000001@ims.example"));
    EXPECT_EQ(response.toQString(), "6629fae49393a05397450978507c4ef1");
    const std::string body = server.requests().back().body;
    // The header carries the SIP number and not the web login "alice".
    EXPECT_NE(body.find("<Username>351210000001</Username>"), std::string::npos) << body;
    EXPECT_NE(body.find("<GetDigestPassword xmlns=\"http://"), std::string::npos) << body;
    EXPECT_NE(body.find("<opCode>PT01</opCode><SIPIdentity>351210000001</SIPIdentity><realm>ims.example</realm>"
                        "<httpMethod>REGISTER</httpMethod><uri>sip:ims.example</uri><qop>auth</qop>"
                        "<nonce>n&lt;1&gt;</nonce><nc>00000001</nc><cnonce>c1</cnonce>"),
        std::string::npos)
        << body;

    EXPECT_TRUE(calculate(u"@ims.example"));
    // With nothing in front of the "@" there is no user part to keep, so the name goes out whole.
    EXPECT_NE(server.requests().back().body.find("<SIPIdentity>@ims.example</SIPIdentity>"), std::string::npos);

    {
        std::lock_guard<std::mutex> locker(lock);
        digestStatus = 500;
    }
    LogCapture log;
    EXPECT_FALSE(calculate(u"351210000001"));
    EXPECT_EQ(log.count("ERROR", "Failed to calculate challenge response (status code: 500)"), 1);

    login()->Stop();
    EXPECT_EQ(SipCoordinator::GetDigestResponseCalculator(), nullptr);
    // Comparing the count before and after shows that the refusal came from the client and not
    // from the platform.
    const std::size_t before = server.requests().size();
    EXPECT_FALSE(calculate(u"351210000001"));
    EXPECT_EQ(server.requests().size(), before);
}

// Lets a SIP registrar judge the digest: the server works it out from the request's own fields, so
// a field that is missing or swapped makes the registration fail.
TEST_F(LoginManagerTest, WebServiceDigestAnswersARealRegistrarChallenge)
{
    // The platform knows the SIP password (the registrar's "secret"); the client never does.
    LoopbackHttpServer server([](const Request &request) {
        if (request.body.find("<LoginPCClient ") != std::string::npos)
            return reply(200, loginAnswer("0", "<LoginPCClientTO><SIPIdentity>alice</SIPIdentity></LoginPCClientTO>"));
        // The first hash covers user, realm and password, the second method and URI. The answer
        // hashes both, as hex text, around the nonce, nonce count, client nonce and qop, as digest
        // authentication with qop requires.
        const QByteArray ha1
            = md5Hex(field(request.body, "SIPIdentity") + ":" + field(request.body, "realm") + ":secret");
        const QByteArray ha2 = md5Hex(field(request.body, "httpMethod") + ":" + field(request.body, "uri"));
        const QByteArray digest = md5Hex(ha1 + ":" + field(request.body, "nonce") + ":" + field(request.body, "nc")
            + ":" + field(request.body, "cnonce") + ":" + field(request.body, "qop") + ":" + ha2);
        return reply(200, loginAnswer("0", "<Response>" + digest + "</Response>"));
    });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    make("KS-PT", server.url("/ws", "localhost"));
    // Differs from the registrar's "secret", so a digest made from the login password would be
    // rejected.
    ASSERT_TRUE(login()->SetCredentials(CLString(u"alice"), CLString(u"web-password")));
    EXPECT_EQ(login()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_EQ(SipCoordinator::GetDigestResponseCalculator(), login());

    ConnectionStates connection;
    SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr);
    ASSERT_NE(coordinator, nullptr);
    // Set before registering, so the first state change cannot be missed.
    coordinator->SetConnectionStateCallback(&connection);
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    const std::string uri = "alice@127.0.0.1:" + std::to_string(registrar.port());
    // Widens the text character by character, which is correct because the address is plain ASCII.
    const std::u16string sipUri(uri.begin(), uri.end());
    ASSERT_EQ(zorv_register(u"alice", sipUri.c_str(), nullptr, u"lumadesk.test", u"", 0, 0, 0, u"PCMA", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_SUCCESS);
    ASSERT_TRUE(connection.waitFor(1)) << registrar.diagnostics();
    EXPECT_EQ(connection.first(), std::make_pair(int(DEVICE_CONNECTED), 200));
    // The last request the server received is the one for the digest.
    EXPECT_EQ(field(server.requests().back().body, "Username"), "alice");

    login()->Stop();
    // Tearing the stack down unregisters; the listener stays until the stack is gone.
    fixture.reset();
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    // Polls for at most five seconds (100 times 50 ms) until the stack has shut down, because the
    // connection listener is a local that the stack could still call.
    for (int i = 0; i < 100 && zorv_internal::state().initialized; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(LoginManagerTest, StopCutsADigestRequestTheWebServiceLeavesUnanswered)
{
    std::unique_ptr<LoopbackHttpServer> server;
    ASSERT_NO_FATAL_FAILURE(signInWithASilentDigestService(server));

    // The SIP stack's thread waits for the digest: a sign-out must not leave it waiting.
    std::atomic<bool> answered {true};
    std::atomic<bool> done {false};
    std::thread stack([&] {
        CLString response;
        answered = askDigest(response);
        done = true;
    });
    // Waits up to two seconds for the second request; the first was the sign-in. Stop then meets a
    // digest request that is already on its way.
    for (int i = 0; i < 200 && server->requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto stopped = std::chrono::steady_clock::now();
    login()->Stop();
    // Joining comes before the checks, so both flags hold their final values, and before the
    // thread's captured locals go away.
    stack.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(answered);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
}

// The stack's thread waits for the digest: a web service that takes the request and
// stays silent is given up after the digest's own bound, not the stall limit.
TEST_F(LoginManagerTest, ADigestTheWebServiceLeavesUnansweredIsGivenUpInBoundedTime)
{
    std::unique_ptr<LoopbackHttpServer> server;
    ASSERT_NO_FATAL_FAILURE(signInWithASilentDigestService(server));

    const auto started = std::chrono::steady_clock::now();
    CLString response;
    EXPECT_FALSE(askDigest(response));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the call really waited and did not fail at once, with 500 ms
    // allowed for timer differences. The upper bound leaves four seconds for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(LoginManager::kDigestTimeoutMs - 500));
    EXPECT_LT(waited, std::chrono::milliseconds(LoginManager::kDigestTimeoutMs + 4000));
    EXPECT_TRUE(response.isEmpty());
    login()->Stop();
}

// Deleting the program while the SIP stack's thread waits for a digest: the
// login service and its HTTP session outlive the digest's request.
TEST_F(LoginManagerTest, DeletionWithoutSignOutWaitsUntilADigestNoLongerUsesTheSession)
{
    // Has to outlive the fixture, which is a member of the test class; the reset in this body
    // makes sure the services are gone before this local is.
    DeletionOrder order;
    std::unique_ptr<LoopbackHttpServer> server;
    ASSERT_NO_FATAL_FAILURE(signInWithASilentDigestService(server, &order));

    std::atomic<bool> answered {true};
    std::thread stack([&] {
        CLString response;
        answered = askDigest(response);
    });
    for (int i = 0; i < 500 && server->requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without the digest request in flight, the deletion below would have nothing to wait for.
    EXPECT_EQ(server->requests().size(), 2u);
    fixture->communicator->GetEventDispatcher()->Unsubscribe(&recorder, ServiceResultEvent::Type);
    // There is no Stop before this, so the deletion itself has to cut the request and wait for the
    // digest call to let its helper go.
    fixture.reset();
    stack.join();
    EXPECT_FALSE(answered);
    // Only the digest's helper was made on the other thread; the sign-in's came from the fixture's
    // thread and is not counted.
    EXPECT_EQ(order.helpersHeld, 1);
    // Zero means the helper's one-second wait ran out with the login service still there. Had the
    // service gone first, the wait would have ended early and the count would be one.
    EXPECT_EQ(order.helpersOutlivingTheService, 0);
}
