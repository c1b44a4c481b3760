// Blind and attended transfers between real phones: kamailio on 127.0.0.1 as registrar
// and proxy with digest authentication, pjproject's sample phone (pjsua) as bob (2000)
// and carol (3000), the SIP back-end as alice. Each peer is started and stopped by the
// test.

// Our call ends while the far phone still sends sound: the stack's stream sends its
// closing RTCP report from the thread that hangs up while the media clock's thread
// may be in the same function of the stack, on the stream's own packet buffer. That
// is inside the stack (not built for the checker); only that function is named, and
// the one that fills the report's SDES part, where the report is cut from the stack.
#define LUMADESK_MORE_TSAN_SUPPRESSIONS "race:send_rtcp\nrace:pjmedia_rtcp_build_rtcp_sdes\n"

#include "KamailioServer.h"
#include "PjsuaPeer.h"
#include "SipCallTsanSuppressions.h"
#include "ZorvCallsServiceFixture.h"

#include <memory>

namespace {

// Where a phone's log shows a request it sent ("TX") or received ("RX") of the method
// whose text holds `holding`, from `from` on; npos when there is none.
size_t LoggedRequest(const std::string &log, const std::string &direction, const std::string &method,
    const std::string &holding, size_t from = 0)
{
    const std::string head = " Request msg " + method + "/";
    for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t line = log.rfind('\n', at);
        const size_t start = line == std::string::npos ? 0 : line + 1;
        // "... .TX 512 bytes Request msg NOTIFY/cseq=..."
        if (log.substr(start, at - start).find(direction + " ") == std::string::npos)
            continue;
        const size_t end = log.find("--end msg--", at);
        if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find(holding) != std::string::npos)
            return at;
    }
    return std::string::npos;
}

class ZorvCallsServiceTransferTest : public ZorvCallsServiceFixture
{
protected:
    void SetUp() override
    {
        const std::string absent = KamailioServer::missing() + PjsuaPeer::missing();
        if (!absent.empty())
            GTEST_SKIP() << "kamailio or the stack's sample phone is missing: " << absent;
        ZorvCallsServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_kamailio.setSubscribers({{"alice", "secret"}, {"2000", "bob-secret"}, {"3000", "carol-secret"}});
        ASSERT_TRUE(m_kamailio.start()) << m_kamailio.diagnostics();
        m_bob = std::make_unique<PjsuaPeer>("2000", "bob-secret", KamailioServer::kRealm, m_kamailio.port());
        m_carol = std::make_unique<PjsuaPeer>("3000", "carol-secret", KamailioServer::kRealm, m_kamailio.port());
        ASSERT_TRUE(m_bob->start()) << m_bob->diagnostics() << m_kamailio.diagnostics();
        ASSERT_TRUE(m_carol->start()) << m_carol->diagnostics() << m_kamailio.diagnostics();
        StartAt(m_kamailio);
    }

    void TearDown() override
    {
        if (IsSkipped())
            return;
        if (m_service)
            m_service->Stop();
        m_service.reset();
        if (m_registration.connected.load() > 0) {
            EXPECT_EQ(unregister(), ZORV_SUCCESS);
            EXPECT_TRUE(RunEventsUntil([&] { return m_registration.disconnected.load() > 0; }, 8000));
        }
        for (PjsuaPeer *phone : {m_bob.get(), m_carol.get()}) {
            if (phone) {
                EXPECT_TRUE(phone->stop());
            }
        }
        ZorvCallsServiceFixture::TearDown();
        EXPECT_TRUE(m_kamailio.stop()) << m_kamailio.diagnostics();
    }

    // The status of the last final transfer report; 0 before one came.
    int LastFinalTransferStatus() const
    {
        int status = 0;
        for (const CallTransferStatusEvent &event : m_recorder->Of<CallTransferStatusEvent>()) {
            if (event.IsFinal())
                status = event.GetStatusCode();
        }
        return status;
    }
    size_t FinalTransferReports() const
    {
        size_t count = 0;
        for (const CallTransferStatusEvent &event : m_recorder->Of<CallTransferStatusEvent>())
            count += event.IsFinal() ? 1 : 0;
        return count;
    }

    std::string Diagnostics() const
    {
        return m_bob->diagnostics() + "\n" + m_carol->diagnostics() + "\n" + m_kamailio.diagnostics();
    }

    KamailioServer m_kamailio;
    std::unique_ptr<PjsuaPeer> m_bob, m_carol;
};

TEST_F(ZorvCallsServiceTransferTest, BlindTransferEndsOurCallOnceTheTargetAnsweredAndKeepsItWhenNot)
{
    const std::string domain = "@127.0.0.1:" + std::to_string(m_kamailio.port());
    const CLString id = PlaceConnectedCall(m_kamailio, u"2000", 1);
    ASSERT_FALSE(id.isEmpty()) << Diagnostics();
    ASSERT_TRUE(m_bob->waitForLog("Call 0 state changed to CONFIRMED")) << Diagnostics();
    // The stack leaves the port out of To.
    EXPECT_NE(LoggedRequest(m_bob->log(), "RX", "INVITE", "To: <sip:2000@127.0.0.1;user=phone>"), std::string::npos)
        << m_bob->log();

    // Nobody is 3999: kamailio turns bob's call away, bob reports that, our call goes on.
    ASSERT_TRUE(m_service->TransferCallToNumber(id, CLString(u"3999")));
    ASSERT_TRUE(RunEventsUntil([&] { return FinalTransferReports() == 1; }, 15000)) << Diagnostics();
    EXPECT_EQ(LastFinalTransferStatus(), 404);
    const std::string failedLog = m_bob->log();
    const size_t failedRefer = LoggedRequest(failedLog, "RX", "REFER", "Refer-To: <sip:3999" + domain + ";user=phone>");
    EXPECT_NE(failedRefer, std::string::npos) << failedLog;
    EXPECT_NE(LoggedRequest(failedLog, "TX", "NOTIFY", "SIP/2.0 404", failedRefer), std::string::npos) << failedLog;
    ActiveCallInfo call;
    ASSERT_TRUE(m_service->GetActiveCall(id, call)) << "the call goes on";
    EXPECT_EQ(call.GetCallState(), ActiveCallInfo::CALL_STATE_CONNECTED);
    EXPECT_EQ(call.GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);
    EXPECT_TRUE(call.GetTransferTarget().isEmpty());
    EXPECT_TRUE(Events<ActiveCallEvent>(REMOVED).empty());
    EXPECT_EQ(m_bob->countInLog("Call 0 is DISCONNECTED"), 0);
    const int bobsEndedCalls = m_bob->countInLog(" is DISCONNECTED");

    // carol answers: bob reports success, our call ends with a BYE, bob keeps carol.
    ASSERT_TRUE(m_service->TransferCallToNumber(id, CLString(u"3000")));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1, 15000)) << Diagnostics();
    EXPECT_EQ(Events<ActiveCallEvent>(REMOVED)[0].GetCallInfo().GetId(), id);
    EXPECT_EQ(LastFinalTransferStatus(), 200);
    ASSERT_TRUE(m_bob->waitForLog("Call 0 is DISCONNECTED")) << Diagnostics();
    const std::string log = m_bob->log();
    const size_t refer = LoggedRequest(log, "RX", "REFER", "Refer-To: <sip:3000" + domain + ";user=phone>");
    ASSERT_NE(refer, std::string::npos) << log;
    const size_t success = LoggedRequest(log, "TX", "NOTIFY", "SIP/2.0 200", refer);
    ASSERT_NE(success, std::string::npos) << log;
    EXPECT_NE(LoggedRequest(log, "RX", "BYE", "BYE sip:", success), std::string::npos) << log;
    EXPECT_EQ(LoggedRequest(log, "RX", "BYE", "BYE sip:"), LoggedRequest(log, "RX", "BYE", "BYE sip:", success))
        << "no BYE before the success";
    ASSERT_TRUE(m_carol->waitForLog("Call 0 state changed to CONFIRMED")) << Diagnostics();
    EXPECT_EQ(m_bob->countInLog(" is DISCONNECTED"), bobsEndedCalls + 1) << "only our call with bob ended";
    EXPECT_EQ(m_carol->countInLog(" is DISCONNECTED"), 0) << m_carol->log();

    ASSERT_TRUE(WaitForHistory(1)) << Diagnostics();
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_EQ(entry.GetTerminationReason(), HistoryEntry::TERM_TRANSFERRED);
    EXPECT_EQ(entry.GetTransferTarget().toQString(), "3000");
}

// bob is held while carol is called; joined, bob calls carol in place of our call with
// her (which she ends), and his success ends our call with him.
TEST_F(ZorvCallsServiceTransferTest, AttendedTransferEndsBothOfOurCallsAndJoinsTheOthers)
{
    const CLString withBob = PlaceConnectedCall(m_kamailio, u"2000", 1);
    ASSERT_FALSE(withBob.isEmpty()) << Diagnostics();
    ASSERT_TRUE(m_service->MakeCall(CLString(u"3000"), 2)) << "holds bob, then calls carol";
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 2)) << Diagnostics();
    const CLString withCarol = Events<ActiveCallEvent>(ADDED)[1].GetCallInfo().GetId();
    ASSERT_TRUE(WaitForCallState(withCarol, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << Diagnostics();
    ActiveCallInfo held;
    ASSERT_TRUE(m_service->GetActiveCall(withBob, held));
    ASSERT_EQ(held.GetMediaState(), ActiveCallInfo::MEDIA_STATE_HELD);

    ASSERT_TRUE(m_service->TransferCall(withBob, withCarol));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2, 15000)) << Diagnostics();
    ASSERT_TRUE(m_bob->waitForLog("Call 0 is DISCONNECTED")) << Diagnostics();
    const std::string log = m_bob->log();
    const size_t refer = LoggedRequest(log, "RX", "REFER", "?Replaces=");
    ASSERT_NE(refer, std::string::npos) << log;
    const size_t success = LoggedRequest(log, "TX", "NOTIFY", "SIP/2.0 200", refer);
    ASSERT_NE(success, std::string::npos) << log;
    EXPECT_NE(LoggedRequest(log, "RX", "BYE", "BYE sip:", success), std::string::npos) << log;
    // bob's new call replaced ours with carol: both of them keep it.
    EXPECT_TRUE(m_bob->waitForLog("Call 1 state changed to CONFIRMED")) << Diagnostics();
    EXPECT_EQ(m_bob->countInLog(" is DISCONNECTED"), 1) << log;
    EXPECT_EQ(m_carol->countInLog(" is DISCONNECTED"), 1) << "only our call with carol ended\n" << m_carol->log();

    ASSERT_TRUE(WaitForHistory(2)) << Diagnostics();
    std::vector<QString> transferTargets;
    for (const HistoryEntry &entry : HistoryEntries()) {
        if (entry.GetTerminationReason() == HistoryEntry::TERM_TRANSFERRED)
            transferTargets.push_back(entry.GetTransferTarget().toQString());
    }
    EXPECT_EQ(transferTargets, std::vector<QString> {"3000"});
}

} // namespace
