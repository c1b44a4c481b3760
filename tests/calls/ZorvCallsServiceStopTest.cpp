// A sign-out or a quit ends the calls the SIP call back-end still knows: each
// is recorded as if its caller or the user had ended it just then (a call that
// rang here or was being picked up is missed, in its queue), its removal is
// posted, and its own end, reported by the SIP layer after the session's
// un-REGISTER hung it up, is neither an error nor a second entry.

#include "IncomingCaller.h"
#include "SessionEnding.h"
#include "SipCallTsanSuppressions.h"
#include "ZorvCallsServiceFixture.h"

#include <tuple>

using namespace callscenario;

namespace {

// Where the call stands when the service stops.
enum class At {
    Ringing, // ringing here
    QueueRinging, // ringing here, offered through a queue (the MUHG trigger header)
    AnsweredNotConfirmed, // answered here, the caller's ACK not reported yet
    PickupInProgress, // a call waiting in a queue, its pickup code being dialled
    Up, // answered here and connected
    QueueUp, // offered through a queue, answered and connected
    Held, // placed, connected and held
    Outgoing, // placed, ringing at the far end
    ArrivingDuringStop, // its first report handed over, not handled yet
};

struct StopCase
{
    const char *name;
    At at;
    const char *number;
    bool incoming;
    bool read;
    int type;
    bool connected; // talked for a second or more
    bool active; // removed as an active call (else as an offered one)
    int reason; // of the removal
};

constexpr int kQueueId = 7;
constexpr int kQueueCall = 0x201;

const StopCase kCases[] = {
    {"Ringing", At::Ringing, "5551234", true, false, 1, false, false, 487},
    {"QueueRinging", At::QueueRinging, "5551234", true, false, kQueueCall, false, false, 487},
    {"AnsweredNotConfirmed", At::AnsweredNotConfirmed, "5551234", true, false, 1, false, true, 487},
    {"PickupInProgress", At::PickupInProgress, "5551000", true, false, kQueueCall, false, false, 487},
    {"Up", At::Up, "5551234", true, true, 1, true, true, 200},
    {"QueueUp", At::QueueUp, "5551234", true, true, kQueueCall, true, true, 200},
    {"Held", At::Held, "bob", false, true, 1, true, true, 200},
    {"Outgoing", At::Outgoing, "bob", false, true, 1, false, true, 487},
    {"ArrivingDuringStop", At::ArrivingDuringStop, "5551234", true, false, 1, false, false, 487},
};

const char kFrom[] = "\"Bob Caller\" <sip:5551234@127.0.0.1>";
const char kQueueHeader[] = "      X-Queue: 351210000100\n";

// A callee that rings and waits for the line to give up (CANCEL, then 487).
std::string RingingCallee()
{
    return R"(  <recv request="INVITE"><action>
    <ereg regexp=".*" search_in="hdr" header="CSeq:" assign_to="invitecseq"/>
  </action></recv>
)" + reply("180 Ringing", true)
        + receive("request=\"CANCEL\"") + reply("200 OK", true) + R"(
  <send><![CDATA[
      SIP/2.0 487 Request Terminated
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      CSeq:[$invitecseq]
      Content-Length: 0
  ]]></send>
)" + receive("request=\"ACK\"");
}

class CallsAtStopTest : public ZorvCallsServiceFixture,
                        public ::testing::WithParamInterface<std::tuple<size_t, SessionEnding>>
{
protected:
    // Brings a call to the case's state; the caller towards the line, if any, goes to caller.
    void Arrange(const StopCase &c, const SippPeer &network, std::unique_ptr<SippPeer> &caller)
    {
        const bool queue = c.at == At::QueueRinging || c.at == At::QueueUp;
        switch (c.at) {
        case At::Ringing:
        case At::QueueRinging:
            // The session's un-REGISTER turns it away.
            caller.reset(new SippPeer(callscenario::caller(ZorvPort(), kFrom, queue ? kQueueHeader : "", 603)));
            ASSERT_TRUE(caller->startClient(ZorvPort()));
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller->diagnostics();
            return;
        case At::AnsweredNotConfirmed: {
            HeldCallReports &held
                = HoldReports([](int, int state, bool incoming) { return incoming && state == CONNECTED; });
            caller.reset(new SippPeer(Caller(ZorvPort(), kFrom, "", CallerEnd::EndedByLine)));
            ASSERT_TRUE(caller->startClient(ZorvPort()));
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller->diagnostics();
            ASSERT_TRUE(m_service->AnswerCall(Events<IncomingCallEvent>(ADDED)[0].GetCallInfo(), 5));
            ASSERT_TRUE(held.WaitUntilHeld(8000)) << caller->diagnostics();
            return;
        }
        case At::PickupInProgress:
            m_service->OfferQueuedCall(CLString(u"queued-1"), CLString(u"<sip:5551000@127.0.0.1>"), kQueueId);
            ASSERT_TRUE(m_service->AnswerCall(CLString(u"queued-1"), 9));
            ASSERT_TRUE(RunEventsUntil(
                [&] { return network.messages().find("SIP/2.0 180 Ringing") != std::string::npos; }, 8000))
                << network.diagnostics();
            return;
        case At::Up:
        case At::QueueUp:
            caller.reset(new SippPeer(Caller(ZorvPort(), kFrom, queue ? kQueueHeader : "", CallerEnd::EndedByLine)));
            ASSERT_TRUE(caller->startClient(ZorvPort()));
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller->diagnostics();
            ASSERT_TRUE(m_service->AnswerCall(Events<IncomingCallEvent>(ADDED)[0].GetCallInfo(), 5));
            ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 1)) << caller->diagnostics();
            ASSERT_TRUE(WaitForCallState(Events<ActiveCallEvent>(ADDED)[0].GetCallInfo().GetId(),
                ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE));
            RunEventsUntil([] { return false; }, 1100);
            return;
        case At::Held: {
            const CLString id = PlaceConnectedCall(network, u"bob", 1);
            ASSERT_FALSE(id.isEmpty());
            ASSERT_TRUE(m_service->HoldCall(id, true));
            ASSERT_TRUE(WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD))
                << network.diagnostics();
            RunEventsUntil([] { return false; }, 1100);
            return;
        }
        case At::Outgoing:
            ASSERT_TRUE(m_service->MakeCall(CLString(u"bob"), 1));
            ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 1)) << network.diagnostics();
            ASSERT_TRUE(WaitForCallState(Events<ActiveCallEvent>(ADDED)[0].GetCallInfo().GetId(),
                ActiveCallInfo::CALL_STATE_RINGING, ActiveCallInfo::MEDIA_STATE_NONE))
                << network.diagnostics();
            return;
        case At::ArrivingDuringStop: {
            // Only watches: the report is handed over, and this thread serves no
            // event until the service has stopped.
            HeldCallReports &watched = HoldReports([](int, int, bool) { return false; });
            caller.reset(new SippPeer(callscenario::caller(ZorvPort(), kFrom, "", 603)));
            ASSERT_TRUE(caller->startClient(ZorvPort()));
            ASSERT_TRUE(WaitUntil([&] { return watched.LineHandedOn(RINGING) >= 0; }, 8000)) << caller->diagnostics();
            return;
        }
        }
    }
};

TEST_P(CallsAtStopTest, EachCallIsRecordedOnceAsEndedThenWithoutAnError)
{
    const StopCase &c = kCases[std::get<0>(GetParam())];
    const SessionEnding ending = std::get<1>(GetParam());
    const bool dials = c.at == At::PickupInProgress || c.at == At::Held || c.at == At::Outgoing;
    SippPeer network(networkScenario(dials ? (c.at == At::Held ? answeringCallee() : RingingCallee()) : ""));
    ASSERT_TRUE(network.startServer(dials ? 2 : 1));
    Configuration()->SetStringValue(CM_PROP_SIP_MUHG_TRIGGER_HNAME, CLString(u"X-Queue"), false);
    StartOn(network);
    m_service->AddQueue(kQueueId, CLString(u"351210000100"));
    std::unique_ptr<SippPeer> caller;
    Arrange(c, network, caller);
    if (HasFatalFailure())
        return;

    LogCapture log;
    QueuedPoster::DrainAll(); // what was posted so far, not the reports waiting for the service
    m_recorder->Clear();
    if (ending == SessionEnding::SignOut)
        m_service->Stop(); // then the Calls service lets the back-end go
    m_service.reset();
    for (const std::unique_ptr<HeldCallReports> &held : m_held)
        held->Release();
    // Next in the sign-out: the session's un-REGISTER hangs every call up.
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(RunEventsUntil([&] { return m_registration.disconnected.load() > 0; }, 8000));
    if (caller) {
        EXPECT_EQ(caller->wait(10000), 0) << caller->diagnostics();
    }
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
    RunEventsUntil([] { return false; }, 300); // the calls' own ends, late
    QueuedPoster::DrainAll();

    const std::vector<HistoryEntry> entries = HistoryEntries();
    ASSERT_EQ(entries.size(), 1u) << "one entry per call, and none at its own end";
    const HistoryEntry &entry = entries[0];
    EXPECT_EQ(entry.GetFromNumber().toQString().toStdString(), c.number);
    EXPECT_EQ(entry.IsIncoming(), c.incoming);
    EXPECT_EQ(entry.IsRead(), c.read) << "a missed call stays unread";
    EXPECT_EQ(entry.GetType(), c.type);
    if (c.connected) {
        EXPECT_GE(entry.GetDuration(), 1);
    } else {
        EXPECT_EQ(entry.GetDuration(), 0);
    }

    const std::vector<ActiveCallEvent> activeRemoved = Events<ActiveCallEvent>(REMOVED);
    const std::vector<IncomingCallEvent> offeredRemoved = Events<IncomingCallEvent>(REMOVED);
    ASSERT_EQ(activeRemoved.size(), c.active ? 1u : 0u);
    ASSERT_EQ(offeredRemoved.size(), c.active ? 0u : 1u);
    EXPECT_EQ(c.active ? activeRemoved[0].GetReason() : offeredRemoved[0].GetReason(), c.reason);
    if (c.at == At::ArrivingDuringStop) {
        EXPECT_EQ(Events<IncomingCallEvent>(ADDED).size(), 1u) << "offered, then missed";
    }
    EXPECT_EQ(ErrorLines(log), "");
}

INSTANTIATE_TEST_SUITE_P(SignOutAndQuit, CallsAtStopTest,
    ::testing::Combine(::testing::Range<size_t>(0, sizeof kCases / sizeof kCases[0]),
        ::testing::Values(SessionEnding::SignOut, SessionEnding::Quit)),
    [](const ::testing::TestParamInfo<std::tuple<size_t, SessionEnding>> &info) {
        return std::string(kCases[std::get<0>(info.param)].name)
            + (std::get<1>(info.param) == SessionEnding::SignOut ? "AtSignOut" : "AtQuit");
    });

} // namespace
