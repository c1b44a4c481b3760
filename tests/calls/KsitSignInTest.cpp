// A "DI-DI" account of the shipped profile signed in through the Communicator:
// the operator's remote settings come from a loopback HTTPS server, the line
// registers at a sipp network and the call server is the scripted peer behind
// a TLS relay. Through CallsOperations the agent's queues show, a queued call
// is answered through the pickup code, a call is placed and hung up, and the
// sign-out ends the call server's session.

#include "ConfigurationProperties.h"
#include "KsitCallsService.h"

#include "../communicator/QueuedPoster.h"
#include "CallScenario.h"
#include "CallsSignInFixture.h"
#include "DidiLine.h"
#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "OcpPeer.h"
#include "SipCallTsanSuppressions.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"

#include <pjsua-lib/pjsua.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace callscenario;

namespace {

class KsitSignInTest : public CallsSignInTest
{
protected:
    void SetUp() override
    {
        CallsSignInTest::SetUp();
        // The call server's certificate chains to the test authority.
        QSslConfiguration trusting = originalTls;
        trusting.setCaCertificates(
            QSslCertificate::fromData(QByteArray::fromStdString(authority.certificatePem()), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(trusting);

        ASSERT_TRUE(peer.listen());
        peer.user = didiline::kAgent;
        peer.password = didiline::kAgentPassword;
        peer.queues = QStringList {didiline::kSalesQueue, didiline::kSupportQueue};
    }
    void TearDown() override
    {
        CallsSignInTest::TearDown();
        poster.reset();
        QSslConfiguration::setDefaultConfiguration(originalTls);
    }

    void make(const std::string &remoteSettingsUrl)
    {
        fixture = std::make_unique<CallsSignInFixture>(
            std::vector<std::string> {"-config", LUMADESK_OPERATORS_FILE, "-opCo", "DI-DI"});
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        // As the program's bridge does: the service sequence and the core's
        // events go on on this (the GUI) thread, where the call server's
        // session keeps its socket.
        poster = std::make_unique<QueuedPoster>(fixture->communicator->GetEventDispatcher());
        didiline::configure(fixture->communicator.get(), QString::fromStdString(remoteSettingsUrl), caFile);
    }
    bool signIn() { return CallsSignInTest::signIn(CLString(didiline::kLogin), CLString(didiline::kPassword)); }

    // The operator's servers on loopback: the call server behind a TLS relay,
    // the SIP network (every call answered in PCMA, the profile's first codec,
    // and ended by the program) and the remote settings that name both; then
    // the core that uses them.
    void startPeers()
    {
        callServer = std::make_unique<TlsRelay>(TlsRelay::Options {issued.certificatePem, issued.keyPem}, peer.port());
        ASSERT_TRUE(callServer->start());
        network
            = std::make_unique<SippPeer>(networkScenario(ksptline::networkFlow(answeringCallee("", Media {0, "8"}))));
        ASSERT_TRUE(network->startServer(100, 120));
        const QByteArray settings = didiline::remoteSettings("localhost", callServer->port(), true, network->port());
        operatorServer = std::make_unique<LoopbackHttpServer>(
            [settings](const LoopbackHttpServer::Request &) { return LoginPlatformAnswers::reply(200, settings); });
        ASSERT_TRUE(operatorServer->startTls(issued.certificatePem, issued.keyPem));
        make(operatorServer->url("/remote-settings/", "localhost"));
    }

    CallsOperations *calls() const { return fixture->communicator->GetCallsOperations(); }

    // The id of the first active call in that state; empty when none.
    QString activeCall(int state)
    {
        QList<ActiveCallInfo> active;
        calls()->GetActiveCalls(active);
        for (const ActiveCallInfo &call : active)
            if (call.GetCallState() == state)
                return call.GetId().toQString();
        return QString();
    }
    bool hangUpAll()
    {
        QList<ActiveCallInfo> active;
        calls()->GetActiveCalls(active);
        for (const ActiveCallInfo &call : active)
            calls()->HangUpCall(call.GetId());
        return RunEventsUntil(
            [&] {
                QList<ActiveCallInfo> left;
                return calls()->GetActiveCalls(left) == 0;
            },
            10000);
    }

    const QSslConfiguration originalTls = QSslConfiguration::defaultConfiguration();
    OcpPeer peer;
    std::unique_ptr<TlsRelay> callServer;
    std::unique_ptr<SippPeer> network;
    std::unique_ptr<LoopbackHttpServer> operatorServer;
    std::unique_ptr<QueuedPoster> poster; // outlives the Communicator
};

TEST_F(KsitSignInTest, SignsInRegistersAnswersAQueuedCallPlacesACallAndEndsTheSessionAtSignOut)
{
    startPeers();
    SippPeer &network = *this->network;

    ASSERT_TRUE(signIn()) << network.diagnostics();
    ASSERT_EQ(operatorServer->requests().size(), 1u);
    EXPECT_EQ(operatorServer->requests()[0].target, "/remote-settings/di-di/settings.xml");
    auto *ksit = dynamic_cast<KsitCallsService *>(calls());
    ASSERT_NE(ksit, nullptr) << "the profile runs the call server's back-end";
    EXPECT_FALSE(calls()->IsQueuesManagementActive()) << "the session opens only when asked";

    // The agent's queues, from the call server over TLS.
    ASSERT_TRUE(calls()->StartQueuesManagement(CLString(u"+390212345"), CLString(u"agent-pw")));
    ASSERT_TRUE(RunEventsUntil([&] { return calls()->IsQueuesManagementActive(); }, 10000));
    EXPECT_EQ(callServer->completedHandshakes(), 1);
    QList<QueueInfo> queues;
    ASSERT_EQ(calls()->GetQueues(queues), 2);
    std::set<int> ids;
    for (const QueueInfo &queue : queues)
        ids.insert(queue.GetId().intValue());
    EXPECT_EQ(ids, (std::set<int> {212300001, 212300002}));

    // Monitoring the sales queue brings its waiting call.
    peer.monitoringCalls.insert(didiline::kSalesQueue,
        "<oc:deltaId>1</oc:deltaId><oc:callsadded><oc:callsinfo><oc:callReference>4711</oc:callReference>"
        "<oc:callingParty>390655512301</oc:callingParty><oc:priority>1</oc:priority><oc:timeInQueue>3"
        "</oc:timeInQueue><oc:status>0</oc:status><oc:calledParty>390212300001</oc:calledParty></oc:callsinfo>"
        "</oc:callsadded>");
    ASSERT_TRUE(calls()->SetQueuesMonitoring({CLInteger(212300001)}, true));
    IncomingCallInfo queued;
    ASSERT_TRUE(RunEventsUntil([&] { return calls()->GetIncomingCall(CLString(u"4711"), queued); }, 10000));
    EXPECT_EQ(queued.GetQueueId().intValue(), 212300001);
    EXPECT_EQ(queued.GetKind(), IncomingCallInfo::KIND_QUEUED);

    // Answered through the pickup code: a call to "*884711" on the line.
    ASSERT_TRUE(calls()->AnswerCall(CLString(u"4711"), 9));
    ASSERT_TRUE(
        RunEventsUntil([&] { return network.messages().find("INVITE sip:*884711@") != std::string::npos; }, 10000))
        << network.diagnostics();
    // The call server takes the call out of the queue as answered.
    peer.sendIndication("QueueChangeNotificationIndication",
        "<oc:serviceNumber>390212300001</oc:serviceNumber><oc:changes><oc:deltaId>2</oc:deltaId>"
        "<oc:previousDeltaId>1</oc:previousDeltaId><oc:callsremoved><oc:callsremoved><oc:callReference>4711"
        "</oc:callReference><oc:reason>1</oc:reason></oc:callsremoved></oc:callsremoved></oc:changes>");
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            IncomingCallInfo left;
            return !calls()->GetIncomingCall(CLString(u"4711"), left);
        },
        10000));
    ASSERT_TRUE(hangUpAll());

    // A call placed and hung up.
    ASSERT_TRUE(calls()->MakeCall(CLString(u"0612345678"), 7));
    QString placed;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            placed = activeCall(ActiveCallInfo::CALL_STATE_CONNECTED);
            return !placed.isEmpty();
        },
        10000))
        << network.diagnostics();
    EXPECT_EQ(calls()->GetCallUserData(CLString(placed)), 7u);
    ASSERT_TRUE(hangUpAll());

    // Signing out ends the call server's session.
    ASSERT_TRUE(signOut());
    EXPECT_TRUE(OcpPeer::waitUntil([&] { return !peer.requestsOf("EndSessionRequest").isEmpty(); }, 5000));
    const std::string messages = network.messages();
    EXPECT_NE(messages.find("REGISTER sip:"), std::string::npos);
    EXPECT_NE(messages.find("From: <sip:390212345@"), std::string::npos) << messages.substr(0, 600);
    EXPECT_NE(messages.find("INVITE sip:0612345678@"), std::string::npos);
}

class KsitEndingTest : public KsitSignInTest, public ::testing::WithParamInterface<SessionEnding>
{
};

// A call ringing here and a call up when the session ends are both in the next
// sign-in's history, the ringing one as missed; their ends, which the
// session's un-REGISTER brings after the calls service has gone, are no errors.
TEST_P(KsitEndingTest, CallsCutOffAreInTheNextSignInsHistory)
{
    startPeers();
    ASSERT_TRUE(signIn()) << network->diagnostics();
    ASSERT_TRUE(calls()->MakeCall(CLString(u"0612345678"), 7));
    ASSERT_TRUE(RunEventsUntil([&] { return !activeCall(ActiveCallInfo::CALL_STATE_CONNECTED).isEmpty(); }, 10000))
        << network->diagnostics();
    std::unique_ptr<SippPeer> ringing = ringUntilTurnedAway(Media {0, "8"});
    ASSERT_NE(ringing, nullptr);
    endSession(GetParam(), *ringing, [&] {
        poster.reset();
        make(operatorServer->url("/remote-settings/", "localhost"));
    });

    ASSERT_TRUE(signIn()) << network->diagnostics();
    expectMissedAndPlaced(QStringLiteral("0612345678"));
    ASSERT_TRUE(signOut());
}

INSTANTIATE_TEST_SUITE_P(
    SignOutAndQuit, KsitEndingTest, ::testing::Values(SessionEnding::SignOut, SessionEnding::Quit), SessionEndingName);

} // namespace
