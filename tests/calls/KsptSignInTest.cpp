// A "KS-PT" account signed in through the Communicator on the loopback login
// platform, its line registered at a sipp network: the Calls service runs the
// KS back-end, a call placed through CallsOperations dials the number in the
// calling-line identity's format, and queue monitoring choices stored at one
// sign-in are restored at the next.

#include "ConfigurationProperties.h"
#include "KsptCallsService.h"
#include "QueueSettingsStore.h"

#include "../communicator/QueuedPoster.h"
#include "CallScenario.h"
#include "CallsSignInFixture.h"
#include "KsptLine.h"
#include "LoginPlatformAnswers.h"
#include "SipCallTsanSuppressions.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "zorv.h"

#include <pjsua-lib/pjsua.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace callscenario;
using namespace LoginPlatformAnswers;

namespace {

class KsptSignInTest : public CallsSignInTest
{
protected:
    void make(const std::string &loginUrl, int proxyPort)
    {
        const QString path = environment.dir.filePath("operators.cfg");
        ASSERT_TRUE(OperatorsDocument::write(path, signInOperators(QByteArray())));
        fixture = std::make_unique<CallsSignInFixture>(
            std::vector<std::string> {"-config", path.toStdString(), "-opCo", "KS-PT"});
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        ksptline::configure(fixture->communicator.get(), QString::fromStdString(loginUrl), caFile, proxyPort);
    }
    bool signIn() { return CallsSignInTest::signIn(CLString(u"alice"), CLString(u"web-pw")); }

    KsptCallsService *calls() const
    {
        return dynamic_cast<KsptCallsService *>(fixture->communicator->GetCallsOperations());
    }
    // The queues by number, once both of the account's are in the table.
    std::map<QString, QueueInfo> queues()
    {
        std::map<QString, QueueInfo> found;
        RunEventsUntil(
            [&] {
                QList<QueueInfo> list;
                calls()->GetQueues(list);
                found.clear();
                for (const QueueInfo &queue : list)
                    found[queue.GetNumber().toQString()] = queue;
                return found.size() == 2;
            },
            8000);
        return found;
    }
    // The SIP layer's queue table: the ids holding each queue address.
    static std::map<std::u16string, std::vector<int>> layerQueues()
    {
        std::map<std::u16string, std::vector<int>> table;
        for (int id = 0; id < 16; ++id) {
            zorv_queue_info *info = nullptr;
            if (calls_queue_get_info(id, &info) != ZORV_SUCCESS || !info)
                continue;
            table[info->uri].push_back(id);
            calls_queue_free_info(info);
        }
        return table;
    }
};

TEST_F(KsptSignInTest, CallsInTheIdentityFormatAndRestoresQueueChoicesAtTheNextSignIn)
{
    LoopbackHttpServer platform(
        [](const LoopbackHttpServer::Request &) { return reply(200, loginAnswer("0", ksptline::kAccount)); });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
    SippPeer network(networkScenario(ksptline::networkFlow()));
    ASSERT_TRUE(network.startServer(100, 120));
    make(platform.url("/ws", "localhost"), network.port());

    ASSERT_TRUE(signIn()) << network.diagnostics();
    ASSERT_NE(calls(), nullptr);
    EXPECT_TRUE(calls()->IsQueuesManagementActive());

    // No choice stored yet: both queues are asked for.
    std::map<QString, QueueInfo> found = queues();
    ASSERT_EQ(found.size(), 2u);
    const QueueInfo sales = found["+351210000100"];
    EXPECT_EQ(sales.GetDisplayName().toQString(), "Sales");
    EXPECT_GE(sales.GetState(), QueueInfo::STATE_MONITORING_REQUESTED);
    EXPECT_GE(found["+351210000200"].GetState(), QueueInfo::STATE_MONITORING_REQUESTED);
    // Each queue is in the SIP layer's table once, under the id the back-end uses.
    const std::map<std::u16string, std::vector<int>> table = layerQueues();
    ASSERT_EQ(table.size(), 2u);
    for (const auto &entry : table)
        EXPECT_EQ(entry.second.size(), 1u);
    ASSERT_TRUE(calls()->SetQueuesMonitoring({sales.GetId()}, false));

    // The fixed terminal's identity: "*32" becomes the format "#32%s*".
    ASSERT_TRUE(calls()->MakeCall(CLString(ksptline::kDialled), 7));
    QString callId;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            QList<ActiveCallInfo> active;
            calls()->GetActiveCalls(active);
            for (const ActiveCallInfo &call : active) {
                if (call.GetCallState() == ActiveCallInfo::CALL_STATE_CONNECTED)
                    callId = call.GetId().toQString();
            }
            return !callId.isEmpty();
        },
        10000))
        << network.diagnostics();
    EXPECT_EQ(calls()->GetCallUserData(CLString(callId)), 7u);
    ASSERT_TRUE(calls()->HangUpCall(CLString(callId)));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            QList<ActiveCallInfo> active;
            return calls()->GetActiveCalls(active) == 0;
        },
        10000));
    ASSERT_TRUE(signOut());
    EXPECT_TRUE(layerQueues().empty()); // the account's queues left with it

    // The next sign-in asks only for the mandatory queue; the choice stays stored.
    ASSERT_TRUE(signIn()) << network.diagnostics();
    ASSERT_NE(calls(), nullptr);
    found = queues();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found["+351210000100"].GetState(), QueueInfo::STATE_NOT_MONITORED);
    // Added again, not twice: the same table and the same ids.
    EXPECT_EQ(layerQueues(), table);
    EXPECT_EQ(found["+351210000100"].GetId().intValue(), sales.GetId().intValue());
    EXPECT_GE(found["+351210000200"].GetState(), QueueInfo::STATE_MONITORING_REQUESTED);
    const QMap<QString, bool> choices
        = QueueSettingsStore(fixture->communicator->GetStorageManager()).MonitoringChoices();
    EXPECT_EQ(choices.value("+351210000100", true), false);
    EXPECT_EQ(choices.value("+351210000200", false), true);
    ASSERT_TRUE(signOut());
    EXPECT_TRUE(layerQueues().empty());
    EXPECT_EQ(platform.requests().size(), 2u);
    const std::string messages = network.messages();
    const size_t invite = messages.find("INVITE sip:");
    ASSERT_NE(invite, std::string::npos) << messages;
    EXPECT_EQ(messages.substr(invite, messages.find('@', invite) - invite),
        std::string("INVITE sip:") + ksptline::kInviteUser)
        << messages.substr(invite, 200);
}

class KsptEndingTest : public KsptSignInTest, public ::testing::WithParamInterface<SessionEnding>
{
};

// A call ringing here and a call up when the session ends are both in the next
// sign-in's history, the ringing one as missed; their ends, which the
// session's un-REGISTER brings after the calls service has gone, are no errors.
TEST_P(KsptEndingTest, CallsCutOffAreInTheNextSignInsHistory)
{
    LoopbackHttpServer platform(
        [](const LoopbackHttpServer::Request &) { return reply(200, loginAnswer("0", ksptline::kAccount)); });
    ASSERT_TRUE(platform.startTls(issued.certificatePem, issued.keyPem));
    SippPeer network(networkScenario(ksptline::networkFlow()));
    ASSERT_TRUE(network.startServer(100, 120));
    const std::string loginUrl = platform.url("/ws", "localhost");
    make(loginUrl, network.port());
    ASSERT_TRUE(signIn()) << network.diagnostics();

    ASSERT_TRUE(calls()->MakeCall(CLString(ksptline::kDialled), 7));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            QList<ActiveCallInfo> active;
            calls()->GetActiveCalls(active);
            return active.size() == 1 && active[0].GetCallState() == ActiveCallInfo::CALL_STATE_CONNECTED;
        },
        10000))
        << network.diagnostics();
    std::unique_ptr<SippPeer> ringing = ringUntilTurnedAway();
    ASSERT_NE(ringing, nullptr);
    endSession(GetParam(), *ringing, [&] { make(loginUrl, network.port()); });

    ASSERT_TRUE(signIn()) << network.diagnostics();
    expectMissedAndPlaced(QString::fromUtf16(ksptline::kDialled));
    ASSERT_TRUE(signOut());
}

INSTANTIATE_TEST_SUITE_P(
    SignOutAndQuit, KsptEndingTest, ::testing::Values(SessionEnding::SignOut, SessionEnding::Quit), SessionEndingName);

} // namespace
