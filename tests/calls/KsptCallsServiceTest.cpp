// The KS call back-end against sipp on 127.0.0.1: do-not-disturb and every
// forwarding type set through the application server's feature events and
// reported back by its notifications.

#include "KsptCallsService.h"
#include "CallsForwardingEvent.h"
#include "DoNotDisturbEvent.h"

#include "EventServerScenario.h"
#include "SipCallTsanSuppressions.h"
#include "ZorvCallsServiceFixture.h"

namespace {

// Runs KsptCallsService against a sipp peer that plays the application server. Each networked test
// writes the whole SIP exchange as one string, starts sipp with it, signs in through StartKsptOn,
// asks for changes in the order the string scripts them, and closes through FinishKsptOn. What the
// service made of a notification is read in two places: the events gathered in m_features and the
// settings returned by Stored. The calls in a test and the steps in its string have to stay in the
// same order. The last test covers refused queue requests and needs no peer.
const char kFtevEvent[] = "as-feature-event";
const char kFtevType[] = "application/x-as-feature-event+xml";

// The flag is written as the lower-case word, because the parser takes only that spelling: the
// feature-state tests expect "TRUE" to count as off.
std::string DndBody(bool on)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoNotDisturbEvent><doNotDisturbOn>")
        + (on ? "true" : "false") + "</doNotDisturbOn></DoNotDisturbEvent>";
}

// Builds the server's report, whose element names differ from those checked in the client's
// requests: forwardTo and forwardStatus here, forwardDN and activateForward there. The target is
// written only when forwarding is on and the ring count only when it is not 0, so
// ("forwardImmediate", false, "") gives just the type and a false status.
std::string ForwardingBody(const std::string &type, bool on, const std::string &to, int ringCount = 0)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ForwardingEvent><forwardingType>" + type
        + "</forwardingType><forwardStatus>" + (on ? "true" : "false") + "</forwardStatus>";
    if (on)
        body += "<forwardTo>" + to + "</forwardTo>";
    if (ringCount)
        body += "<ringCount>" + std::to_string(ringCount) + "</ringCount>";
    return body + "</ForwardingEvent>";
}

// The server takes a change (a SUBSCRIBE refresh whose body holds it) and
// reports the new state in its next NOTIFY.
std::string Change(int cseq, const std::string &checks, const std::string &notifyBody)
{
    // The number is the CSeq of the NOTIFY, not of the SUBSCRIBE. The first notification of a flow
    // takes 1, so changes count on from 2 and the terminating NOTIFY takes the number after the
    // last change. Waiting for the 200 at the end keeps one change from overlapping the next.
    return recvSubscribe(checks) + answerSubscribe()
        + sendNotify(cseq, kFtevEvent, "active;expires=150", kFtevType, notifyBody) + recvResponse(200);
}

// Adds the service under test and a recorder of its two event types to the signed-in line of the
// base fixture.
class KsptCallsServiceTest : public ZorvCallsServiceFixture
{
protected:
    // Also covers a test that stopped at a failed assertion before FinishKsptOn; resetting an
    // empty pointer does nothing. The service and the recorder were built from the base fixture's
    // services and dispatcher, so both go before the base is torn down.
    void TearDown() override
    {
        m_kspt.reset();
        m_features.reset();
        ZorvCallsServiceFixture::TearDown();
    }

    // Registers the line at sipp's port, then starts the service. It returns without waiting for
    // the feature subscription, so a test that needs the first notification has to wait for it
    // itself.
    void StartKsptOn(const SippPeer &network)
    {
        const std::string uri = "alice@127.0.0.1:" + std::to_string(network.port());
        // Copying char by char into UTF-16 is enough because the address holds ASCII only.
        const std::u16string wideUri(uri.begin(), uri.end());
        ASSERT_EQ(zorv_register(u"alice", wideUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 4, 0, u"PCMU", 0,
                      nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(RunEventsUntil([&] { return m_registration.connected.load() > 0; }, 8000)) << network.diagnostics();
        // Created before the service starts, so that the event of the very first notification is
        // counted. The totals passed to WaitFor rely on that.
        m_features.reset(new CallEventRecorder(
            m_communicator->GetEventDispatcher(), {&DoNotDisturbEvent::Type, &CallsForwardingEvent::Type}));
        m_kspt.reset(new KsptCallsService(Services()));
        ASSERT_TRUE(m_kspt->Start().isSuccess());
    }

    // Stops the service while the line is still registered, which lets the closing SUBSCRIBE with
    // "Expires: 0" and its terminating NOTIFY take place, and unregisters only then. The result 0
    // from sipp is what confirms that the scripted exchange ran to its end.
    void FinishKsptOn(SippPeer &network)
    {
        if (m_kspt)
            m_kspt->Stop();
        m_kspt.reset();
        ASSERT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(RunEventsUntil([&] { return m_registration.disconnected.load() > 0; }, 8000));
        EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
    }

    size_t DndEvents() { return m_features->Of<DoNotDisturbEvent>().size(); }
    size_t ForwardingEvents() { return m_features->Of<CallsForwardingEvent>().size(); }
    // The counts are totals since the recorder was created, not increments, and are lower bounds:
    // more events than asked for also satisfy it. Where an extra event would matter, the tests
    // compare the count exactly afterwards. Gives false after 8 seconds.
    bool WaitFor(size_t dnd, size_t forwarding)
    {
        return RunEventsUntil([&] { return DndEvents() >= dnd && ForwardingEvents() >= forwarding; }, 8000);
    }
    // The status starts as SC_UNKNOWN, so the check passes only if the call itself wrote a
    // success. Types are 1 for immediate, 2 for busy and 3 for no answer.
    CallsForwardingSettings Stored(int type)
    {
        CLStatusCode status(SC_UNKNOWN);
        const CallsForwardingSettings settings = m_kspt->GetCallsForwardingSettings(type, &status);
        EXPECT_TRUE(status.isSuccess());
        return settings;
    }

    // Declared before m_kspt, so member destruction in reverse order would also release the
    // service first.
    std::unique_ptr<CallEventRecorder> m_features;
    std::unique_ptr<KsptCallsService> m_kspt;
};

TEST_F(KsptCallsServiceTest, DoNotDisturbAndEachForwardingTypeGoThroughFeatureEvents)
{
    // Seven notifications: the initial state, five changes and the termination. In the patterns a
    // dot stands for an angle bracket, so "doNotDisturbOn.true./doNotDisturbOn" matches the
    // element with the value true between its tags.
    const std::string flow = recvSubscribe(check("first", "Event: as-feature-event"), true)
        + answerSubscribe(200, 150, true) + sendNotify(1, kFtevEvent, "active;expires=150", kFtevType, DndBody(false))
        + recvResponse(200) + Change(2, check("dnd", "doNotDisturbOn.true./doNotDisturbOn"), DndBody(true))
        + Change(3,
            check("immediate", "forwardingType.forwardImmediate./forwardingType")
                + check("immediateto", "forwardDN.300./forwardDN"),
            ForwardingBody("forwardImmediate", true, "300"))
        + Change(4,
            check("busy", "forwardingType.forwardBusy./forwardingType") + check("busyto", "forwardDN.400./forwardDN"),
            ForwardingBody("forwardBusy", true, "400"))
        + Change(5,
            check("noans", "forwardingType.forwardNoAns./forwardingType") + check("noansto", "forwardDN.500./forwardDN")
                + check("ring", "ringCount.5./ringCount"),
            ForwardingBody("forwardNoAns", true, "500", 5))
        + Change(6,
            check("off", "forwardingType.forwardImmediate./forwardingType")
                + check("offflag", "activateForward.false./activateForward"),
            ForwardingBody("forwardImmediate", false, ""))
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(7, kFtevEvent, "terminated;reason=timeout", "", "") + recvResponse(200);
    // The list names the checks of the flow, in flow order; keep it in step when a check is added
    // or removed.
    SippPeer network(
        eventServerScenario(flow, "first,dnd,immediate,immediateto,busy,busyto,noans,noansto,ring,off,offflag,unsub"));
    ASSERT_TRUE(network.startServer(2, 60));
    StartKsptOn(network);

    // The first notification tells the state; no forwarding change yet.
    ASSERT_TRUE(WaitFor(1, 0)) << network.diagnostics();
    EXPECT_FALSE(m_features->Of<DoNotDisturbEvent>().back().IsEnabled());
    EXPECT_EQ(ForwardingEvents(), 0u);

    // Do-not-disturb changes nothing until the server reports it.
    ASSERT_TRUE(m_kspt->SetDoNotDisturb(true));
    // Two in total: the initial report and the one that answers this request.
    ASSERT_TRUE(WaitFor(2, 0)) << network.diagnostics();
    EXPECT_TRUE(m_features->Of<DoNotDisturbEvent>().back().IsEnabled());

    // Refused before any request: sipp would fail on an unexpected SUBSCRIBE.
    CallsForwardingSettings refused;
    refused.enabled = true;
    refused.number = QStringLiteral("500");
    refused.ringCount = 100;
    // The target is filled in, so the ring count is what gets refused. A server report of 100 is
    // nevertheless stored, as the feature-state tests show.
    EXPECT_EQ(m_kspt->SetCallsForwardingSettings(3, refused), CLStatusCode(SC_INVALID_ARGUMENT));
    refused.number.clear();
    // Switching on needs a target. The last step below shows that an empty number is accepted when
    // switching off.
    EXPECT_EQ(m_kspt->SetCallsForwardingSettings(1, refused), CLStatusCode(SC_INVALID_ARGUMENT));

    // The rows follow changes 3 to 6 of the flow and cannot be reordered alone. Type 1 comes
    // twice, so that the last row switches off something that is really on.
    struct Step
    {
        int type;
        bool enabled;
        const char *number;
        int ringCount;
    } steps[] = {{1, true, "300", 0}, {2, true, "400", 0}, {3, true, "500", 5}, {1, false, "", 0}};
    // Starts at 2 for the initial report and the switch-on above.
    size_t dnd = 2;
    size_t forwarding = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.type);
        CallsForwardingSettings wanted;
        wanted.enabled = step.enabled;
        wanted.number = QString::fromUtf8(step.number);
        wanted.ringCount = step.ringCount;
        const CallsForwardingSettings before = Stored(step.type);
        ASSERT_TRUE(m_kspt->SetCallsForwardingSettings(step.type, wanted).isSuccess());
        // Read before events are run again. For the last row this means that forwarding still
        // shows as on, although switching it off has already been requested.
        EXPECT_EQ(Stored(step.type).enabled, before.enabled) << "stored only when the server reports it";
        // A forwarding report raises a do-not-disturb event as well as a forwarding event, so both
        // totals grow: the first row waits for 3 and 1, the last for 6 and 4.
        ASSERT_TRUE(WaitFor(++dnd, ++forwarding)) << network.diagnostics();
        const CallsForwardingSettings reported = Stored(step.type);
        EXPECT_EQ(reported.enabled, step.enabled);
        EXPECT_EQ(reported.number, wanted.number);
        EXPECT_EQ(reported.ringCount, step.ringCount);
        // The accompanying do-not-disturb event repeats the stored state, which a forwarding
        // report must not reset.
        EXPECT_TRUE(m_features->Of<DoNotDisturbEvent>().back().IsEnabled());
    }
    // Switching off type 1 leaves the other two types as they were.
    EXPECT_EQ(Stored(2).number, "400");
    EXPECT_EQ(Stored(3).number, "500");
    FinishKsptOn(network);
}

// Do-not-disturb asked for right after sign-in, while the feature subscription is still
// starting: the back-end takes it, sends it once the subscription runs, and the
// server's NOTIFY reports it on.
TEST_F(KsptCallsServiceTest, DoNotDisturbAskedWhileTheSubscriptionStartsIsSentOnceItRuns)
{
    // The change is scripted as a SUBSCRIBE of its own after the first NOTIFY has been answered,
    // so a request sent too early or dropped would not fit the flow.
    const std::string flow = recvSubscribe(check("first", "Event: as-feature-event"), true)
        + answerSubscribe(200, 150, true) + sendNotify(1, kFtevEvent, "active;expires=150", kFtevType, DndBody(false))
        + recvResponse(200) + Change(2, check("dnd", "doNotDisturbOn.true./doNotDisturbOn"), DndBody(true))
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(3, kFtevEvent, "terminated;reason=timeout", "", "") + recvResponse(200);
    SippPeer network(eventServerScenario(flow, "first,dnd,unsub"));
    ASSERT_TRUE(network.startServer(2, 60));
    StartKsptOn(network);

    // There is deliberately no WaitFor before this call; waiting for the first notification here
    // would remove the case being tested.
    ASSERT_TRUE(m_kspt->SetDoNotDisturb(true));
    ASSERT_TRUE(WaitFor(2, 0)) << network.diagnostics();
    // The first event still carries the server's initial "off": the pending request is not
    // announced as if it were already in force.
    EXPECT_FALSE(m_features->Of<DoNotDisturbEvent>().front().IsEnabled());
    EXPECT_TRUE(m_features->Of<DoNotDisturbEvent>().back().IsEnabled());
    FinishKsptOn(network);
}

// With forwarding switched off for the operator (CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED) the server's
// forwarding report is still stored, but no change is announced.
TEST_F(KsptCallsServiceTest, ForwardingReportsAreNotAnnouncedWhenTheOperatorSwitchesThemOff)
{
    const std::string flow = recvSubscribe(check("first", "Event: as-feature-event"), true)
        + answerSubscribe(200, 150, true) + sendNotify(1, kFtevEvent, "active;expires=150", kFtevType, DndBody(false))
        + recvResponse(200)
        + Change(2, check("immediate", "forwardingType.forwardImmediate./forwardingType"),
            ForwardingBody("forwardImmediate", true, "300"))
        + recvSubscribe(check("unsub", "Expires: 0")) + answerSubscribe(200, 0)
        + sendNotify(3, kFtevEvent, "terminated;reason=timeout", "", "") + recvResponse(200);
    SippPeer network(eventServerScenario(flow, "first,immediate,unsub"));
    ASSERT_TRUE(network.startServer(2, 60));
    // Set before StartKsptOn, so the service finds the value when it is created and started.
    Configuration()->SetBoolValue(CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED, false, false);
    StartKsptOn(network);
    EXPECT_FALSE(m_kspt->IsCallsForwardingSupported());
    ASSERT_TRUE(WaitFor(1, 0)) << network.diagnostics();

    CallsForwardingSettings wanted;
    wanted.enabled = true;
    wanted.number = QStringLiteral("300");
    // The setting is still accepted and sent, even though forwarding is reported as unsupported.
    ASSERT_TRUE(m_kspt->SetCallsForwardingSettings(1, wanted).isSuccess());
    // The second do-not-disturb event comes with the forwarding report and so marks it as
    // processed. Without this wait, finding no forwarding event would prove nothing.
    ASSERT_TRUE(WaitFor(2, 0)) << network.diagnostics();
    EXPECT_TRUE(Stored(1).enabled);
    EXPECT_EQ(Stored(1).number, "300");
    EXPECT_EQ(ForwardingEvents(), 0u);
    FinishKsptOn(network);
}

// Queue operations that cannot apply are refused before anything is sent:
// the service runs without the SIP layer here.
TEST_F(KsptCallsServiceTest, QueueRequestsForNoOrUnknownQueuesAreRefused)
{
    m_kspt.reset(new KsptCallsService(Services()));
    ASSERT_TRUE(m_kspt->Start().isSuccess());
    EXPECT_TRUE(m_kspt->StartQueuesManagement(CLString(u"any"), CLString(u"any")));
    EXPECT_TRUE(m_kspt->IsQueuesManagementActive());
    EXPECT_FALSE(m_kspt->StopQueuesManagement());
    EXPECT_FALSE(m_kspt->ChangeQueuesManagementPassword(CLString(u"x")));
    EXPECT_FALSE(m_kspt->RestoreQueuesMonitoring()) << "the test account has no queues";

    // An empty list, several unknown ids and a single unknown id are each refused, the last for
    // switching on as well as off.
    EXPECT_FALSE(m_kspt->SetQueuesMonitoring({}, true));
    EXPECT_FALSE(m_kspt->SetQueuesMonitoring({CLInteger(1), CLInteger(2)}, true));
    EXPECT_FALSE(m_kspt->SetQueuesMonitoring({CLInteger(99)}, true));
    EXPECT_FALSE(m_kspt->SetQueuesMonitoring({CLInteger(99)}, false));
    EXPECT_FALSE(m_kspt->ChangeQueueDisplayName(CLInteger(99), CLString(u"Sales")));
    // Log entries arrive as posted events, so the queue is emptied before the recorder is read.
    QueuedPoster::DrainAll();
    std::vector<std::pair<int, int64_t>> entries;
    for (const AddErrorLogEntryEvent &event : m_recorder->Of<AddErrorLogEntryEvent>())
        entries.emplace_back(event.GetEntry().GetAction(), event.GetEntry().GetErrorCode());
    // Only two of the refusals leave an entry. Comparing the whole list also catches an extra
    // entry or a changed order.
    const std::vector<std::pair<int, int64_t>> expected = {{16, 1}, {17, 1}};
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(m_kspt->Stop().isSuccess());
}

} // namespace
