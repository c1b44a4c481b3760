// The SIP call back-end against sipp peers on 127.0.0.1.

#include "IncomingCaller.h"
#include "LogCapture.h"
#include "LoggerManager.h"
#include "MessageLine.h"
#include "ServiceId.h"
#include "SipCallTsanSuppressions.h"
#include "ZorvCallsServiceFixture.h"

#include <QFile>
#include <QFileInfo>
#include <zlib.h>

using namespace callscenario;

namespace {

QString Text(const CLString &text)
{
    return text.toQString();
}

std::vector<ErrorLogEntry> ErrorLogEntries(const CallEventRecorder &recorder)
{
    std::vector<ErrorLogEntry> entries;
    for (const AddErrorLogEntryEvent &event : recorder.Of<AddErrorLogEntryEvent>())
        entries.push_back(event.GetEntry());
    return entries;
}

bool HasErrorLogEntry(const CallEventRecorder &recorder, int action, int64_t code)
{
    for (const ErrorLogEntry &entry : ErrorLogEntries(recorder)) {
        if (entry.GetAction() == action && entry.GetErrorCode() == code)
            return true;
    }
    return false;
}

// A callee that answers, takes a REFER with 202 and reports its progress with
// two NOTIFYs (180, then 200 terminating the subscription), then waits for the
// line's BYE.
std::string ReferProgressCallee()
{
    const std::string frag = "message/sipfrag;version=2.0";
    return std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"")
        + receive("request=\"REFER\"", "Refer-To: &lt;sip:carol@", "referto") + reply("202 Accepted", false)
        + request("NOTIFY", 20, "      Event: refer\n      Subscription-State: active;expires=60\n",
            "SIP/2.0 180 Ringing", frag)
        + receive("response=\"200\"")
        + request("NOTIFY", 21, "      Event: refer\n      Subscription-State: terminated;reason=noresource\n",
            "SIP/2.0 200 OK", frag)
        + receive("response=\"200\"") + receive("request=\"BYE\"") + reply("200 OK", false);
}

// A callee that answers, takes a REFER with 202 and reports its end with one
// NOTIFY whose final status is finalStatus, then waits for the line's BYE.
std::string ReferEndingCallee(const std::string &finalStatus)
{
    const std::string frag = "message/sipfrag;version=2.0";
    return std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"")
        + receive("request=\"REFER\"") + reply("202 Accepted", false)
        + request("NOTIFY", 20, "      Event: refer\n      Subscription-State: terminated;reason=noresource\n",
            "SIP/2.0 " + finalStatus, frag)
        + receive("response=\"200\"") + receive("request=\"BYE\"") + reply("200 OK", false);
}

// A callee that turns the call away at once with status.
std::string RefusingCallee(const std::string &status)
{
    return "  <recv request=\"INVITE\"/>\n" + reply(status, true) + receive("request=\"ACK\"");
}

// The network's callees: bob answers, asks with REFER (no subscription) for a call to
// carol and hangs up; carol answers and then behaves as answeringCallee does.
std::string ReferringCalleeAndTarget()
{
    std::string flow = answeringCallee();
    const std::string end = "  </action></recv>\n";
    flow.insert(
        flow.find(end), "    <ereg regexp=\"sip:bob@\" search_in=\"hdr\" header=\"To:\" assign_to=\"referrer\"/>\n");
    flow.insert(flow.find("  <label id=\"loop\"/>"), "  <nop hide=\"true\" test=\"referrer\" next=\"referrer\"/>\n");
    return flow
        + "  <nop hide=\"true\" next=\"referend\"/>\n  <label id=\"referrer\"/>\n  <pause milliseconds=\"300\"/>\n"
        + request("REFER", 20,
            "      Refer-To: <sip:carol@[local_ip]:[local_port]>\n      Referred-By: "
            "<sip:bob@[local_ip]:[local_port]>\n"
            "      Refer-Sub: false\n")
        + receive("response=\"202\"") + "  <pause milliseconds=\"1500\"/>\n" + request("BYE", 21)
        + receive("response=\"200\"") + "  <label id=\"referend\"/>\n";
}

} // namespace

TEST_F(ZorvCallsServiceFixture, PlacesHoldsResumesDialsDtmfAndEndsACallWithItsHistory)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);

    // Placed with the name the user chose it by (a history row's caller).
    ASSERT_TRUE(m_service->MakeNamedCall(CLString(u"bob"), CLString(u"Bob Stone"), 42));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 1)) << network.diagnostics();
    const ActiveCallInfo added = Events<ActiveCallEvent>(ADDED)[0].GetCallInfo();
    const CLString id = added.GetId();
    EXPECT_FALSE(id.isEmpty()) << "the SIP Call-ID";
    EXPECT_EQ(Text(added.GetNumber()), "bob");
    EXPECT_EQ(Text(added.GetDisplayName()), "Bob Stone");
    EXPECT_EQ(added.GetOrigin(), ActiveCallInfo::ORIGIN_OUTGOING);
    ASSERT_TRUE(WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << network.diagnostics();
    EXPECT_EQ(m_service->GetCallUserData(id), 42u);
    ASSERT_TRUE(m_service->SetCallUserData(id, 43));
    EXPECT_EQ(m_service->GetCallUserData(id), 43u);

    ASSERT_TRUE(m_service->HoldCall(id, true));
    ASSERT_TRUE(WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD))
        << network.diagnostics();
    ASSERT_TRUE(m_service->HoldCall(id, false));
    ASSERT_TRUE(WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << network.diagnostics();
    EXPECT_TRUE(m_service->DialDtmfOnActiveCall(CLString(u"5")));

    // Call reports: this call started while they were off, so it has no trace.
    EXPECT_TRUE(m_service->EnableCallDiagnostics(true));
    EXPECT_FALSE(m_service->StartCallReport(id, CLString(u"report")));
    EXPECT_TRUE(m_service->AbortCallReport(id));
    EXPECT_FALSE(m_service->StartCallReport(CLString(u"nope"), CLString(u"report")));
    EXPECT_TRUE(m_service->EnableCallDiagnostics(false));

    RunEventsUntil([] { return false; }, 1100); // a call of at least one second
    ASSERT_TRUE(m_service->HangUpCall(id));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    const ActiveCallEvent removed = Events<ActiveCallEvent>(REMOVED)[0];
    EXPECT_EQ(removed.GetCallInfo().GetCallState(), ActiveCallInfo::CALL_STATE_ENDED);
    ActiveCallInfo gone;
    EXPECT_FALSE(m_service->GetActiveCall(id, gone));

    ASSERT_TRUE(WaitForHistory(1));
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_EQ(Text(entry.GetFromNumber()), "bob");
    EXPECT_EQ(Text(entry.GetFromName()), "Bob Stone") << "the entry keeps the name the call was placed with";
    EXPECT_FALSE(entry.IsIncoming());
    EXPECT_EQ(entry.GetType(), HistoryEntry::KIND_CALL);
    EXPECT_GE(entry.GetDuration(), 1);
    EXPECT_LE(entry.GetDuration(), 5);
    EXPECT_TRUE(entry.IsRead());
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 13, 1)) << "unknown call for a report";
    FinishOn(network);

    const std::string log = network.messages();
    EXPECT_NE(log.find("a=sendonly"), std::string::npos) << "hold offer";
    EXPECT_NE(log.find("INFO sip:"), std::string::npos) << "DTMF as SIP INFO";
}

// The diagnostics operations end to end: switched on before the call, a report asked
// for it arrives once as a CallReportEvent naming a gzip file in the log folder.
TEST_F(ZorvCallsServiceFixture, CallDiagnosticsDeliverTheEndedCallsReportOnceFromTheLogFolder)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    ASSERT_TRUE(m_service->EnableCallDiagnostics(true));
    const CLString id = PlaceConnectedCall(network, u"bob", 7);
    ASSERT_FALSE(id.isEmpty());

    EXPECT_FALSE(m_service->StartCallReport(id, CLString(u"../outside"))) << "a plain file name only";
    EXPECT_TRUE(m_service->StartCallReport(id, CLString(u"diagnostics")));
    EXPECT_FALSE(m_service->StartCallReport(id, CLString(u"diagnostics"))) << "asked already";
    EXPECT_TRUE(m_service->AbortCallReport(id));
    EXPECT_TRUE(m_service->StartCallReport(id, CLString(u"diagnostics")));
    EXPECT_FALSE(m_service->AbortCallReport(CLString(u"nope")));
    RunEventsUntil([] { return false; }, 1500); // some media to trace

    ASSERT_TRUE(m_service->HangUpCall(id));
    ASSERT_TRUE(RunEventsUntil([&] { return !m_recorder->Of<CallReportEvent>().empty(); }, 10000));
    const QString file = CallReportEvent(m_recorder->Of<CallReportEvent>()[0]).GetFileName().toQString();
    const QString logFile = m_communicator->GetService<LoggerManager>(kLoggerServiceId)->GetLogFilePath().toQString();
    EXPECT_EQ(file, QFileInfo(logFile).absolutePath() + "/diagnostics.gz");
    EXPECT_EQ(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    gzFile report = gzopen(QFile::encodeName(file).constData(), "rb");
    ASSERT_NE(report, nullptr);
    char text[4096] = {};
    EXPECT_GT(gzread(report, text, sizeof text - 1), 0);
    gzclose(report);
    EXPECT_EQ(std::string(text).rfind("Call summary:\r\n", 0), 0u);
    EXPECT_NE(std::string(text).find("RTP: DIR: ENC "), std::string::npos);

    RunEventsUntil([] { return false; }, 500);
    EXPECT_EQ(m_recorder->Of<CallReportEvent>().size(), 1u);
    EXPECT_TRUE(m_service->EnableCallDiagnostics(false));
    FinishOn(network);
}

TEST_F(ZorvCallsServiceFixture, IncomingCallsAreOfferedAnsweredRefusedAndMissedWithHistory)
{
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    StartOn(network);

    struct Case
    {
        const char *name;
        CallerEnd end;
    };
    const Case cases[] = {{"answered", CallerEnd::AnsweredUntilDtmf}, {"refused", CallerEnd::Refused486},
        {"missed", CallerEnd::Cancelled}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder->Clear();
        // Ringing here, being answered, refused or given up: none of it is an error.
        LogCapture log;
        SippPeer caller(Caller(ZorvPort(), "\"Bob Caller\" <sip:5551234@127.0.0.1>", "", c.end));
        ASSERT_TRUE(caller.startClient(ZorvPort()));
        ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller.diagnostics();
        const IncomingCallInfo offered = Events<IncomingCallEvent>(ADDED)[0].GetCallInfo();
        EXPECT_EQ(Text(offered.GetNumber()), "5551234");
        EXPECT_EQ(Text(offered.GetDisplayName()), "Bob Caller");
        EXPECT_EQ(offered.GetKind(), IncomingCallInfo::KIND_RINGING_HERE);

        if (c.end == CallerEnd::AnsweredUntilDtmf) {
            ASSERT_TRUE(m_service->AnswerCall(offered, 7));
            ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 1)) << caller.diagnostics();
            const std::vector<IncomingCallEvent> removed = Events<IncomingCallEvent>(REMOVED);
            ASSERT_EQ(removed.size(), 1u);
            EXPECT_EQ(removed[0].GetReason(), 0) << "moved to the active calls";
            const ActiveCallInfo call = Events<ActiveCallEvent>(ADDED)[0].GetCallInfo();
            EXPECT_EQ(call.GetId(), offered.GetId());
            EXPECT_EQ(m_service->GetCallUserData(call.GetId()), 7u);
            // A call of at least one second from its connection here on, whatever the load.
            ASSERT_TRUE(WaitForCallState(
                call.GetId(), ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
                << caller.diagnostics();
            RunEventsUntil([] { return false; }, 1100);
            ASSERT_TRUE(m_service->DialDtmf(call.GetId(), CLString(u"1")));
            ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1, 10000)) << caller.diagnostics();
        } else if (c.end == CallerEnd::Refused486) {
            ASSERT_TRUE(m_service->HangUpCall(offered.GetId()));
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 1)) << caller.diagnostics();
        } else {
            ASSERT_TRUE(SignalCaller(m_service->LineOf(offered.GetId())));
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 1)) << caller.diagnostics();
            EXPECT_EQ(Events<IncomingCallEvent>(REMOVED)[0].GetReason(), 487);
        }
        EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
        ASSERT_TRUE(WaitForHistory(1));
        const HistoryEntry entry = HistoryEntries().back();
        EXPECT_TRUE(entry.IsIncoming());
        EXPECT_EQ(Text(entry.GetFromNumber()), "5551234");
        if (c.end == CallerEnd::AnsweredUntilDtmf) {
            EXPECT_GE(entry.GetDuration(), 1);
            EXPECT_TRUE(entry.IsRead());
        } else {
            EXPECT_EQ(entry.GetDuration(), 0);
            EXPECT_FALSE(entry.IsRead()) << "a missed call stays unread";
        }
        EXPECT_EQ(ErrorLines(log), "");
    }
    QList<IncomingCallInfo> left;
    EXPECT_EQ(m_service->GetIncomingCalls(left), 0);
    FinishOn(network);
}

// Reports queue up behind a slow thread: one read or handled after its call was
// refused or given up finds the line without a call. Each case holds one report
// of an incoming call back, and this thread serves no events, until then.
TEST_F(ZorvCallsServiceFixture, IncomingCallReportsHandledAfterTheCallEndedAreNoErrors)
{
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    StartOn(network);

    struct Case
    {
        const char *name;
        int heldState;
        CallerEnd end;
        int removal; // the status its offer is withdrawn with; 0: never offered
    };
    const Case cases[] = {
        // Offered, then refused before the report of its ringing was read.
        {"refused after its offer", CONNECTING, CallerEnd::Refused486, 486},
        // Given up before its first report was read: nothing tells what to offer.
        {"given up before its report was read", RINGING, CallerEnd::Cancelled, 0},
        // Given up before this thread handled its ringing: offered and missed at once.
        {"given up before its report was handled", DISCONNECTED, CallerEnd::Cancelled, 487},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder->Clear();
        LogCapture log;
        HeldCallReports &held = HoldReports(
            [heldState = c.heldState](int, int state, bool incoming) { return incoming && state == heldState; });
        SippPeer caller(Caller(ZorvPort(), "\"Bob Caller\" <sip:5551234@127.0.0.1>", "", c.end));
        ASSERT_TRUE(caller.startClient(ZorvPort()));
        if (c.heldState == DISCONNECTED) {
            // Its ringing read, the caller gives up; then its end is held.
            ASSERT_TRUE(WaitUntil([&] { return held.LineHandedOn(CONNECTING) >= 0; }, 8000));
            ASSERT_TRUE(SignalCaller(held.LineHandedOn(CONNECTING)));
        }
        ASSERT_TRUE(held.WaitUntilHeld(8000)) << caller.diagnostics();
        const int line = held.HeldLine();
        if (c.heldState == RINGING) {
            ASSERT_TRUE(SignalCaller(line));
        }
        if (c.end == CallerEnd::Refused486) {
            ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller.diagnostics();
            ASSERT_TRUE(m_service->HangUpCall(Events<IncomingCallEvent>(ADDED)[0].GetCallInfo().GetId()));
        }
        ASSERT_TRUE(WaitUntil([&] { return LineFree(line); }, 8000)) << caller.diagnostics();
        held.Release();
        ASSERT_TRUE(RunEventsUntil([&] { return held.HandedOn(line, DISCONNECTED); }, 8000));
        ServeHandedReports();
        EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();

        if (c.removal) {
            const std::vector<IncomingCallEvent> removed = Events<IncomingCallEvent>(REMOVED);
            ASSERT_EQ(removed.size(), 1u);
            EXPECT_EQ(removed[0].GetReason(), c.removal);
            ASSERT_TRUE(WaitForHistory(1));
            EXPECT_FALSE(HistoryEntries().back().IsRead()) << "a missed call";
        } else {
            EXPECT_TRUE(Events<IncomingCallEvent>(ADDED).empty());
        }
        QList<IncomingCallInfo> left;
        EXPECT_EQ(m_service->GetIncomingCalls(left), 0);
        EXPECT_EQ(ErrorLines(log), "");
    }

    // A report whose line the SIP layer cannot tell anything about stays an error.
    LogCapture log;
    SipCoordinator::Initialize(false, nullptr)
        ->GetCallStateCallback()
        ->OnCallState(ZORV_MAX_LINES + 1, RINGING, 1, u"", nullptr, 0, nullptr);
    EXPECT_TRUE(RunEventsUntil([&] { return log.mentions(QStringLiteral("Couldn't get context for call")); }));
    FinishOn(network);
}

// Refused before the report of its dialling was read: no report names the call,
// and still its caller learns of its end.
TEST_F(ZorvCallsServiceFixture, CallRefusedBeforeItsFirstReportIsReadEndsVisiblyWithoutError)
{
    SippPeer network(networkScenario(RefusingCallee("486 Busy Here")));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    LogCapture log;
    HeldCallReports &held = HoldReports([](int, int, bool incoming) { return !incoming; });
    ASSERT_TRUE(m_service->MakeCall(CLString(u"bob"), 5));
    ASSERT_TRUE(held.WaitUntilHeld(8000)) << network.diagnostics();
    ASSERT_TRUE(RunEventsUntil([&] { return LineFree(held.HeldLine()); }, 8000)) << network.diagnostics();
    held.Release();

    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    const ActiveCallEvent removed = Events<ActiveCallEvent>(REMOVED)[0];
    EXPECT_EQ(removed.GetReason(), 486);
    EXPECT_EQ(m_service->GetCallUserData(removed.GetCallInfo().GetId()), 5u) << "its caller finds its row";
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 2, 486));
    EXPECT_EQ(ErrorLines(log), "");
    FinishOn(network);
}

namespace {

// A callee that answers, takes a REFER with 202 and "Refer-Sub: false" (the
// transfer is reported successful at once) and hangs up itself.
std::string ReferAcceptingCalleeThatHangsUp()
{
    return std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"")
        + receive("request=\"REFER\"") + reply("202 Accepted", false, "      Refer-Sub: false\n") + request("BYE", 20)
        + receive("response=\"200\"");
}

} // namespace

// The stack reports a transfer on its own thread and the call's end through the
// event thread: the transfer's success may come after the call has ended, and
// then there is nothing left to end.
TEST_F(ZorvCallsServiceFixture, TransferSuccessReportedAfterTheCallEndedEndsNothing)
{
    SippPeer network(networkScenario(ReferAcceptingCalleeThatHangsUp()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    HeldCallReports &held = HoldReports(nullptr, [](int, int, bool final) { return final; });
    const CLString id = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(id.isEmpty());
    LogCapture log;
    ASSERT_TRUE(m_service->TransferCallToNumber(id, CLString(u"carol")));
    ASSERT_TRUE(held.WaitUntilHeld(8000)) << network.diagnostics();
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    held.Release();
    ServeHandedReports();

    EXPECT_TRUE(m_recorder->Of<CallTransferStatusEvent>().empty()) << "no call left to report on";
    EXPECT_EQ(ErrorLines(log), "");
    FinishOn(network);
}

TEST_F(ZorvCallsServiceFixture, AnswersOnlyTheCallItsPickupAnnouncedNotAForgedCaller)
{
    // Each pickup is a feature-code call that the network answers and ends.
    SippPeer network(networkScenario(std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
        + receive("request=\"ACK\"") + request("BYE", 5) + receive("response=\"200\"")));
    ASSERT_TRUE(network.startServer(5));
    StartOn(network);
    const CLString queuedId(u"queued-1");
    m_service->OfferQueuedCall(queuedId, CLString(u"<sip:5551000@127.0.0.1>"));

    // Callers that carry the picked-up call's number but are not the call the pickup announced.
    struct Forged
    {
        const char *name;
        const char *headers;
    };
    const Forged forgeries[] = {
        {"identity only", ""},
        {"other reference", "      Priv-Answer-Mode: Auto\n      X-In-Reply-To: not-our-pickup\n"},
    };
    for (const Forged &forged : forgeries) {
        SCOPED_TRACE(forged.name);
        m_recorder->Clear();
        ASSERT_TRUE(m_service->AnswerCall(queuedId, 9));
        SippPeer caller(
            Caller(ZorvPort(), "\"5551000\" <sip:5551000@127.0.0.1>", forged.headers, CallerEnd::Refused486));
        ASSERT_TRUE(caller.startClient(ZorvPort()));
        ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller.diagnostics();
        const IncomingCallInfo ringing = Events<IncomingCallEvent>(ADDED)[0].GetCallInfo();
        EXPECT_EQ(ringing.GetKind(), IncomingCallInfo::KIND_RINGING_HERE) << "it rings, it is not answered";
        EXPECT_TRUE(Events<ActiveCallEvent>(ADDED).empty());
        ASSERT_TRUE(m_service->HangUpCall(ringing.GetId()));
        EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
    }

    // The right reference from another caller, where the pickup options (2) ask
    // for the asserted identity as well: answered by the stack, then ended.
    {
        m_recorder->Clear();
        ASSERT_TRUE(m_service->AnswerCall(queuedId, 9));
        SippPeer other(Caller(ZorvPort(), "<sip:5551000@127.0.0.1>",
            "      Priv-Answer-Mode: Auto\n      X-In-Reply-To: queued-1\n"
            "      P-Asserted-Identity: <sip:5559999@127.0.0.1>\n",
            CallerEnd::EndedByLine));
        ASSERT_TRUE(other.startClient(ZorvPort()));
        RunEventsUntil([] { return false; }, 1500); // the line's reports, its BYE
        EXPECT_EQ(other.wait(10000), 0) << other.diagnostics();
        EXPECT_TRUE(Events<ActiveCallEvent>(ADDED).empty());
        IncomingCallInfo offered;
        EXPECT_TRUE(m_service->GetIncomingCall(queuedId, offered)) << "still waiting to be picked up";
    }

    // The call the server offers as the result of the pickup names it and is answered at once.
    m_recorder->Clear();
    ASSERT_TRUE(m_service->AnswerCall(queuedId, 9));
    SippPeer announced(Caller(ZorvPort(), "<sip:5551000@127.0.0.1>",
        "      Priv-Answer-Mode: Auto\n      X-In-Reply-To: queued-1\n"
        "      P-Asserted-Identity: <sip:5551000@127.0.0.1>\n",
        CallerEnd::Answered));
    ASSERT_TRUE(announced.startClient(ZorvPort()));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 1)) << announced.diagnostics();
    const ActiveCallInfo picked = Events<ActiveCallEvent>(ADDED)[0].GetCallInfo();
    EXPECT_EQ(picked.GetId(), queuedId);
    EXPECT_EQ(Text(picked.GetNumber()), "5551000");
    EXPECT_EQ(m_service->GetCallUserData(queuedId), 9u);
    IncomingCallInfo stillOffered;
    EXPECT_FALSE(m_service->GetIncomingCall(queuedId, stillOffered)) << "taken from the offered calls";
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1, 10000)) << announced.diagnostics();
    EXPECT_EQ(announced.wait(10000), 0) << announced.diagnostics();
    FinishOn(network);
}

TEST_F(ZorvCallsServiceFixture, BlindTransferReportsItsProgressOnce)
{
    SippPeer network(networkScenario(ReferProgressCallee()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString id = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(id.isEmpty());

    EXPECT_FALSE(m_service->TransferCallToNumber(id, CLString()));
    ASSERT_TRUE(m_service->TransferCallToNumber(id, CLString(u"carol")));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1, 10000)) << network.diagnostics();
    RunEventsUntil([&] { return m_recorder->Of<CallTransferStatusEvent>().size() >= 3; }, 2000);
    // The stack's own 100 when the REFER is accepted, then the two NOTIFYs.
    std::vector<std::pair<int, bool>> progress;
    for (const CallTransferStatusEvent &event : m_recorder->Of<CallTransferStatusEvent>()) {
        progress.emplace_back(event.GetStatusCode(), event.IsFinal());
        EXPECT_EQ(event.GetCallInfo().GetId(), id);
    }
    const std::vector<std::pair<int, bool>> expected {{100, false}, {180, false}, {200, true}};
    EXPECT_EQ(progress, expected);

    ASSERT_TRUE(WaitForHistory(1));
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_EQ(entry.GetTerminationReason(), HistoryEntry::TERM_TRANSFERRED);
    EXPECT_EQ(Text(entry.GetTransferTarget()), "carol");
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 8, 2)) << "the empty destination";
    FinishOn(network);
}

TEST_F(ZorvCallsServiceFixture, CallTheFarEndAsksForWithReferIsANewCallOfItsOwn)
{
    SippPeer network(networkScenario(ReferringCalleeAndTarget()));
    ASSERT_TRUE(network.startServer(3));
    StartOn(network);
    const CLString referring = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(referring.isEmpty());

    // bob's REFER places a call to carol: announced as a call of its own.
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 2, 10000)) << network.diagnostics();
    const ActiveCallInfo added = Events<ActiveCallEvent>(ADDED)[1].GetCallInfo();
    EXPECT_NE(added.GetId(), referring);
    EXPECT_EQ(Text(added.GetNumber()), "carol");
    EXPECT_EQ(added.GetOrigin(), ActiveCallInfo::ORIGIN_OUTGOING);
    ASSERT_TRUE(
        WaitForCallState(added.GetId(), ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << network.diagnostics();

    // bob hangs up: his call goes, carol's stays and is held, resumed and ended here.
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1, 10000)) << network.diagnostics();
    EXPECT_EQ(Events<ActiveCallEvent>(REMOVED)[0].GetCallInfo().GetId(), referring);
    ActiveCallInfo call;
    ASSERT_TRUE(m_service->GetActiveCall(added.GetId(), call));
    EXPECT_EQ(call.GetCallState(), ActiveCallInfo::CALL_STATE_CONNECTED);
    ASSERT_TRUE(m_service->HoldCall(added.GetId(), true));
    ASSERT_TRUE(WaitForCallState(added.GetId(), ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD))
        << network.diagnostics();
    ASSERT_TRUE(m_service->HoldCall(added.GetId(), false));
    ASSERT_TRUE(
        WaitForCallState(added.GetId(), ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << network.diagnostics();
    ASSERT_TRUE(m_service->HangUpCall(added.GetId()));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2, 10000)) << network.diagnostics();
    EXPECT_EQ(Events<ActiveCallEvent>(REMOVED)[1].GetCallInfo().GetId(), added.GetId());
    EXPECT_EQ(Events<ActiveCallEvent>(ADDED).size(), 2u);
    ASSERT_TRUE(WaitForHistory(2));
    FinishOn(network);
}

// Two calls to the network: the second holds the first before it is dialled.
class TwoCallsTest : public ZorvCallsServiceFixture
{
protected:
    void PlaceTwoCalls(SippPeer &network)
    {
        StartOn(network);
        first = PlaceConnectedCall(network, u"bob", 1);
        ASSERT_FALSE(first.isEmpty());

        ASSERT_TRUE(m_service->MakeCall(CLString(u"dave"), 2)) << "holds the first call, dials when it is held";
        ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 2)) << network.diagnostics();
        second = Events<ActiveCallEvent>(ADDED)[1].GetCallInfo().GetId();
        EXPECT_EQ(Text(Events<ActiveCallEvent>(ADDED)[1].GetCallInfo().GetNumber()), "dave");
        ActiveCallInfo held;
        ASSERT_TRUE(m_service->GetActiveCall(first, held));
        EXPECT_EQ(held.GetMediaState(), ActiveCallInfo::MEDIA_STATE_HELD);
        ASSERT_TRUE(WaitForCallState(second, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
            << network.diagnostics();
    }

    CLString first, second;
};

TEST_F(TwoCallsTest, AttendedTransferJoinsTheHeldCallToTheOther)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(3));
    PlaceTwoCalls(network);
    ASSERT_TRUE(m_service->TransferCall(first, second));
    EXPECT_FALSE(m_service->TransferCall(first, CLString(u"nope")));
    // The far end's success ends the transferred call, named as transferred.
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    EXPECT_EQ(Events<ActiveCallEvent>(REMOVED)[0].GetCallInfo().GetId(), first);
    EXPECT_TRUE(m_recorder->Of<CallTransferStatusEvent>().empty()) << "an attended transfer's progress is not shown";

    ASSERT_TRUE(m_service->HangUpCall(second));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2)) << network.diagnostics();
    ASSERT_TRUE(WaitForHistory(2));
    std::vector<QString> transferTargets;
    for (const HistoryEntry &entry : HistoryEntries()) {
        if (entry.GetTerminationReason() == HistoryEntry::TERM_TRANSFERRED)
            transferTargets.push_back(Text(entry.GetTransferTarget()));
    }
    EXPECT_EQ(transferTargets, std::vector<QString> {"dave"});
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 9, 1)) << "the unknown target";
    FinishOn(network);
    const std::string log = network.messages();
    const size_t refer = log.find("REFER sip:");
    ASSERT_NE(refer, std::string::npos) << log;
    EXPECT_NE(messageLine(log.substr(refer), "Refer-To: ").find("?Replaces="), std::string::npos) << log.substr(refer);
}

TEST_F(TwoCallsTest, ConferenceOfTwoCallsEndsTogether)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(3));
    PlaceTwoCalls(network);
    ASSERT_TRUE(m_service->CanStartConference());
    ASSERT_TRUE(m_service->StartConference());
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            ActiveCallInfo a, b;
            return m_service->GetActiveCall(first, a) && m_service->GetActiveCall(second, b)
                && a.GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE
                && b.GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE;
        },
        8000))
        << network.diagnostics();

    ASSERT_TRUE(m_service->HangUpCall(first)) << "ends every member";
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2)) << network.diagnostics();
    QList<ActiveCallInfo> left;
    EXPECT_EQ(m_service->GetActiveCalls(left), 0);
    FinishOn(network);
}

TEST_F(ZorvCallsServiceFixture, DestroyedWhileACallIsUpWritesItsHistoryAndDropsLateReports)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString id = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(id.isEmpty());

    // Reports of the call keep coming while the service goes: hold it, then
    // destroy the service before the hold's reports are handled.
    ASSERT_TRUE(m_service->HoldCall(id, true));
    m_service.reset();
    ASSERT_TRUE(WaitForHistory(1)) << "the call in progress gets its entry";
    EXPECT_FALSE(HistoryEntries()[0].IsIncoming());

    // The line is still up; the reports of its end find no service. (The hold's
    // re-INVITE is let finish first: a BYE before its ACK would upset the peer.)
    RunEventsUntil([] { return false; }, 1000);
    for (int line = 0; line < ZORV_MAX_LINES; ++line)
        end_call(line);
    RunEventsUntil([] { return false; }, 500);
    FinishOn(network);
}

// The operator profile's dial plan, without a line: the number as dialled,
// whether the outside-line access code (9) applies, the plan's entries; the
// number made of it and the options, or no match.
TEST_F(ZorvCallsServiceFixture, DialPlanRewritesNumbersAndBlocksThem)
{
    struct Entry
    {
        const char16_t *match;
        const char16_t *replacement;
        int options;
    };
    struct Case
    {
        const char *name;
        const char16_t *number;
        bool accessCode;
        std::vector<Entry> plan;
        bool matched;
        const char16_t *result;
        int options;
    };
    const Case cases[] = {
        {"blocked, unchanged", u"5551234", false, {{u"^555", u"", 1}}, true, u"5551234", 1},
        {"access-code entry skipped without the code", u"0123", false, {{u"^0", u"X", 2}}, false, u"0123", 0},
        {"access code put in", u"0123", true, {{u"^0(.*)$", u"\\e\\1", 2}}, true, u"9123", 2},
        {"mark without the code", u"0123", false, {{u"^0(.*)$", u"\\E\\1", 0}}, true, u"123", 0},
        {"first matching entry wins", u"777", false, {{u"^8", u"x", 0}, {u"^7", u"+351", 4}, {u"^7", u"y", 8}}, true,
            u"+35177", 4},
        {"invalid expression skipped", u"777", false, {{u"(", u"x", 0}}, false, u"777", 0},
        {"format directives are plain text", u"%n%s", false, {{u"%n", u"%s%d", 0}}, true, u"%s%d%s", 0},
    };
    m_service.reset(new PickupCallsService(Services()));
    Operator *profile = m_communicator->GetService<OperatorManager>(kOperatorServiceId)->GetCurrentOperator();
    ASSERT_NE(profile, nullptr);
    Configuration()->SetStringValue(CM_PROP_CALL_SETTINGS_OUTSIDE_LINE_ACCESS_CODE, CLString(u"9"), false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLList<DialPlanEntry> plan;
        for (const Entry &e : c.plan) {
            auto *entry = new DialPlanEntry;
            entry->match = CLString(e.match);
            entry->replacement = CLString(e.replacement);
            entry->options = e.options;
            plan.add(entry);
        }
        profile->SetDialPlan(plan);
        Configuration()->SetBoolValue(CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE, c.accessCode, false);
        CLString number(c.number);
        int32_t options = -1;
        EXPECT_EQ(m_service->ApplyDialPlan(number, &options), c.matched);
        EXPECT_EQ(Text(number), QString::fromUtf16(c.result));
        if (c.matched) {
            EXPECT_EQ(options, c.options);
        }
    }

    // A blocked number is refused before anything is dialled.
    CLList<DialPlanEntry> blocking;
    auto *entry = new DialPlanEntry;
    entry->match = CLString(u"^900");
    entry->options = DialPlanEntry::OptionBlocked;
    blocking.add(entry);
    profile->SetDialPlan(blocking);
    m_recorder->Clear();
    EXPECT_FALSE(m_service->MakeCall(CLString(u"900123"), 1));
    EXPECT_FALSE(m_service->MakeCall(CLString(), 1));
    RunEventsUntil([&] { return ErrorLogEntries(*m_recorder).size() >= 2; }, 2000);
    const std::vector<ErrorLogEntry> logged = ErrorLogEntries(*m_recorder);
    ASSERT_EQ(logged.size(), 2u);
    for (const ErrorLogEntry &e : logged) {
        EXPECT_EQ(e.GetAction(), 2);
        EXPECT_EQ(e.GetErrorCode(), 2);
    }
    EXPECT_TRUE(Events<ActiveCallEvent>(ADDED).empty());
    profile->SetDialPlan(CLList<DialPlanEntry>());
}

// The call-park subscription of the application server: parked calls come and
// go as offered calls, at the instant the server reports.
TEST_F(ZorvCallsServiceFixture, ParkedCallsAreOfferedAtTheirReportedTime)
{
    const std::string park = "      Centrex-Service: CallPark\n";
    const auto notify = [&](int cseq, const std::string &state, const std::string &entries) {
        return sendNotify(cseq, "presence", state, "", "", park + entries);
    };
    const std::string flow = recvSubscribe(check("service", "Centrex-Service: CallPark"), true)
        + answerSubscribe(200, 300, true)
        + notify(1, "active;expires=300",
            "      Terminal-Status: 1;p1;\"Re%sception\";\"+34911\";45;0042\n"
            "      Terminal-Status: 0;p2;\"Sales\";\"+34922\";5;7\n")
        + recvResponse(200) + "  <pause milliseconds=\"700\"/>\n"
        + notify(2, "active;expires=300", "      Terminal-Status: 1;p1;\"Re%sception\";\"+34911\";45;0042\n")
        + recvResponse(200) + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + notify(3, "terminated", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "service,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    // Far from UTC, so that a time shifted by the local offset shows.
    ScopedEnvironment zone("TZ", "Asia/Kolkata");
    tzset();
    StartOn(server);
    ASSERT_EQ(zorv_callpark_monitor(1), ZORV_SUCCESS);
    const int64_t now = CLDateTime::currentTimeSeconds();

    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 2)) << server.diagnostics();
    std::map<QString, IncomingCallInfo> parked;
    for (const IncomingCallEvent &event : Events<IncomingCallEvent>(ADDED))
        parked[Text(event.GetCallInfo().GetId())] = event.GetCallInfo();
    ASSERT_EQ(parked.count("p1"), 1u);
    ASSERT_EQ(parked.count("p2"), 1u);
    // The server reports how long ago each call was parked.
    EXPECT_NEAR(static_cast<double>(parked["p1"].GetTime().toSeconds()), now - 45, 5) << "not shifted by the offset";
    EXPECT_NEAR(static_cast<double>(parked["p2"].GetTime().toSeconds()), now - 5, 5);
    EXPECT_EQ(parked["p1"].GetKind(), IncomingCallInfo::KIND_GROUP_PARKED);
    EXPECT_EQ(parked["p2"].GetKind(), IncomingCallInfo::KIND_PARKED);
    EXPECT_EQ(Text(parked["p1"].GetNumber()), "+34911");
    EXPECT_EQ(Text(parked["p1"].GetExtraText()), "Re%sception");
    // One marker left for the pickup code; the server's "%" is text, not a marker.
    EXPECT_EQ(Text(m_service->PickupTextOf(CLString(u"p1"))), "#%s#Re%%sception#0042*");

    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 1)) << server.diagnostics();
    const std::vector<IncomingCallEvent> removed = Events<IncomingCallEvent>(REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(Text(removed[0].GetCallInfo().GetId()), "p2");
    EXPECT_EQ(removed[0].GetReason(), 0);

    // This back-end builds no pickup feature code of its own for parked calls.
    EXPECT_FALSE(m_service->ParkCall(CLString(u"p1"), true));
    EXPECT_EQ(zorv_callpark_monitor(0), ZORV_SUCCESS);
    RunEventsUntil([] { return false; }, 500);
    FinishOn(server);
}

namespace {

// An unsolicited message-summary NOTIFY towards the line.
std::string MessageSummary(int cseq, const std::string &body)
{
    return R"(  <send><![CDATA[
      NOTIFY sip:alice@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:voicemail@[local_ip]:[local_port]>;tag=[pid]mwi[call_number]
      To: <sip:alice@[remote_ip]:[remote_port]>
      Call-ID: [call_id]
      CSeq: )"
        + std::to_string(cseq) + R"( NOTIFY
      Max-Forwards: 70
      Event: message-summary
      Content-Type: application/simple-message-summary
      Content-Length: [len]

)" + body
        + R"(
  ]]></send>
  <recv response="200"/>
)";
}

} // namespace

// Every message-summary notification sets the waiting flag from its exact text.
TEST_F(ZorvCallsServiceFixture, VoicemailIndicationFollowsEveryMessageSummary)
{
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    StartOn(network);
    SippPeer notifier("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"notifier\">\n"
        + MessageSummary(1, "      Messages-Waiting: yes\n      Voice-Message: 2/8 (0/2)")
        + MessageSummary(2, "      Messages-Waiting: no\n      Voice-Message: 0/8 (0/2)")
        + MessageSummary(3, "      messages-waiting: yes") + "</scenario>\n");
    ASSERT_TRUE(notifier.startClient(ZorvPort()));
    EXPECT_EQ(notifier.wait(15000), 0) << notifier.diagnostics();
    ASSERT_TRUE(RunEventsUntil([&] { return m_recorder->Of<VoicemailEvent>().size() >= 3; }, 5000));
    std::vector<int> waiting;
    for (const VoicemailEvent &event : m_recorder->Of<VoicemailEvent>())
        waiting.push_back(event.GetMessagesWaiting());
    EXPECT_EQ(waiting, (std::vector<int> {1, 0, 0})) << "the text must match exactly";
    int stored = -1;
    EXPECT_EQ(Configuration()->GetIntValue(CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, &stored), 0);
    EXPECT_EQ(stored, 0);
    FinishOn(network);
}

// The queue subscription of the application server: waiting calls come and go
// as offered calls of the queue, at the instant the server reports.
TEST_F(ZorvCallsServiceFixture, QueuedCallsFollowTheQueueReports)
{
    const std::string queue = "      Centrex-Service: Queue\n";
    const auto notify = [&](int cseq, const std::string &state, const std::string &entries) {
        return sendNotify(cseq, "presence", state, "", "", queue + entries);
    };
    const std::string flow = recvSubscribe(check("service", "Centrex-Service: Queue"), true)
        + answerSubscribe(200, 300, true)
        + notify(1, "active;expires=300",
            "      Terminal-Status: 1;0611;abc;30\n      Terminal-Status: 9;2;0622;def;10;5\n"
            "      Operator-Monitoring: required;reason=x\n")
        + recvResponse(200) + "  <pause milliseconds=\"700\"/>\n"
        + notify(2, "active;expires=300", "      Terminal-Status: 1;0633;ghi;5\n") + recvResponse(200)
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + notify(3, "terminated;reason=timeout", "") + recvResponse(200);
    SippPeer server(eventServerScenario(flow, "service,unsub"));
    ASSERT_TRUE(server.startServer(2, 40));
    ScopedEnvironment zone("TZ", "Asia/Kolkata"); // a shift by the local offset would show
    tzset();
    StartOn(server);
    m_service->AddQueue(0, CLString(u"4000"));
    int queueId = -1;
    ASSERT_EQ(calls_queue_add(u"4000", 1, &queueId), ZORV_SUCCESS);
    ASSERT_EQ(queueId, 0);
    const int64_t now = CLDateTime::currentTimeSeconds();

    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 2)) << server.diagnostics();
    std::vector<IncomingCallInfo> waiting;
    for (const IncomingCallEvent &event : Events<IncomingCallEvent>(ADDED))
        waiting.push_back(event.GetCallInfo());
    ASSERT_EQ(waiting.size(), 2u);
    struct Expected
    {
        const char *number;
        int age;
        int priority;
    };
    const Expected expected[] = {{"0611", 30, 0}, {"0622", 10, 3}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].number);
        EXPECT_EQ(Text(waiting[i].GetNumber()), expected[i].number) << "the leading + taken off";
        EXPECT_EQ(waiting[i].GetQueueId().intValue(), 0);
        EXPECT_EQ(waiting[i].GetKind(), IncomingCallInfo::KIND_QUEUED);
        EXPECT_EQ(waiting[i].GetPriority(), expected[i].priority);
        EXPECT_NEAR(static_cast<double>(waiting[i].GetTime().toSeconds()), now - expected[i].age, 5);
    }
    QueueInfo monitored;
    ASSERT_TRUE(m_service->GetQueue(CLInteger(0), monitored));
    EXPECT_EQ(monitored.GetState(), QueueInfo::STATE_MONITORED);

    // The next report lists another call: the two leave, the new one comes.
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 2)) << server.diagnostics();
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 3)) << server.diagnostics();
    EXPECT_EQ(Text(Events<IncomingCallEvent>(ADDED)[2].GetCallInfo().GetNumber()), "0633");
    QList<IncomingCallInfo> left;
    ASSERT_EQ(m_service->GetIncomingCalls(left), 1);

    EXPECT_EQ(calls_queue_monitor(queueId, 0), ZORV_SUCCESS);
    RunEventsUntil([] { return false; }, 500);
    FinishOn(server);
}

// A call placed through a dial-plan entry that forbids holding it keeps the
// line: no hold, and no other call that would need it held.
TEST_F(ZorvCallsServiceFixture, CallThatMayNotBeHeldBlocksHoldAndNewCalls)
{
    Operator *profile = m_communicator->GetService<OperatorManager>(kOperatorServiceId)->GetCurrentOperator();
    ASSERT_NE(profile, nullptr);
    CLList<DialPlanEntry> plan;
    auto *entry = new DialPlanEntry;
    entry->match = CLString(u"^bob$");
    entry->options = DialPlanEntry::OptionCallFlag8;
    plan.add(entry);
    profile->SetDialPlan(plan);

    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString id = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(m_service->HoldCall(id, true));
    EXPECT_FALSE(m_service->MakeCall(CLString(u"dave"), 2));
    RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(Events<ActiveCallEvent>(ADDED).size(), 1u) << "nothing else dialled";
    ActiveCallInfo call;
    ASSERT_TRUE(m_service->GetActiveCall(id, call));
    EXPECT_EQ(call.GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);

    ASSERT_TRUE(m_service->HangUpCall(id));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    profile->SetDialPlan(CLList<DialPlanEntry>());
    FinishOn(network);
}

// A blind transfer that the far end accepts (202) and then reports failed
// (503): the call stays up and its history does not read "transferred".
TEST_F(ZorvCallsServiceFixture, FailedTransferIsNotRecordedAsTransferred)
{
    SippPeer network(networkScenario(ReferEndingCallee("503 Service Unavailable")));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString id = PlaceConnectedCall(network, u"bob", 1);
    ASSERT_FALSE(id.isEmpty());

    ASSERT_TRUE(m_service->TransferCallToNumber(id, CLString(u"carol")));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            for (const CallTransferStatusEvent &event : m_recorder->Of<CallTransferStatusEvent>()) {
                if (event.IsFinal())
                    return true;
            }
            return false;
        },
        8000))
        << network.diagnostics();
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 8, 503));
    ActiveCallInfo call;
    ASSERT_TRUE(m_service->GetActiveCall(id, call)) << "the call goes on";
    EXPECT_TRUE(call.GetTransferTarget().isEmpty());

    ASSERT_TRUE(m_service->HangUpCall(id));
    ASSERT_TRUE(WaitForHistory(1)) << network.diagnostics();
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_NE(entry.GetTerminationReason(), HistoryEntry::TERM_TRANSFERRED);
    EXPECT_TRUE(entry.GetTransferTarget().isEmpty());
    FinishOn(network);
}

// Bob's own re-INVITE meets the hold (491): the hold goes out once more after a pause
// of 2.1 to 4 s. Taken (true), the call is held with no error; refused again (false),
// the call stays active and its update carries the refusal, which the error log keeps.
class HoldRetryTest : public ZorvCallsServiceFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HoldRetryTest, HoldThatMeetsARequestOfTheFarEndIsTriedOnceMoreAndItsRefusalShows)
{
    const bool retryTaken = GetParam();
    const std::string hold = receiveChecked("request=\"INVITE\"", {{"a=sendonly", "held"}});
    const std::string pending = reply("491 Request Pending", false) + receive("request=\"ACK\"");
    const std::string flow = std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
        + receive("request=\"ACK\"") + hold + pending + hold
        + (retryTaken ? reply("200 OK", false, "", sdp("recvonly", 2)) + receive("request=\"ACK\"") : pending)
        + receive("request=\"BYE\"") + reply("200 OK", false);
    SippPeer network(networkScenario(flow));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString id = PlaceConnectedCall(network, u"bob", 7);
    ASSERT_FALSE(id.isEmpty());
    const size_t updates = Events<ActiveCallEvent>(UPDATED).size();

    ASSERT_TRUE(m_service->HoldCall(id, true));
    const auto refusal = [&] {
        const std::vector<ActiveCallEvent> events = Events<ActiveCallEvent>(UPDATED);
        for (size_t k = updates; k < events.size(); ++k) {
            if (events[k].GetCallInfo().GetId() == id && events[k].GetReason() != 0)
                return events[k];
        }
        return ActiveCallEvent(ActiveCallInfo(), 0, 0);
    };
    // Bounded by the longest pause and a margin for a loaded machine.
    if (retryTaken) {
        ASSERT_TRUE(WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD, 10000))
            << network.diagnostics();
        EXPECT_EQ(refusal().GetEventType(), 0);
        EXPECT_FALSE(HasErrorLogEntry(*m_recorder, 6, 491));
    } else {
        ASSERT_TRUE(RunEventsUntil([&] { return refusal().GetEventType() == UPDATED; }, 10000))
            << network.diagnostics();
        const ActiveCallEvent refused = refusal();
        EXPECT_EQ(refused.GetReason(), 491);
        EXPECT_EQ(refused.GetCallInfo().GetCallState(), ActiveCallInfo::CALL_STATE_CONNECTED);
        EXPECT_EQ(refused.GetCallInfo().GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);
        EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 6, 491));
        ActiveCallInfo call;
        ASSERT_TRUE(m_service->GetActiveCall(id, call));
        EXPECT_EQ(call.GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);
    }
    ASSERT_TRUE(m_service->HangUpCall(id));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    FinishOn(network);
}

INSTANTIATE_TEST_SUITE_P(RetryTakenOrRefused, HoldRetryTest, ::testing::Bool());

// Carol refuses to be held (488): a new call and an answer that wait for her
// hold fail where the user sees them, and her call goes on with its media.
TEST_F(ZorvCallsServiceFixture, RefusedHoldFailsTheWaitingCallOrAnswerVisibly)
{
    SippPeer network(networkScenario(answeringCallee("", {}, "carol")));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    const CLString carol = PlaceConnectedCall(network, u"carol", 1);
    ASSERT_FALSE(carol.isEmpty());

    ASSERT_TRUE(m_service->MakeCall(CLString(u"dave"), 2)) << "holds carol first";
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 1)) << network.diagnostics();
    const ActiveCallEvent unplaced = Events<ActiveCallEvent>(REMOVED)[0];
    const CLString unplacedId = unplaced.GetCallInfo().GetId();
    EXPECT_NE(unplacedId, carol);
    EXPECT_EQ(Text(unplaced.GetCallInfo().GetNumber()), "dave");
    EXPECT_EQ(unplaced.GetReason(), 488);
    ASSERT_EQ(Events<ActiveCallEvent>(ADDED).size(), 2u) << "announced, so that its caller can drop it";
    EXPECT_EQ(Events<ActiveCallEvent>(ADDED)[1].GetCallInfo().GetId(), unplacedId);
    EXPECT_EQ(m_service->GetCallUserData(unplacedId), 2u) << "its caller finds its own row";
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 2, 488));
    ActiveCallInfo call;
    ASSERT_TRUE(m_service->GetActiveCall(carol, call));
    EXPECT_EQ(call.GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);

    SippPeer caller(Caller(ZorvPort(), "<sip:5551234@127.0.0.1>", "", CallerEnd::Refused486));
    ASSERT_TRUE(caller.startClient(ZorvPort()));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << caller.diagnostics();
    const CLString ringing = Events<IncomingCallEvent>(ADDED)[0].GetCallInfo().GetId();
    ASSERT_TRUE(m_service->AnswerCall(ringing, 3)) << "holds carol first";
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(UPDATED, 1)) << network.diagnostics();
    EXPECT_EQ(Events<IncomingCallEvent>(UPDATED)[0].GetReason(), 488) << "the answer did not go through";
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 4, 488));
    IncomingCallInfo stillRinging;
    EXPECT_TRUE(m_service->GetIncomingCall(ringing, stillRinging));
    ASSERT_TRUE(m_service->HangUpCall(ringing));
    EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();

    ASSERT_TRUE(m_service->HangUpCall(carol));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2)) << network.diagnostics();
    FinishOn(network);
    EXPECT_EQ(network.messages().find("INVITE sip:dave"), std::string::npos) << "dave was never dialled";
}

// Two calls asked for while a call is up, the second before the first one's hold
// is done: the first goes out once the hold is, the second fails at once and says so.
TEST_F(ZorvCallsServiceFixture, ACallAskedForDuringAnotherOnesHoldFailsVisiblyAndTheFirstGoesOut)
{
    // The hold is answered late, so that the second call is asked for while it is under way.
    std::string callee = answeringCallee();
    const std::string heldAnswer = "  <label id=\"heldanswer\"/>\n";
    callee.insert(callee.find(heldAnswer) + heldAnswer.size(), "  <pause milliseconds=\"500\"/>\n");
    SippPeer network(networkScenario(callee));
    ASSERT_TRUE(network.startServer(3));
    StartOn(network);
    const CLString carol = PlaceConnectedCall(network, u"carol", 1);
    ASSERT_FALSE(carol.isEmpty());

    ASSERT_TRUE(m_service->MakeCall(CLString(u"dave"), 2)) << "holds carol first";
    EXPECT_FALSE(m_service->MakeCall(CLString(u"erin"), 3));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(ADDED, 2)) << network.diagnostics();
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 2, ZORV_ERR_LINE_ALREADY_CONNECTED));
    const ActiveCallInfo dave = Events<ActiveCallEvent>(ADDED)[1].GetCallInfo();
    EXPECT_EQ(Text(dave.GetNumber()), "dave");
    ASSERT_TRUE(
        WaitForCallState(dave.GetId(), ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << network.diagnostics();
    EXPECT_EQ(m_service->GetCallUserData(dave.GetId()), 2u);
    EXPECT_EQ(Events<ActiveCallEvent>(ADDED).size(), 2u) << "erin was not announced";

    ASSERT_TRUE(m_service->HangUpCall(dave.GetId()));
    ASSERT_TRUE(m_service->HangUpCall(carol));
    ASSERT_TRUE(WaitForEvents<ActiveCallEvent>(REMOVED, 2)) << network.diagnostics();
    FinishOn(network);
    EXPECT_EQ(network.messages().find("INVITE sip:erin"), std::string::npos);
}

// Two callers answered one right after the other, the first still waiting for
// its ACK: the first is active from its answer on, so the second is not
// answered beside it.
TEST_F(ZorvCallsServiceFixture, AnswerWhileAnotherAnswerIsConnectingGivesNoSecondMedia)
{
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    StartOn(network);
    SippPeer first(Caller(ZorvPort(), "<sip:5551001@127.0.0.1>", "", CallerEnd::Answered));
    ASSERT_TRUE(first.startClient(ZorvPort()));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1)) << first.diagnostics();
    SippPeer second(Caller(ZorvPort(), "<sip:5551002@127.0.0.1>", "", CallerEnd::Refused486));
    ASSERT_TRUE(second.startClient(ZorvPort()));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 2)) << second.diagnostics();
    const CLString a = Events<IncomingCallEvent>(ADDED)[0].GetCallInfo().GetId();
    const CLString b = Events<IncomingCallEvent>(ADDED)[1].GetCallInfo().GetId();

    ASSERT_TRUE(m_service->AnswerCall(a, 1));
    ActiveCallInfo answered;
    EXPECT_TRUE(m_service->GetActiveCall(a, answered)) << "active from the answer on";
    EXPECT_EQ(m_service->GetCallUserData(a), 1u);
    EXPECT_FALSE(m_service->AnswerCall(b, 2)) << "the first is still being set up";
    EXPECT_TRUE(RunEventsUntil([&] { return HasErrorLogEntry(*m_recorder, 4, 12); }, 4000));
    ASSERT_TRUE(WaitForCallState(a, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE))
        << first.diagnostics();
    IncomingCallInfo ringing;
    EXPECT_TRUE(m_service->GetIncomingCall(b, ringing)) << "still ringing";
    ASSERT_TRUE(m_service->HangUpCall(b));
    EXPECT_EQ(second.wait(10000), 0) << second.diagnostics();
    EXPECT_EQ(first.wait(10000), 0) << first.diagnostics();
    ASSERT_TRUE(WaitForHistory(2));
    FinishOn(network);
}

// A pickup of a queued call whose feature-code call is refused: the call is
// offered again with the refusal as the reason, so that its row rings on.
TEST_F(ZorvCallsServiceFixture, RefusedPickupOffersTheQueuedCallAgain)
{
    SippPeer network(networkScenario(RefusingCallee("403 Forbidden")));
    ASSERT_TRUE(network.startServer(2));
    StartOn(network);
    m_service->OfferQueuedCall(CLString(u"queued-1"), CLString(u"5557000"));
    ASSERT_TRUE(m_service->AnswerCall(CLString(u"queued-1"), 9));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(UPDATED, 1)) << network.diagnostics();
    const IncomingCallEvent again = Events<IncomingCallEvent>(UPDATED)[0];
    EXPECT_EQ(again.GetReason(), 403);
    EXPECT_EQ(again.GetCallInfo().GetSource(), IncomingCallInfo::SOURCE_OFFERED);
    EXPECT_TRUE(HasErrorLogEntry(*m_recorder, 4, 403));
    IncomingCallInfo offered;
    ASSERT_TRUE(m_service->GetIncomingCall(CLString(u"queued-1"), offered));
    EXPECT_EQ(offered.GetSource(), IncomingCallInfo::SOURCE_OFFERED);
    FinishOn(network);
}
