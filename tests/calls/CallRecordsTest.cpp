/*
 * Checks the call records, the events that carry them and the back-end interface behind them, each
 * test building its own objects. The record tests cover how a remote party's text is read, what a
 * record without data answers and that copies do not follow later changes. The event tests read
 * typed values back out of a plain CommunicatorEvent, including after a post through the
 * dispatcher. The last tests run CallsOperations through MockCallsService, from its default
 * answers to a three-way conference.
 */
#include "ActiveCall.h"
#include "ActiveCallEvent.h"
#include "CallReportEvent.h"
#include "CallTransferStatusEvent.h"
#include "CallsForwardingEvent.h"
#include "CallsManagerCategory.h"
#include "CallsOperations.h"
#include "DoNotDisturbEvent.h"
#include "EventDispatcher.h"
#include "IncomingCallEvent.h"
#include "LocalIncomingCall.h"
#include "MockCallsService.h"
#include "QueueMonitoringEvent.h"
#include "QueueNameChangeEvent.h"
#include "QueuesManagementStateEvent.h"
#include "VoicemailEvent.h"

#include "CallEventRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Gives a QString, which EXPECT_EQ can compare directly with the plain string literals in the
// tables.
QString Text(const CLString &text)
{
    return text.toQString();
}

} // namespace

TEST(CallRecordsTest, RemoteInformationGivesNumberAndDisplayName)
{
    // The number is the part between the scheme and the "@", so "sip:123@host;user=phone" gives
    // 123, and a tel address keeps its plus sign. A quoted name may itself hold an address: in the
    // row with "<tel:+18005551234;" the number is x, from the address after the closing quote.
    // With an unclosed quote the number is still found but the name is empty. An anonymous caller
    // gives neither, even though the text has the name "Hidden".
    struct Case
    {
        const char16_t *remote;
        const char *number;
        const char *name;
    } cases[] = {
        {u"\"Ann Lee\" <sip:123@host;user=phone>", "123", "Ann Lee"},
        {u"<tel:+390655512304>", "+390655512304", ""},
        {u"sip:456@example.org", "456", ""},
        {u"\"\" <sip:789@h>", "789", ""},
        {u"\"Unclosed <sip:321@h>", "321", ""},
        {u"\"Bob \\\"B\\\" Lee\" <sip:555@h>", "555", "Bob \"B\" Lee"},
        {u"\"<tel:+18005551234;\" <sip:x@y>", "x", "<tel:+18005551234;"},
        {u"\"Hidden\" <sip:anonymous@h>", "", ""},
        {u"unavailable", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(CLString(c.remote)).toStdString());
        // Only the remote text varies; the other arguments are the same in all rows.
        const IncomingCallInfo call(
            CLString(u"id"), CLInteger(-1), CLDateTime(), CLString(c.remote), 1, 6, 0, CLString());
        EXPECT_EQ(Text(call.GetNumber()), c.number);
        EXPECT_EQ(Text(call.GetDisplayName()), c.name);
    }
}

TEST(CallRecordsTest, RecordsWithoutDataAnswerDefaultsAndCopiesDetachOnWrite)
{
    const ActiveCallInfo none;
    EXPECT_FALSE(none.IsValid());
    // -1 stands for "no queue", also in the calls built below without one.
    EXPECT_EQ(none.GetQueueId().intValue(), -1);
    EXPECT_EQ(none.GetCallState(), 0);
    EXPECT_TRUE(none.GetId().isEmpty());
    // Without data the priority is 10, not 0, so a default record differs here from a local call,
    // which carries 0.
    EXPECT_EQ(IncomingCallInfo().GetPriority(), 10);
    EXPECT_EQ(QueueInfo().GetId().intValue(), -1);
    QueueInfo noQueue;
    noQueue.SetState(4);
    EXPECT_EQ(noQueue.GetState(), 0) << "a setter on a record without data changes nothing";

    QueueInfo queue(CLInteger(5), CLString(u"Sales"), CLString(u"100"));
    EXPECT_EQ(queue.GetState(), QueueInfo::STATE_NOT_MONITORED);
    // Taken before the setters run. Its old name and state afterwards show that the first write
    // gave the original data of its own.
    const QueueInfo copy(queue);
    queue.SetDisplayName(CLString(u"Support"));
    queue.SetState(QueueInfo::STATE_MONITORED_CONFIRMED);
    EXPECT_EQ(Text(copy.GetDisplayName()), "Sales");
    EXPECT_FALSE(copy.IsMonitored());
    EXPECT_TRUE(queue.IsMonitored());
    // The confirmed state counts as monitored too, so both questions are answered with true.
    EXPECT_TRUE(queue.IsMonitoringConfirmed());

    const IncomingCallInfo offered(
        CLString(u"c"), CLInteger(1), CLDateTime(), CLString(u"sip:1@h"), 1, 2, 3, CLString());
    // Copies the offered call under a new source. The kind comes along, and the original keeps its
    // source 1.
    const IncomingCallInfo pickup(offered, IncomingCallInfo::SOURCE_PICKUP_REQUESTED);
    EXPECT_EQ(offered.GetSource(), 1);
    EXPECT_EQ(pickup.GetSource(), 2);
    EXPECT_EQ(pickup.GetKind(), 2);

    const LocalIncomingCall local(0, CLString(u"l"), CLInteger(-1), CLDateTime(), CLString(u"sip:2@h"));
    EXPECT_EQ(local.GetInfo().GetSource(), 1);
    EXPECT_EQ(local.GetInfo().GetKind(), 6);
    EXPECT_EQ(local.GetInfo().GetPriority(), 0);
}

TEST(CallRecordsTest, ActiveCallStateTimeStartsAtFirstConnectAndTellsItsDestruction)
{
    // Reads the call from inside the callback, so the call's information must still be intact
    // while its destructor reports.
    struct Witness : ActiveCall::DestructorCallback
    {
        void OnActiveCallDestroyed(ActiveCall *call) override { lastState = call->GetInfo().GetCallState(); }
        // No state set below is -1, so a different value at the end proves that the callback ran.
        int lastState = -1;
    } witness;

    // The factory returns a plain pointer and the unique_ptr takes it over. The witness is
    // declared earlier and so is destroyed later, which the call needs, as it holds the witness's
    // address.
    std::unique_ptr<ActiveCall> call(ActiveCall::ForOutgoing(1, CLString(u"x"), CLString(u"5"), CLString()));
    ASSERT_TRUE(call);
    call->SetDestructorCallback(&witness);
    // A copy from before any change. The check further down shows that an outgoing call begins in
    // state 1.
    const ActiveCallInfo carried = call->GetInfo();
    call->SetState(3, 1);
    call->SetTransferTarget(CLString(u"old"));
    // State 4 is the connected one. Reaching it for the first time sets the state time and drops
    // the transfer target "old".
    call->SetState(4, 2);
    EXPECT_TRUE(call->GetInfo().GetTransferTarget().isEmpty()) << "a first connect starts afresh";
    const int64_t connectedAt = call->GetInfo().GetStateTime().toMilliseconds();
    // Not strictly greater, because both times can fall within the same millisecond.
    EXPECT_GE(connectedAt, carried.GetStateTime().toMilliseconds());
    call->SetTransferTarget(CLString(u"600"));
    // Setting the connected state again changes only the second value. The state time stays at the
    // first connect, so a duration counted from it does not restart.
    call->SetState(4, 3);
    EXPECT_EQ(call->GetInfo().GetStateTime().toMilliseconds(), connectedAt);
    call->SetState(7, 1);
    // "600" was set after the first connect, and neither the repeated state 4 nor the change to 7
    // cleared it.
    EXPECT_EQ(Text(call->GetInfo().GetTransferTarget()), "600");
    EXPECT_EQ(carried.GetCallState(), 1) << "a copy taken earlier keeps its state";
    // Destroys the call here and not at the end of the test, so that the witness can be read on
    // the next line.
    call.reset();
    EXPECT_EQ(witness.lastState, 7);

    // The time of 1000 ms and queue 3 are easy to recognise: the picked-up call must take both
    // from the offer and not from the moment of pickup.
    const IncomingCallInfo parked(
        CLString(u"p"), CLInteger(3), CLDateTime(1000), CLString(u"sip:9@h"), 1, 2, 0, CLString());
    std::unique_ptr<ActiveCall> picked(ActiveCall::FromOffered(2, parked, 4));
    EXPECT_EQ(picked->GetInfo().GetOrigin(), ActiveCallInfo::ORIGIN_PICKED_UP);
    EXPECT_EQ(picked->GetInfo().GetTime().toMilliseconds(), 1000);
    EXPECT_EQ(picked->GetInfo().GetQueueId().intValue(), 3);
}

// Every getter answers its default for an event that carries no keys.
TEST(CallEventsTest, GettersAnswerDefaultsForAbsentKeys)
{
    struct Case
    {
        const char *name;
        const CommunicatorEventType *type;
        // Receives the plain event, wraps it in its own event class and returns true when the
        // getters checked give their defaults.
        std::function<bool(const CommunicatorEvent &)> hasDefaults;
    } cases[] = {
        {"ActiveCallEvent", &ActiveCallEvent::Type,
            [](const CommunicatorEvent &e) {
                const ActiveCallEvent v(e);
                // A missing reason is -1 and not 0, because 0 is a reason that events do carry, as
                // in the one posted in the next test.
                return !v.GetCallInfo().IsValid() && v.GetEventType() == 0 && v.GetReason() == -1;
            }},
        {"IncomingCallEvent", &IncomingCallEvent::Type,
            [](const CommunicatorEvent &e) {
                const IncomingCallEvent v(e);
                return !v.GetCallInfo().IsValid() && v.GetEventType() == 0 && v.GetReason() == -1;
            }},
        {"CallTransferStatusEvent", &CallTransferStatusEvent::Type,
            [](const CommunicatorEvent &e) {
                const CallTransferStatusEvent v(e);
                return !v.GetCallInfo().IsValid() && v.GetStatusCode() == 0 && !v.IsFinal();
            }},
        {"CallReportEvent", &CallReportEvent::Type,
            [](const CommunicatorEvent &e) { return CallReportEvent(e).GetFileName().isEmpty(); }},
        {"DoNotDisturbEvent", &DoNotDisturbEvent::Type,
            [](const CommunicatorEvent &e) { return !DoNotDisturbEvent(e).IsEnabled(); }},
        {"QueueMonitoringEvent", &QueueMonitoringEvent::Type,
            [](const CommunicatorEvent &e) {
                const QueueMonitoringEvent v(e);
                return !v.GetQueueInfo().IsValid() && !v.IsChanged();
            }},
        {"QueueNameChangeEvent", &QueueNameChangeEvent::Type,
            [](const CommunicatorEvent &e) { return !QueueNameChangeEvent(e).GetQueueInfo().IsValid(); }},
        {"QueuesManagementStateEvent", &QueuesManagementStateEvent::Type,
            [](const CommunicatorEvent &e) {
                const QueuesManagementStateEvent v(e);
                return v.GetState() == 0 && v.GetReason() == -1;
            }},
        {"VoicemailEvent", &VoicemailEvent::Type,
            [](const CommunicatorEvent &e) { return VoicemailEvent(e).GetMessagesWaiting() == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The event is made from its type alone, so it has no values for the getters to find.
        EXPECT_TRUE(c.hasDefaults(CommunicatorEvent(*c.type)));
    }
    // Even an event made without settings has a data map to read; it is just empty.
    EXPECT_EQ(CallsForwardingEvent().GetData()->count(), 0);
    const QueuesManagementStateEvent state(2, 0);
    EXPECT_EQ(state.GetData()->get(CLInteger(0)), nullptr) << "the state is under key 1";
    EXPECT_EQ(state.GetState(), 2);
}

// The dispatcher's handler keeps copies; they must hold the records after the poster's event and the
// back-end's own record are gone.
TEST(CallEventsTest, PostedCopiesOutliveThePosterAndItsRecord)
{
    // Declared before the keeper, so it outlives it. That is why the handler is taken back before
    // the test ends.
    EventDispatcher dispatcher;
    struct Keeper : EventListener
    {
        // Copies only the CommunicatorEvent part, so whatever a typed event offers must be
        // readable from the base data alone.
        void OnEvent(const CommunicatorEvent &event) override { kept.push_back(event); }
        std::vector<CommunicatorEvent> kept;
    } keeper;
    dispatcher.SetPostHandler(&keeper);
    {
        // On the heap so that it can be deleted at a chosen moment, after the post and before the
        // kept copy is read.
        auto *record = new ActiveCallInfo(
            CLString(u"call-1"), CLInteger(-1), CLDateTime(), CLString(u"555"), CLString(), CLDateTime(), 2, 4, 2);
        {
            // The inner block destroys the poster's event first. Only then is the record changed
            // and deleted, so the kept copy has neither left to lean on.
            const ActiveCallEvent event(*record, 2, 0);
            dispatcher.Post(event);
        }
        // The record had media state 2 when it was posted. The kept event must still answer 2
        // below, not this 3.
        record->SetMediaState(3);
        delete record;
    }
    dispatcher.SetPostHandler(nullptr);
    // No event loop has run, so the handler must have been given the event during Post itself.
    ASSERT_EQ(keeper.kept.size(), 1u);
    // Builds the typed event again from the kept base copy, as a real listener would.
    const ActiveCallEvent received(keeper.kept[0]);
    EXPECT_EQ(Text(received.GetCallInfo().GetNumber()), "555");
    EXPECT_EQ(received.GetCallInfo().GetMediaState(), 2);
    EXPECT_EQ(received.GetEventType(), 2);
    EXPECT_EQ(received.GetReason(), 0);
}

TEST(CallsOperationsTest, ForwardingDefaultsAndTheServiceCategory)
{
    // A back-end without forwarding, as the interface leaves it (the test account's
    // back-end has forwarding of its own: ask the interface's defaults directly).
    struct WithoutForwarding : MockCallsService
    {
        using MockCallsService::MockCallsService;
        bool IsCallsForwardingSupported() override { return false; }
    } mock(nullptr);
    CallsOperations &calls = mock;
    // Naming the class in the call switches off virtual dispatch, so the interface's own body runs
    // and not the override in the mock.
    EXPECT_FALSE(calls.CallsOperations::IsCallsForwardingSupported());
    EXPECT_EQ(calls.CallsOperations::SetCallsForwardingSettings(1, CallsForwardingSettings()),
        CLStatusCode(SC_NOT_SUPPORTED));
    CLStatusCode status;
    // The answer is a plain default rule, so it is the status that tells a caller that forwarding
    // is missing and not merely switched off.
    const CallsForwardingSettings rule = calls.CallsOperations::GetCallsForwardingSettings(3, &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_SUPPORTED));
    EXPECT_FALSE(rule.enabled);
    EXPECT_TRUE(rule.number.isEmpty());
    EXPECT_FALSE(calls.RestoreQueuesMonitoring());

    struct Case
    {
        int code;
        bool success;
        const char *text;
    } cases[] = {
        {-3, false, "Invalid FAC codecs configuration (ERR_INVALID_FAC_CODECS)"},
        {-1, false, "Invalid OCP configuration (ERR_INVALID_OCP_CONFIG)"},
        {1, true, "No monitorable queues found (WARN_NO_QUEUES_FOUND)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const CLStatusCode code = MakeCallsManagerStatus(c.code);
        // The sign decides: negative codes are failures, while the positive 1 is a warning that
        // still counts as success and has a message.
        EXPECT_EQ(code.isSuccess(), c.success);
        EXPECT_EQ(code.message(), c.text);
    }
}

TEST(CallsOperationsTest, MockQueueIdsKeepTheWholeNumberWithinThirtyOneBits)
{
    struct Case
    {
        const char *number;
        // The lower 31 bits of the number, which never give a negative id. 390612345671 less 181
        // times 2147483648 leaves 1917805383, while 12345 fits and stays as it is. Text that is no
        // number gives 0.
        int id;
    } cases[] = {
        {"390612345671", static_cast<int>(390612345671LL & 0x7fffffff)},
        {"12345", 12345},
        {"not a number", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(MockCallsService::QueueIdOf(QString::fromLatin1(c.number)).intValue(), c.id);
    }
}

TEST(CallsOperationsTest, MockConferenceIsHeldAsAWholeAndSplitsBackIntoCalls)
{
    MockCallsService calls(nullptr); // no profile: the conference stays on this device
    ASSERT_TRUE(calls.MakeCall(CLString(u"101"), 0));
    ASSERT_TRUE(calls.MakeCall(CLString(u"102"), 0));
    ASSERT_TRUE(calls.MakeCall(CLString(u"103"), 0));
    ASSERT_TRUE(calls.StartConference());
    QList<ActiveCallInfo> active;
    ASSERT_EQ(calls.GetActiveCalls(active), 3);

    // Names one call only, yet the loop below expects all three to be held.
    EXPECT_TRUE(calls.HoldCall(active[0].GetId(), true)) << "holding the conference succeeds";
    // Read again because the records are copies and do not show a change made after they were
    // fetched.
    calls.GetActiveCalls(active);
    for (const ActiveCallInfo &call : active) {
        EXPECT_EQ(call.GetCallState(), ActiveCallInfo::CALL_STATE_IN_CONFERENCE);
        EXPECT_EQ(call.GetMediaState(), ActiveCallInfo::MEDIA_STATE_HELD);
    }

    ASSERT_TRUE(calls.RemoveFromConference(active[0].GetId(), 9));
    // The 9 passed on removal comes back as the user data of the call taken out.
    EXPECT_EQ(calls.GetCallUserData(active[0].GetId()), 9u);
    ActiveCallInfo taken;
    ASSERT_TRUE(calls.GetActiveCall(active[0].GetId(), taken));
    EXPECT_EQ(taken.GetCallState(), ActiveCallInfo::CALL_STATE_CONNECTED);
    // The whole conference was on hold, but the call taken out of it is active again at once.
    EXPECT_EQ(taken.GetMediaState(), ActiveCallInfo::MEDIA_STATE_ACTIVE);
    ActiveCallInfo stays;
    ASSERT_TRUE(calls.GetActiveCall(active[1].GetId(), stays));
    EXPECT_EQ(stays.GetCallState(), ActiveCallInfo::CALL_STATE_IN_CONFERENCE) << "two remain in conference";

    // Ending one member of the conference ends the others with it.
    ASSERT_TRUE(calls.HangUpCall(active[1].GetId()));
    // Of three calls the first had left the conference. Hanging up the second also ends the third,
    // so only the first remains.
    EXPECT_EQ(calls.GetActiveCalls(active), 1);
    EXPECT_FALSE(calls.StartConference()) << "one call is no conference";
}
