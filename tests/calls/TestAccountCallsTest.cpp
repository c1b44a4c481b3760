/*
 * Drives the call services from sign-in to sign-out with the test account and checks both what the
 * operations return and which events they post. Each test signs in through the Communicator, takes
 * the CallsOperations pointer that exists while signed in, and works on it. Operations act on the
 * service's tables at once, while events travel through the QueuedPoster queue, so a test drains
 * that queue before it reads the recorder and clears the recorder before a step whose events it
 * counts. Derived fixtures change the operator profile or the way the session ends.
 */
#include "ActiveCallEvent.h"
#include "AddHistoryEvent.h"
#include "AudioDevicesManager.h"
#include "CallsForwardingEvent.h"
#include "CallsManager.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "DoNotDisturbEvent.h"
#include "HistoryManager.h"
#include "IncomingCallEvent.h"
#include "MockCallsService.h"
#include "MockOcpSession.h"
#include "OperatorManager.h"
#include "QueueMonitoringEvent.h"
#include "QueuesManagementStateEvent.h"
#include "ServiceId.h"

#include "../communicator/QueuedPoster.h"
#include "CallEventRecorder.h"
#include "ScopedEnvironment.h"
#include "SessionEnding.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

QString Text(const CLString &text)
{
    return text.toQString();
}

// The program's own services, signed in through the Communicator with the
// test account under the "DI-DI" profile of the shipped operators file; core
// events reach the test's (main) thread as they reach the GUI thread.
class TestAccountCallsTest : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so DestroyCore has to
    // cope with members that were not created yet.
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(m_home.isValid());
        // The three variables move data, configuration and home into the temporary directory. They
        // are set before MakeCore so that the core starts on an empty home, and they stay set for
        // the whole test, which lets a second core find the first one's files.
        m_data.reset(new ScopedEnvironment("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8()));
        m_config.reset(new ScopedEnvironment("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8()));
        m_user.reset(new ScopedEnvironment("HOME", m_home.path().toUtf8()));
        // Removes a value inherited from the shell that starts the tests, so that the outcome does
        // not depend on it.
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        MakeCore();
    }

    // The core over the home's data, with its event recorder.
    void MakeCore()
    {
        // On a second call DestroyCore must come first: reset(new ...) builds the new object
        // before it deletes the old one, so two cores would otherwise exist side by side.
        m_communicator.reset(new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1")));
        // Needs the Communicator's dispatcher, so it comes after the constructor, and it is in
        // place before Initialize.
        m_poster.reset(new QueuedPoster(m_communicator->GetEventDispatcher()));
        ASSERT_TRUE(m_communicator->Initialize().isSuccess());
        ASSERT_NE(m_communicator->GetService<OperatorManager>(kOperatorServiceId), nullptr);
        ASSERT_NE(m_communicator->GetService<CallsManager>(kCallsServiceId), nullptr)
            << "the Calls entry is the real service";
        ASSERT_NE(m_communicator->GetService<AudioDevicesManager>(kAudioDevicesServiceId), nullptr);
        // Events posted during Initialize are not recorded. The list leaves out
        // CallsForwardingEvent; a test that needs it brings its own recorder.
        m_recorder.reset(new CallEventRecorder(m_communicator->GetEventDispatcher(),
            {&ActiveCallEvent::Type, &IncomingCallEvent::Type, &QueuesManagementStateEvent::Type,
                &QueueMonitoringEvent::Type, &AddHistoryEvent::Type, &DoNotDisturbEvent::Type}));
    }

    void TearDown() override { DestroyCore(); }

    // The core goes as at the program's end, whatever its state.
    void DestroyCore()
    {
        // The recorder goes first because it was built on the Communicator's dispatcher, the
        // poster last because it must outlive the Communicator. Resetting an empty pointer does
        // nothing, so this also works after a SetUp that stopped halfway.
        m_recorder.reset();
        m_communicator.reset();
        m_poster.reset();
    }

    // Sign-in and sign-out finish through the event loop, so this runs the loop until the state is
    // reached. It gives false after 20 seconds, hence the ASSERT around each use.
    bool WaitForState(Communicator::State state)
    {
        return RunEventsUntil([&] { return m_communicator->GetState().state == state; }, 20000);
    }

    void Drain() { QueuedPoster::DrainAll(); }

    // Takes the newest entry added since the recorder was last cleared, or null when there was
    // none. The event carries just an id; the entry itself is looked up in the HistoryManager, so
    // this works only while the core exists.
    const HistoryEntry *LastHistoryEntry()
    {
        Drain();
        const std::vector<HistoryEvent> added = m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type);
        if (added.empty())
            return nullptr;
        return m_communicator->GetService<HistoryManager>(kHistoryServiceId)->GetEntry(added.back().GetEntryId());
    }

    // Declared first and so destroyed last: the directory is still there while the members below
    // are torn down.
    QTemporaryDir m_home;
    std::unique_ptr<ScopedEnvironment> m_data, m_config, m_user;
    // The arguments are writable arrays because argv is a char **. Each size counts the
    // terminating zero: "lumadesk" has 8 characters and takes 9.
    char m_program[9] = "lumadesk";
    char m_configOption[8] = "-config";
    char m_path[sizeof(LUMADESK_OPERATORS_FILE)] = LUMADESK_OPERATORS_FILE;
    char m_opCoOption[6] = "-opCo";
    // A derived fixture may overwrite this before SetUp; a replacement has room for five
    // characters and the terminating zero.
    char m_opCo[6] = "DI-DI";
    // Holds pointers into the arrays above, so a later change to m_opCo is seen by the
    // Communicator without touching this list.
    char *m_argv[6] = {m_program, m_configOption, m_path, m_opCoOption, m_opCo, nullptr};
    // Counts the five arguments, not the closing null pointer.
    int m_argc = 5;
    std::unique_ptr<QueuedPoster> m_poster; // outlives the Communicator
    std::unique_ptr<Communicator> m_communicator;
    std::unique_ptr<CallEventRecorder> m_recorder;
};

} // namespace

// One session runs through all the steps, and later steps build on earlier ones: the demo call
// offered first is answered later and becomes the transfer's target. Moving or removing a step
// changes the counts that follow.
TEST_F(TestAccountCallsTest, SignsInOnTheMockBackEndAndHandlesCallsQueuesAndHistory)
{
    EXPECT_EQ(m_communicator->GetCallsOperations(), nullptr) << "no back-end before sign-in";
    // The login's letter case does not matter.
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"Plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    CallsOperations *calls = m_communicator->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(dynamic_cast<MockCallsService *>(calls), nullptr) << "the test account runs the mock even under DI-DI";
    // The back-end reports its do-not-disturb state at once, as a server does at sign-in.
    Drain();
    const std::vector<DoNotDisturbEvent> dnd = m_recorder->Of<DoNotDisturbEvent>();
    ASSERT_EQ(dnd.size(), 1u);
    EXPECT_FALSE(dnd[0].IsEnabled());
    m_recorder->Clear();

    // Demo calls: under DI-DI without monitored queues only the two calls ringing here.
    calls->GenerateDemoCalls();
    Drain();
    std::vector<IncomingCallEvent> offered = m_recorder->Of<IncomingCallEvent>();
    ASSERT_EQ(offered.size(), 2u);
    // Event types are 1 for added, 2 for updated and 3 for removed, for ringing and active calls
    // alike.
    EXPECT_EQ(offered[0].GetEventType(), 1);
    EXPECT_EQ(Text(offered[0].GetCallInfo().GetDisplayName()), "Carla Neri");
    EXPECT_EQ(Text(offered[0].GetCallInfo().GetNumber()), "+390655512303");
    EXPECT_EQ(Text(offered[1].GetCallInfo().GetDisplayName()), "");
    EXPECT_EQ(Text(offered[1].GetCallInfo().GetNumber()), "+390655512304");
    // The id is copied out because it is needed again after the recorder has been cleared; the
    // call keeps it once answered.
    const CLString ringingId = offered[0].GetCallInfo().GetId();

    // Placing a call: added, then ringing and connected.
    m_recorder->Clear();
    ASSERT_TRUE(calls->MakeCall(CLString(u"5551234"), 42));
    // An empty number is refused and posts no active-call event: the three events counted below
    // all belong to the first call.
    EXPECT_FALSE(calls->MakeCall(CLString(), 43));
    Drain();
    std::vector<ActiveCallEvent> active = m_recorder->Of<ActiveCallEvent>();
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].GetEventType(), 1);
    // The events are read after the call has already reached state 4. Seeing 1, 3 and 4 in turn
    // shows that each event holds a snapshot, not a reference to the live record.
    EXPECT_EQ(active[0].GetCallInfo().GetCallState(), 1) << "events keep what they carried";
    EXPECT_EQ(active[1].GetCallInfo().GetCallState(), 3);
    EXPECT_EQ(active[2].GetEventType(), 2);
    EXPECT_EQ(active[2].GetCallInfo().GetCallState(), 4);
    EXPECT_EQ(active[2].GetCallInfo().GetMediaState(), 2);
    const CLString placedId = active[0].GetCallInfo().GetId();
    EXPECT_EQ(calls->GetCallUserData(placedId), 42u);

    // Hold and resume.
    ASSERT_TRUE(calls->HoldCall(placedId, true));
    ActiveCallInfo placed;
    ASSERT_TRUE(calls->GetActiveCall(placedId, placed));
    // Media state 3 is held and 2 is active, so the call goes 2, 3, 2 across these lines.
    EXPECT_EQ(placed.GetMediaState(), 3);
    ASSERT_TRUE(calls->HoldCall(placedId, false));
    ActiveCallInfo resumed;
    ASSERT_TRUE(calls->GetActiveCall(placedId, resumed));
    EXPECT_EQ(resumed.GetMediaState(), 2);
    EXPECT_EQ(placed.GetMediaState(), 3) << "an earlier copy does not follow the service's record";

    // Answering the ringing demo call, then an attended transfer of the placed call to it.
    m_recorder->Clear();
    ASSERT_TRUE(calls->AnswerCall(ringingId, 7));
    Drain();
    ASSERT_EQ(m_recorder->Of<IncomingCallEvent>().size(), 1u);
    // Answering takes the call out of the ringing offers, which is the removal seen here, and
    // lists it as an active call under the same id.
    EXPECT_EQ(m_recorder->Of<IncomingCallEvent>()[0].GetEventType(), 3);
    ActiveCallInfo answered;
    ASSERT_TRUE(calls->GetActiveCall(ringingId, answered));
    EXPECT_EQ(answered.GetOrigin(), 1);
    // Two calls are up at this point, the placed one and the answered one.
    EXPECT_TRUE(calls->CanStartConference());

    m_recorder->Clear();
    ASSERT_TRUE(calls->TransferCall(placedId, ringingId));
    Drain();
    QList<ActiveCallInfo> left;
    // An attended transfer connects the two remote parties, so both calls end here.
    EXPECT_EQ(calls->GetActiveCalls(left), 0);
    const std::vector<HistoryEvent> added = m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type);
    ASSERT_EQ(added.size(), 2u) << "both calls reach the history";
    const HistoryEntry *transferred
        = m_communicator->GetService<HistoryManager>(kHistoryServiceId)->GetEntry(added[0].GetEntryId());
    ASSERT_NE(transferred, nullptr);
    EXPECT_EQ(Text(transferred->GetFromNumber()), "5551234");
    EXPECT_FALSE(transferred->IsIncoming());
    EXPECT_EQ(transferred->GetTerminationReason(), HistoryEntry::TERM_TRANSFERRED);
    // The target of an attended transfer is recorded by the other call's display name; the blind
    // transfer below has just the dialled number to record.
    EXPECT_EQ(Text(transferred->GetTransferTarget()), "Carla Neri");
    EXPECT_EQ(transferred->GetDuration(), 7);

    // A blind transfer names the number; a parked call stays offered as parked.
    ASSERT_TRUE(calls->MakeCall(CLString(u"5550001"), 0));
    QList<ActiveCallInfo> now;
    ASSERT_EQ(calls->GetActiveCalls(now), 1);
    ASSERT_TRUE(calls->TransferCallToNumber(now[0].GetId(), CLString(u"600")));
    const HistoryEntry *blind = LastHistoryEntry();
    ASSERT_NE(blind, nullptr);
    EXPECT_EQ(Text(blind->GetTransferTarget()), "600");
    ASSERT_TRUE(calls->MakeCall(CLString(u"5550002"), 0));
    // The list is passed in again without being emptied, and now[0] must be the new call, so
    // GetActiveCalls has to replace the contents rather than append to them.
    ASSERT_EQ(calls->GetActiveCalls(now), 1);
    ASSERT_TRUE(calls->ParkCall(now[0].GetId(), true));
    const HistoryEntry *parked = LastHistoryEntry();
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->GetTerminationReason(), HistoryEntry::TERM_PARKED);
    IncomingCallInfo parkedCall;
    // Parking ends the active call and writes its history, yet the call lives on among the
    // incoming ones under the same id. That is why HangUpCall still finds it once, and fails the
    // second time.
    ASSERT_TRUE(calls->GetIncomingCall(now[0].GetId(), parkedCall));
    EXPECT_EQ(parkedCall.GetKind(), IncomingCallInfo::KIND_PARKED);
    ASSERT_TRUE(calls->HangUpCall(now[0].GetId()));
    EXPECT_FALSE(calls->HangUpCall(now[0].GetId())) << "gone";

    // Queue management through the mock session.
    m_recorder->Clear();
    ASSERT_TRUE(calls->StartQueuesManagement(CLString(u"plink"), CLString(u"secret")));
    EXPECT_TRUE(calls->IsQueuesManagementActive());
    Drain();
    ASSERT_EQ(m_recorder->Of<QueuesManagementStateEvent>().size(), 1u);
    EXPECT_EQ(m_recorder->Of<QueuesManagementStateEvent>()[0].GetState(), 2);
    QList<QueueInfo> queues;
    ASSERT_EQ(calls->GetQueues(queues), 2);
    // The session knows its queues by its own references, the calls interface by integer ids;
    // QueueIdOf translates between them.
    const CLInteger queueA = MockCallsService::QueueIdOf(ocp::MockOcpSession::QueueA);
    ASSERT_TRUE(calls->SetQueuesMonitoring({queueA}, true));
    Drain();
    ASSERT_EQ(m_recorder->Of<QueueMonitoringEvent>().size(), 1u);
    IncomingCallInfo canned;
    ASSERT_TRUE(calls->GetIncomingCall(CLString(u"123"), canned)) << "the monitored queue's call is offered";
    EXPECT_EQ(canned.GetQueueId().intValue(), queueA.intValue());
    EXPECT_EQ(Text(canned.GetNumber()), "0612345678");
    QueueInfo monitored;
    ASSERT_TRUE(calls->GetQueue(queueA, monitored));
    EXPECT_EQ(monitored.GetState(), QueueInfo::STATE_MONITORED);
    ASSERT_EQ(calls->GetQueues(queues), 2);
    // Monitoring is kept per queue: A reports 4, the value of STATE_MONITORED, while the other
    // queue stays at 1.
    for (const QueueInfo &queue : queues)
        EXPECT_EQ(queue.GetState(), queue.GetId().intValue() == queueA.intValue() ? 4 : 1)
            << Text(queue.GetNumber()).toStdString();

    // With queue A monitored the demo calls of A come too; unmonitoring takes them all away.
    QList<IncomingCallInfo> offeredNow;
    const int before = calls->GetIncomingCalls(offeredNow);
    calls->GenerateDemoCalls();
    // Four more calls: the two ringing here, as in the first demo round, and two from queue A. The
    // table is asked directly, so no Drain is needed.
    EXPECT_EQ(calls->GetIncomingCalls(offeredNow), before + 4);
    ASSERT_TRUE(calls->SetQueuesMonitoring({queueA}, false));
    // The comma expression first refills the list and then yields it, so the loop sees the state
    // after unmonitoring.
    for (const IncomingCallInfo &call : (calls->GetIncomingCalls(offeredNow), offeredNow))
        EXPECT_NE(call.GetQueueId().intValue(), queueA.intValue());

    // Events from the unmonitoring may still be queued and arrive after this. They do not disturb
    // the count below, which looks at QueuesManagementStateEvent alone.
    m_recorder->Clear();
    ASSERT_TRUE(calls->StopQueuesManagement());
    EXPECT_FALSE(calls->IsQueuesManagementActive());
    // The companion password makes the session refuse the login.
    ASSERT_TRUE(calls->StartQueuesManagement(CLString(u"plink"), CLString(u"tavel")));
    EXPECT_FALSE(calls->IsQueuesManagementActive());
    Drain();
    const std::vector<QueuesManagementStateEvent> states = m_recorder->Of<QueuesManagementStateEvent>();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].GetState(), 0);
    EXPECT_EQ(states[0].GetReason(), -1) << "the mock gives no reason for a plain close";
    EXPECT_EQ(states[1].GetState(), 0);
    EXPECT_EQ(states[1].GetReason(), -5);

    ASSERT_TRUE(m_communicator->StopRegistration());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(m_communicator->GetCallsOperations(), nullptr);
}

// The mock keeps forwarding per type; a change is confirmed with the
// forwarding event and the current do-not-disturb state (which settles a
// change the calls model holds as pending); a malformed rule is refused.
TEST_F(TestAccountCallsTest, TheMockBackEndKeepsForwardingPerType)
{
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    CallsOperations *calls = m_communicator->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    EXPECT_TRUE(calls->IsCallsForwardingSupported());
    // m_recorder does not listen for forwarding events. As a local, this recorder is gone before
    // TearDown deletes the Communicator whose dispatcher it uses.
    CallEventRecorder settings(
        m_communicator->GetEventDispatcher(), {&CallsForwardingEvent::Type, &DoNotDisturbEvent::Type});
    // Switched on first so that the events sent with later forwarding changes must carry true,
    // which a default state could not imitate.
    ASSERT_TRUE(calls->SetDoNotDisturb(true));

    CallsForwardingSettings busy;
    busy.enabled = true;
    busy.number = QStringLiteral("+351210000000");
    EXPECT_EQ(calls->SetCallsForwardingSettings(CallsForwardingSettings::TYPE_BUSY, busy).code(), 0);
    CallsForwardingSettings noAnswer;
    noAnswer.enabled = true;
    noAnswer.number = QStringLiteral("45050");
    noAnswer.ringCount = 20;
    EXPECT_EQ(calls->SetCallsForwardingSettings(CallsForwardingSettings::TYPE_NO_ANSWER, noAnswer).code(), 0);

    const struct
    {
        const char *name;
        int type;
        bool enabled;
        const char *number;
    } refused[] = {
        {"type 0", 0, true, "1001"},
        {"type 4", 4, true, "1001"},
        {"enabled without a number", CallsForwardingSettings::TYPE_BUSY, true, ""},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        CallsForwardingSettings rule;
        rule.enabled = c.enabled;
        rule.number = QLatin1String(c.number);
        EXPECT_EQ(calls->SetCallsForwardingSettings(c.type, rule).code(), SC_INVALID_ARGUMENT);
    }

    CLStatusCode status;
    const CallsForwardingSettings storedBusy
        = calls->GetCallsForwardingSettings(CallsForwardingSettings::TYPE_BUSY, &status);
    EXPECT_EQ(status.code(), 0);
    EXPECT_TRUE(storedBusy.enabled);
    // The refused rule without a number was also for TYPE_BUSY, so this shows that a refusal
    // leaves the stored rule as it was.
    EXPECT_EQ(storedBusy.number, busy.number);
    const CallsForwardingSettings storedNoAnswer
        = calls->GetCallsForwardingSettings(CallsForwardingSettings::TYPE_NO_ANSWER, nullptr);
    // The status pointer is optional; null is passed when the code is of no interest.
    EXPECT_EQ(storedNoAnswer.number, noAnswer.number);
    EXPECT_EQ(storedNoAnswer.ringCount, 20);
    // A type that was never set reads as a disabled rule, not as an error.
    EXPECT_FALSE(calls->GetCallsForwardingSettings(CallsForwardingSettings::TYPE_UNCONDITIONAL, nullptr).enabled);
    calls->GetCallsForwardingSettings(9, &status);
    EXPECT_EQ(status.code(), SC_INVALID_ARGUMENT);

    Drain();
    // Two accepted changes give two events; the three refused ones give none.
    EXPECT_EQ(settings.Of<CallsForwardingEvent>().size(), 2u);
    const std::vector<DoNotDisturbEvent> dnd = settings.Of<DoNotDisturbEvent>();
    ASSERT_EQ(dnd.size(), 3u) << "one for the switch, one with each forwarding change";
    for (const DoNotDisturbEvent &event : dnd)
        EXPECT_TRUE(event.IsEnabled());
}

// Signing out with calls up ends them as a line that goes down does: each gets
// its history entry (a call ringing here is missed) and its removal.
TEST_F(TestAccountCallsTest, SigningOutEndsEveryCallWithItsHistoryAndRemoval)
{
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    CallsOperations *calls = m_communicator->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(calls->MakeCall(CLString(u"5550200"), 0));
    calls->GenerateDemoCalls(); // two calls ringing here
    QList<IncomingCallInfo> ringing;
    ASSERT_EQ(calls->GetIncomingCalls(ringing), 2);
    // Delivers the events of the calls being set up, so that Clear drops them and what follows
    // comes from the sign-out.
    Drain();
    m_recorder->Clear();

    ASSERT_TRUE(m_communicator->StopRegistration());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    Drain();
    std::vector<ActiveCallEvent> ended;
    for (const ActiveCallEvent &event : m_recorder->Of<ActiveCallEvent>())
        ended.push_back(event);
    // Events are not filtered by type here: the placed call must give its removal and no update
    // before it.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].GetEventType(), 3);
    EXPECT_EQ(Text(ended[0].GetCallInfo().GetNumber()), "5550200");
    size_t offersRemoved = 0;
    for (const IncomingCallEvent &event : m_recorder->Of<IncomingCallEvent>())
        offersRemoved += event.GetEventType() == 3 ? 1 : 0;
    EXPECT_EQ(offersRemoved, 2u);
    EXPECT_EQ(m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type).size(), 3u) << "the placed call and two missed ones";
}

// Runs the same test body once per SessionEnding value, on top of the base fixture's SetUp and its
// DestroyCore and MakeCore.
class TestAccountEndingTest : public TestAccountCallsTest, public ::testing::WithParamInterface<SessionEnding>
{
};

// The next sign-in's history holds every call the session's end cut off, each
// as its own end would have written it: the ringing one as missed, the queue
// call in its queue.
TEST_P(TestAccountEndingTest, CallsCutOffAreInTheNextSignInsHistory)
{
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    CallsOperations *calls = m_communicator->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    // The queue call: the mock session's canned call in queue A, answered.
    ASSERT_TRUE(calls->StartQueuesManagement(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(calls->SetQueuesMonitoring({MockCallsService::QueueIdOf(ocp::MockOcpSession::QueueA)}, true));
    ASSERT_TRUE(calls->AnswerCall(CLString(ocp::MockOcpSession::CannedCallReference), 0));
    // A held call, a call up, a demo call answered and one left ringing.
    ASSERT_TRUE(calls->MakeCall(CLString(u"5550200"), 0));
    QList<ActiveCallInfo> active;
    calls->GetActiveCalls(active);
    // The answered queue call is active too, so the placed call is picked out by its number.
    for (const ActiveCallInfo &call : active) {
        if (call.GetNumber() == CLString(u"5550200")) {
            ASSERT_TRUE(calls->HoldCall(call.GetId(), true));
        }
    }
    ASSERT_TRUE(calls->MakeCall(CLString(u"5550300"), 0));
    calls->GenerateDemoCalls();
    QList<IncomingCallInfo> offered;
    calls->GetIncomingCalls(offered);
    QList<IncomingCallInfo> ringing;
    // With queue A monitored the offers also include calls waiting in the queue, so the kind
    // selects the two that ring here.
    for (const IncomingCallInfo &call : offered) {
        if (call.GetKind() == IncomingCallInfo::KIND_RINGING_HERE)
            ringing.append(call);
    }
    ASSERT_EQ(ringing.size(), 2);
    ASSERT_TRUE(calls->AnswerCall(ringing[0].GetId(), 0));

    if (GetParam() == SessionEnding::SignOut) {
        ASSERT_TRUE(m_communicator->StopRegistration());
        ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    } else {
        // The core is deleted while signed in, and a new one starts over the same home directory.
        // What the test then finds must have been stored by the first core. The calls pointer is
        // not valid past this point.
        DestroyCore();
        MakeCore();
    }
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    HistoryManager *history = m_communicator->GetService<HistoryManager>(kHistoryServiceId);
    CLList<CLInteger> ids;
    history->FindEntries(ids);
    std::map<QString, HistoryEntry> entries;
    for (const CLInteger *id : ids) {
        // CopyEntry fills an existing object, so an empty entry is made for it first.
        HistoryEntry entry(CLString(), CLString(), 0, false);
        ASSERT_TRUE(history->CopyEntry(*id, entry));
        // GetFromNumber gives the other party's number for placed calls too, so it can serve as
        // the key. The map keeps the first entry for a number, which is why the five calls need
        // different ones.
        entries.emplace(Text(entry.GetFromNumber()), entry);
    }
    // The queue call, the held call, the second placed call, the answered demo call and the missed
    // one.
    ASSERT_EQ(entries.size(), 5u);
    const auto entryOf = [&](const QString &number) { return entries.find(number); };
    const auto queueCall = entryOf(ocp::MockOcpSession::CannedCallingParty);
    ASSERT_NE(queueCall, entries.end());
    EXPECT_TRUE(queueCall->second.IsIncoming());
    // Placed calls have type 1; the queue call has 0x200 set in addition.
    EXPECT_EQ(queueCall->second.GetType(), 0x201);
    for (const char *placed : {"5550200", "5550300"}) {
        const auto entry = entryOf(QString::fromLatin1(placed));
        ASSERT_NE(entry, entries.end()) << placed;
        EXPECT_FALSE(entry->second.IsIncoming());
        EXPECT_EQ(entry->second.GetType(), 1);
        // A call that was connected has a duration above zero even when it is cut off at once;
        // zero is what sets the missed call apart below.
        EXPECT_GT(entry->second.GetDuration(), 0);
    }
    const auto answered = entryOf(Text(ringing[0].GetNumber()));
    ASSERT_NE(answered, entries.end());
    EXPECT_TRUE(answered->second.IsIncoming());
    EXPECT_GT(answered->second.GetDuration(), 0);
    const auto missed = entryOf(Text(ringing[1].GetNumber()));
    ASSERT_NE(missed, entries.end());
    EXPECT_TRUE(missed->second.IsIncoming());
    EXPECT_EQ(missed->second.GetDuration(), 0) << "missed";
    EXPECT_FALSE(missed->second.IsRead());
}

// Supplies the values for the TEST_P above, which would not run without them. SessionEndingName
// makes the test names end in SignOut and Quit.
INSTANTIATE_TEST_SUITE_P(SignOutAndQuit, TestAccountEndingTest,
    ::testing::Values(SessionEnding::SignOut, SessionEnding::Quit), SessionEndingName);

// Under a profile whose conferences join the calls (not "DI-DI").
class TestAccountConferenceTest : public TestAccountCallsTest
{
protected:
    // Done in the constructor because GoogleTest calls SetUp afterwards, and SetUp already hands
    // the arguments to the Communicator. "KS-PT" with its terminating zero fills the six bytes
    // exactly.
    TestAccountConferenceTest() { qstrncpy(m_opCo, "KS-PT", sizeof(m_opCo)); }
};

// Holding one member holds the conference as a whole; hanging up one member
// ends every member, each with its own history entry.
TEST_F(TestAccountConferenceTest, EveryConferenceMemberGetsItsOwnHistoryEntry)
{
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    CallsOperations *calls = m_communicator->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    // Kept in ascending order, since the numbers found in the history are sorted before they are
    // compared with this list.
    const QStringList numbers {QStringLiteral("5550101"), QStringLiteral("5550102"), QStringLiteral("5550103")};
    for (const QString &number : numbers)
        ASSERT_TRUE(calls->MakeCall(CLString(number), 0));
    // Takes no ids: it joins the three calls that are up. They remain separate entries in the list
    // of active calls.
    ASSERT_TRUE(calls->StartConference());
    QList<ActiveCallInfo> members;
    ASSERT_EQ(calls->GetActiveCalls(members), 3);

    EXPECT_TRUE(calls->HoldCall(members[0].GetId(), true)) << "the conference was held";
    for (const ActiveCallInfo &member : members) {
        ActiveCallInfo now;
        // The entries in members are copies from before the hold, so each call is fetched again to
        // see its present state.
        ASSERT_TRUE(calls->GetActiveCall(member.GetId(), now));
        EXPECT_EQ(now.GetMediaState(), ActiveCallInfo::MEDIA_STATE_HELD) << Text(member.GetNumber()).toStdString();
    }

    Drain();
    m_recorder->Clear();
    ASSERT_TRUE(calls->HangUpCall(members[1].GetId()));
    Drain();
    QList<ActiveCallInfo> left;
    EXPECT_EQ(calls->GetActiveCalls(left), 0);
    // One event per member, although just one of them was hung up.
    EXPECT_EQ(m_recorder->Of<ActiveCallEvent>().size(), 3u);
    QStringList written;
    for (const HistoryEvent &event : m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type)) {
        const HistoryEntry *entry
            = m_communicator->GetService<HistoryManager>(kHistoryServiceId)->GetEntry(event.GetEntryId());
        ASSERT_NE(entry, nullptr);
        written.append(Text(entry->GetFromNumber()));
    }
    // The order in which the members' entries are written is not part of what is tested.
    written.sort();
    EXPECT_EQ(written, numbers);
}
