// The "DI-DI" call back-end: the SIP call service on a sipp line with its
// queues from a scripted call server on 127.0.0.1, found through the
// enciphered remote-settings cache.

#include "KsitCallsService.h"
#include "CLBuffer.h"
#include "DNSResolver.h"
#include "KeyMaterial.h"
#include "QueueMonitoringEvent.h"
#include "QueuesManagementStateEvent.h"
#include "QuitBudget.h"
#include "RemoteSettings.h"
#include "StringCipher.h"

#include "LogCapture.h"
#include "OcpPeer.h"
#include "ResolverFixture.h"
#include "ScopedEnvironment.h"
#include "SipCallTsanSuppressions.h"
#include "ZorvCallsServiceFixture.h"

#include <QElapsedTimer>

#include <thread>

using namespace callscenario;

namespace {

// Runs the calls service against a scripted call server in the same process and checks the state,
// call and history events that come out. The fixture starts the peer and writes a settings cache
// naming its port; each test then builds the service itself, so whatever it changes in the
// configuration or the peer's answers must come before the step that reads it. A call travels from
// the peer's queue listing to an ADDED event, and later indications update or remove it. The
// recorders keep what they got since set-up, so waits count totals.
class KsitCallsServiceTest : public ZorvCallsServiceFixture
{
protected:
    void SetUp() override
    {
        ZorvCallsServiceFixture::SetUp();
        // The peer has to listen before the settings are written, because its port goes into them.
        ASSERT_TRUE(m_peer.listen());
        m_peer.queues = QStringList {"390212300001", "390212300002"};
        // Subscribed before a service exists, so that not even the first state change is missed.
        m_queueEvents.reset(new CallEventRecorder(
            m_communicator->GetEventDispatcher(), {&QueuesManagementStateEvent::Type, &QueueMonitoringEvent::Type}));
        // The unrelated element ahead of the connection makes the reader look for the connection
        // by name instead of taking the first child.
        WriteConnection(QStringLiteral("<settings><other/><ocp-connection host=\"127.0.0.1\" port=\"%1\">"
                                       "<SessionConfig><KeepAliveInterval>0</KeepAliveInterval></SessionConfig>"
                                       "</ocp-connection></settings>")
                            .arg(m_peer.port()));
        // The call reference takes the place of %1: 4711 gives "*884711". The park code has a
        // further %n, and that makes CreateParkFAC refuse it.
        Configuration()->SetStringValue(CM_PROP_FAC_3PCC_PICKUP, CLString(u"*88%1"), false);
        Configuration()->SetStringValue(CM_PROP_FAC_3PCC_PARK, CLString(u"*89%1%n"), false);
    }
    void TearDown() override
    {
        // Null when the test has already dropped the service or set-up ended early. The service
        // and the recorder go before the base fixture's teardown, as both were built on what that
        // fixture provides.
        if (m_ksit)
            m_ksit->Stop();
        m_ksit.reset();
        m_queueEvents.reset();
        ZorvCallsServiceFixture::TearDown();
    }

    // The remote-settings cache as sign-in leaves it: enciphered, named with the data folder's marker.
    void WriteConnection(const QString &document)
    {
        const QByteArray bytes = document.toUtf8();
        const QString file = m_communicator->GetAppDataDir().toQString() + QStringLiteral("/remote-settings.cache");
        // A failed ASSERT leaves only this helper, not the test that called it; the test then
        // fails at a later check.
        ASSERT_TRUE(RemoteSettings::WriteRemoteSettingsCache(
            CLBuffer(bytes.constData(), bytes.size()), CLString(file), true, KeyMaterial::OperatorsKey()));
        // The same file as the one just written, but given with the folder marker and surrounding
        // blanks: the service finds it only if it trims the value and fills in the marker.
        Configuration()->SetStringValue(
            CM_PROP_REMOTE_SETTINGS_CACHE, CLString(u" ${AppDataDir}/remote-settings.cache "), false);
    }

    // Opens the session and monitors the queues, whose calls the peer then lists.
    void OpenAndMonitor(const QList<CLInteger> &queueIds)
    {
        ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
        // Starting only sets the sign-in going. Monitoring is asked for once the session is up,
        // and the activity flag is polled rather than the recorded events, so the helper also
        // works for a second session in the same test.
        ASSERT_TRUE(RunEventsUntil([&] { return m_ksit->IsQueuesManagementActive(); }, 8000));
        ASSERT_TRUE(m_ksit->SetQueuesMonitoring(queueIds, true));
    }
    void SendQueueChange(const QString &queue, const QString &changes)
    {
        // The changes carry their own delta numbers, counted per queue: the listing has 1, and
        // each later change names its own number and the previous one.
        m_peer.sendIndication("QueueChangeNotificationIndication",
            "<oc:serviceNumber>" + queue + "</oc:serviceNumber><oc:changes>" + changes + "</oc:changes>");
    }
    // Counts from set-up on, so 0 means that no history entry was announced during the whole test
    // so far.
    size_t HistoryEventCount() { return m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type).size(); }

    std::vector<QueuesManagementStateEvent> States()
    {
        std::vector<QueuesManagementStateEvent> found;
        for (const QueuesManagementStateEvent &event : m_queueEvents->Of<QueuesManagementStateEvent>())
            found.push_back(event);
        return found;
    }
    bool WaitForState(int state, int reason)
    {
        // Looks through all states recorded since set-up, not just new ones. Waiting a second time
        // for the same pair would succeed at once on the old event, so a test should wait for each
        // pair once.
        return RunEventsUntil(
            [&] {
                for (const QueuesManagementStateEvent &event : States())
                    if (event.GetState() == state && event.GetReason() == reason)
                        return true;
                return false;
            },
            8000);
    }

    // Members are destroyed in reverse order, so the peer outlives the recorder and the service
    // that talks to it.
    OcpPeer m_peer;
    std::unique_ptr<CallEventRecorder> m_queueEvents;
    std::unique_ptr<KsitCallsService> m_ksit;
};

TEST_F(KsitCallsServiceTest, QueuedCallIsAnsweredThroughThePickupCode)
{
    // The pickup of call 4711 is a call to "*884711", which this network refuses.
    SippPeer network(networkScenario("  <recv request=\"INVITE\"><action><ereg regexp=\"INVITE sip:[*]884711@\" "
                                     "search_in=\"msg\" check_it=\"true\" assign_to=\"fac\"/></action></recv>\n"
        + reply("403 Forbidden", true) + receive("request=\"ACK\"")));
    ASSERT_TRUE(network.startServer(2));
    const std::string uri = "alice@127.0.0.1:" + std::to_string(network.port());
    const std::u16string wideUri(uri.begin(), uri.end());
    ASSERT_EQ(zorv_register(u"alice", wideUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 4, 0, u"PCMU", 0, nullptr,
                  0, nullptr, nullptr),
        ZORV_SUCCESS);
    // The pickup call goes out on this line, so the registration must be complete before a queued
    // call is answered.
    ASSERT_TRUE(RunEventsUntil([&] { return m_registration.connected.load() > 0; }, 8000)) << network.diagnostics();

    m_ksit.reset(new KsitCallsService(Services()));
    ASSERT_TRUE(m_ksit->Session() && m_ksit->Session()->isValid());
    ASSERT_TRUE(m_ksit->Start().isSuccess());
    CLString fac;
    EXPECT_FALSE(m_ksit->CreateParkFAC(CLString(u"1"), fac)) << "a park code with %n is refused, never filled";

    // The agent's "+" is dropped before the session sees it.
    m_peer.user = "390212345";
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"+390212345"), CLString(u"secret")));
    // State 2 with reason 0 is the open session, as the activity check after it confirms.
    ASSERT_TRUE(WaitForState(2, 0));
    EXPECT_TRUE(m_ksit->IsQueuesManagementActive());
    QList<QueueInfo> queues;
    ASSERT_EQ(m_ksit->GetQueues(queues), 2);
    QueueInfo first;
    // 390212300001 loses its leading 390 and becomes 212300001, the id used for monitoring and in
    // the call's details.
    ASSERT_TRUE(m_ksit->GetQueue(CLInteger(212300001), first)) << "the last nine digits are the queue id";
    EXPECT_EQ(first.GetDisplayName(), CLString());

    // Set before monitoring is switched on, since the peer hands out this listing in answer to
    // that request.
    m_peer.monitoringCalls.insert("390212300001",
        "<oc:deltaId>1</oc:deltaId><oc:callsadded><oc:callsinfo><oc:callReference>4711</oc:callReference>"
        "<oc:callingParty>390655512301</oc:callingParty><oc:priority>1</oc:priority><oc:timeInQueue>3"
        "</oc:timeInQueue><oc:status>0</oc:status><oc:calledParty>390212300001</oc:calledParty></oc:callsinfo>"
        "</oc:callsadded>");
    // An empty list is accepted and changes nothing that is checked here, while an id that is not
    // among the agent's queues, such as 5, is refused at once.
    EXPECT_TRUE(m_ksit->SetQueuesMonitoring({}, true));
    EXPECT_FALSE(m_ksit->SetQueuesMonitoring({CLInteger(5)}, true));
    ASSERT_TRUE(m_ksit->SetQueuesMonitoring({CLInteger(212300001)}, true));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1));
    const IncomingCallInfo queued = Events<IncomingCallEvent>(ADDED)[0].GetCallInfo();
    EXPECT_EQ(queued.GetId(), CLString(u"4711"));
    EXPECT_EQ(queued.GetQueueId().intValue(), 212300001);
    EXPECT_EQ(queued.GetKind(), IncomingCallInfo::KIND_QUEUED);
    EXPECT_FALSE(m_queueEvents->Of<QueueMonitoringEvent>().empty());

    ASSERT_TRUE(m_ksit->AnswerCall(CLString(u"4711"), 9));
    // Answering returns true although the network refuses the pickup call; the refusal comes later
    // as an update with the SIP status as its reason. The call stays in the queue, which is why it
    // can still be removed below.
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(UPDATED, 1)) << network.diagnostics();
    EXPECT_EQ(Events<IncomingCallEvent>(UPDATED)[0].GetReason(), 403);

    // The server takes the call away with a reason it does not explain: removed, with an error history entry.
    m_peer.sendIndication("QueueChangeNotificationIndication",
        "<oc:serviceNumber>390212300001</oc:serviceNumber><oc:changes><oc:deltaId>2</oc:deltaId>"
        "<oc:previousDeltaId>1</oc:previousDeltaId><oc:callsremoved><oc:callsremoved><oc:callReference>4711"
        "</oc:callReference><oc:reason>7</oc:reason></oc:callsremoved></oc:callsremoved></oc:changes>");
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 1));
    // The server's reason is passed on unchanged. Compare the other tests: reason 2 is recorded as
    // abandoned, whereas this unexplained 7 is recorded as an error.
    EXPECT_EQ(Events<IncomingCallEvent>(REMOVED)[0].GetReason(), 7);
    ASSERT_TRUE(WaitForHistory(1));
    EXPECT_EQ(HistoryEntries().back().GetTerminationReason(), HistoryEntry::TERM_ERROR);

    // Stopping the back-end ends the call server's session.
    m_ksit->Stop();
    ASSERT_TRUE(OcpPeer::waitUntil([&] { return !m_peer.requestsOf("EndSessionRequest").isEmpty(); }));
    m_ksit.reset();
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(RunEventsUntil([&] { return m_registration.disconnected.load() > 0; }, 8000));
    // This also checks the dialled code: the scenario's ereg has check_it set, so sipp fails the
    // call if the INVITE was not for "*884711", and its result would not be 0.
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
}

TEST_F(KsitCallsServiceTest, SessionEndsAreReportedWithTheirReason)
{
    m_ksit.reset(new KsitCallsService(Services()));
    ASSERT_TRUE(m_ksit->Session() && m_ksit->Session()->isValid());
    // Each start returns true as soon as the attempt is under way, even with a wrong password; the
    // outcome comes only as a state event. One service goes through all the sessions, and the four
    // awaited pairs differ, so no wait can be met by an earlier event.
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(2, 0));
    ASSERT_TRUE(m_ksit->StopQueuesManagement());
    ASSERT_TRUE(WaitForState(0, 0)) << "closed by the user";
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"wrong")));
    ASSERT_TRUE(WaitForState(0, -5)) << "refused credentials";
    // Set after the refused password has been reported, so that the good credentials now meet the
    // 503 and give -8 instead of -5.
    m_peer.authenticationStatus = 503;
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
    ASSERT_TRUE(WaitForState(0, -8)) << "service unavailable";
}

TEST_F(KsitCallsServiceTest, WithoutAConnectionTheServiceDoesNotStart)
{
    // Replaces the usable cache from set-up before the service is built. The file can still be
    // deciphered and parsed; it just names no call server, which with required settings makes the
    // start fail with -1.
    WriteConnection(QStringLiteral("<settings><no-connection/></settings>"));
    Configuration()->SetBoolValue(CM_PROP_REMOTE_SETTINGS_REQUIRED, true, false);
    m_ksit.reset(new KsitCallsService(Services()));
    const CLStatusCode result = m_ksit->Start();
    EXPECT_EQ(result.code(), -1);
    EXPECT_FALSE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
}

// A waiting call as the call server lists it.
QString CallsInfo(const QString &reference, int status)
{
    // The arguments are filled in one after another, so a reference containing a marker such as %2
    // would be altered by the next one. Plain references like 4711 are fine.
    return QStringLiteral("<oc:callsinfo><oc:callReference>%1</oc:callReference><oc:callingParty>390655512301"
                          "</oc:callingParty><oc:priority>1</oc:priority><oc:timeInQueue>3</oc:timeInQueue>"
                          "<oc:status>%2</oc:status><oc:agent>390299999</oc:agent>"
                          "<oc:calledParty>390212300001</oc:calledParty></oc:callsinfo>")
        .arg(reference)
        .arg(status);
}

QString Added(int deltaId, const QString &calls)
{
    // The form of a first listing, without a previous delta. With no calls it describes a
    // monitored queue that is empty, which still sets the queue's delta to start from.
    return QStringLiteral("<oc:deltaId>%1</oc:deltaId><oc:callsadded>%2</oc:callsadded>").arg(deltaId).arg(calls);
}

QString Removed(int deltaId, int previousDeltaId, const QString &reference, int reason)
{
    // The outer callsremoved is the list and the inner one its entry. Removed(2, 1, "4711", 1) is
    // change 2 following change 1, taking call 4711 away with reason 1.
    return QStringLiteral("<oc:deltaId>%1</oc:deltaId><oc:previousDeltaId>%2</oc:previousDeltaId><oc:callsremoved>"
                          "<oc:callsremoved><oc:callReference>%3</oc:callReference><oc:reason>%4</oc:reason>"
                          "</oc:callsremoved></oc:callsremoved>")
        .arg(deltaId)
        .arg(previousDeltaId)
        .arg(reference)
        .arg(reason);
}

TEST_F(KsitCallsServiceTest, QueuedCallsAreWithdrawnWhenTheSessionEnds)
{
    struct Case
    {
        const char *name;
        std::function<void()> end;
    };
    // The lambdas reach the service through the fixture when they are called, so the table may be
    // built before the service is.
    const Case cases[] = {
        {"stopped by the agent", [this] { EXPECT_TRUE(m_ksit->StopQueuesManagement()); }},
        {"ended by the server", [this] { m_peer.sendIndication("EndSessionIndication", QString()); }},
    };
    m_ksit.reset(new KsitCallsService(Services()));
    // Inserted once for both rounds: the peer lists the same two calls again when the second
    // session monitors the queue.
    m_peer.monitoringCalls.insert("390212300001", Added(1, CallsInfo("4711", 0) + CallsInfo("4712", 1)));
    size_t removed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenAndMonitor({CLInteger(212300001)});
        // The recorder is not cleared between the rounds, so the first waits for 2 events in total
        // and the second for 4.
        ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, removed + 2));
        c.end();
        ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, removed + 2));
        removed += 2;
        IncomingCallInfo left;
        EXPECT_FALSE(m_ksit->GetIncomingCall(CLString(u"4711"), left));
        EXPECT_FALSE(m_ksit->GetIncomingCall(CLString(u"4712"), left));
        QList<QueueInfo> queues;
        EXPECT_EQ(m_ksit->GetQueues(queues), 0);
    }
    EXPECT_EQ(HistoryEventCount(), 0u) << "the agent never saw these calls end";
}

TEST_F(KsitCallsServiceTest, ACallMovingToAnotherMonitoredQueueStaysOffered)
{
    m_ksit.reset(new KsitCallsService(Services()));
    m_peer.monitoringCalls.insert("390212300001", Added(1, CallsInfo("4711", 0)));
    // The second queue starts empty at delta 1, so that its first change can follow as 2 after 1.
    m_peer.monitoringCalls.insert("390212300002", Added(1, QString()));
    OpenAndMonitor({CLInteger(212300001), CLInteger(212300002)});
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1));

    // The call enters the second queue, then leaves the first one.
    SendQueueChange("390212300002",
        "<oc:deltaId>2</oc:deltaId><oc:previousDeltaId>1</oc:previousDeltaId><oc:callsadded>" + CallsInfo("4711", 0)
            + "</oc:callsadded>");
    // The same reference in another queue is announced as a new ADDED event, and the call now
    // belongs to that queue.
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 2));
    SendQueueChange("390212300001", Removed(2, 1, "4711", 1));
    // The removal from the first queue should raise no event, so there is none to wait for. Both
    // changes having been confirmed shows that the service's session has received them before the
    // checks that nothing was removed.
    ASSERT_TRUE(OcpPeer::waitUntil(
        [&] { return m_peer.requestsOf("response 200 QueueChangeNotificationConfirmation").size() == 2; }));
    IncomingCallInfo waiting;
    ASSERT_TRUE(m_ksit->GetIncomingCall(CLString(u"4711"), waiting));
    EXPECT_EQ(waiting.GetQueueId().intValue(), 212300002);
    EXPECT_TRUE(Events<IncomingCallEvent>(REMOVED).empty());
    EXPECT_EQ(HistoryEventCount(), 0u);

    // The caller gives up in the queue the call waits in.
    SendQueueChange("390212300002", Removed(3, 2, "4711", 2));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 1));
    ASSERT_TRUE(WaitForHistory(1));
    EXPECT_EQ(HistoryEntries().back().GetTerminationReason(), HistoryEntry::TERM_ABANDONED);
}

// The session tells of the calls of a queue whose monitoring stopped after the
// queue's change, which withdrew them here already: no error for those.
TEST_F(KsitCallsServiceTest, CallsWithdrawnWithTheirQueueAreNoErrorsWhenTheSessionDropsThem)
{
    m_ksit.reset(new KsitCallsService(Services()));
    m_peer.monitoringCalls.insert("390212300001", Added(1, CallsInfo("4711", 0) + CallsInfo("4712", 1)));
    m_peer.monitoringCalls.insert("390212300002", Added(1, QString()));
    OpenAndMonitor({CLInteger(212300001), CLInteger(212300002)});
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 2));

    LogCapture log;
    // Only the first queue is switched off; the second keeps the session busy and is used below to
    // send a removal of an unknown call.
    ASSERT_TRUE(m_ksit->SetQueuesMonitoring({CLInteger(212300001)}, false));
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(REMOVED, 2));
    for (const IncomingCallEvent &removed : Events<IncomingCallEvent>(REMOVED))
        EXPECT_EQ(removed.GetReason(), 0);
    EXPECT_EQ(HistoryEventCount(), 0u) << "the agent never saw these calls end";
    EXPECT_FALSE(log.mentions(QStringLiteral("not found")));

    // A call the session never listed is still an error.
    SendQueueChange("390212300002", Removed(2, 1, "9999", 2));
    // Exactly one such error: this proves that the log capture sees the message, so its absence
    // above means something.
    EXPECT_TRUE(RunEventsUntil([&] { return log.count("ERROR", "Call with id '9999' not found") == 1; }));
}

TEST_F(KsitCallsServiceTest, AComingCallWaitsAndAChangedOneTakesTheKindOfItsStatus)
{
    m_ksit.reset(new KsitCallsService(Services()));
    m_peer.monitoringCalls.insert("390212300001", Added(1, CallsInfo("4711", 3)));
    OpenAndMonitor({CLInteger(212300001)});
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(ADDED, 1));
    EXPECT_EQ(Events<IncomingCallEvent>(ADDED)[0].GetCallInfo().GetKind(), IncomingCallInfo::KIND_QUEUED);

    // The same reference added again in the same queue is an update, unlike the move to another
    // queue, which is a second ADDED event. Status 3 gives the queued kind on arrival but kind 5
    // on this change.
    SendQueueChange("390212300001",
        "<oc:deltaId>2</oc:deltaId><oc:previousDeltaId>1</oc:previousDeltaId><oc:callsadded>" + CallsInfo("4711", 3)
            + "</oc:callsadded>");
    ASSERT_TRUE(WaitForEvents<IncomingCallEvent>(UPDATED, 1));
    EXPECT_EQ(Events<IncomingCallEvent>(UPDATED)[0].GetCallInfo().GetKind(), 5);
}

TEST_F(KsitCallsServiceTest, EachConnectionFileIsReadWithItsKeyFromTheProgramsOwnFolders)
{
    // An installation with a call-server key of its own.
    CLString material;
    ASSERT_TRUE(scrambleString(material, CLString(u"ocp-key-01234567")));
    ScopedEnvironment ownKey("LUMADESK_OCP_KEY_MATERIAL", material.toQString().toUtf8());
    // If both keys were equal, a file read with the wrong one would open as well and the cases
    // below would prove nothing.
    ASSERT_FALSE(KeyMaterial::OcpKey().equals(KeyMaterial::OperatorsKey(), false));

    const QString dataFolder = m_communicator->GetAppDataDir().toQString();
    const QString workingFolder = m_home.path() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(workingFolder));
    struct WorkingFolder
    {
        // Taken when the guard is built, before the folder changes. The destructor puts it back
        // even when an ASSERT leaves the test early, so later tests do not run in a folder that is
        // gone.
        const QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restored;
    ASSERT_TRUE(QDir::setCurrent(workingFolder));
    struct Case
    {
        const char *name;
        bool remoteSettings; // else the installation's file
        QString folder;
        bool usable;
    };
    const Case cases[] = {
        {"remote settings as sign-in wrote them", true, dataFolder, true},
        {"installation file in the data folder", false, dataFolder, true},
        {"installation file in the working folder only", false, workingFolder, false},
    };
    const QByteArray document = QStringLiteral("<ocp host=\"127.0.0.1\" port=\"%1\"/>").arg(m_peer.port()).toUtf8();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither source: a file left by the case before, or the cache path
        // from set-up, would make the last case usable.
        QFile::remove(dataFolder + QStringLiteral("/ocp-config.cfg"));
        Configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_CACHE, CLString(), false);
        if (c.remoteSettings) {
            WriteConnection(QString::fromUtf8(document));
        } else {
            // Written with the call server's own key, whereas WriteConnection uses the operators'
            // key. In the last case the file lies in the current folder, where a relative lookup
            // would find it, and must still be ignored.
            ASSERT_TRUE(RemoteSettings::WriteRemoteSettingsCache(CLBuffer(document.constData(), document.size()),
                CLString(c.folder + QStringLiteral("/ocp-config.cfg")), true, KeyMaterial::OcpKey()));
        }
        m_ksit.reset(new KsitCallsService(Services()));
        // The session may be null, hence the check before it is asked. EXPECT lets the remaining
        // cases run after a failure.
        EXPECT_EQ(m_ksit->Session() && m_ksit->Session()->isValid(), c.usable);
        m_ksit.reset();
    }
}

TEST_F(KsitCallsServiceTest, TheCallServerIsLookedUpWithoutHoldingTheCaller)
{
    // The operator's name servers: a silent one first, then one that knows the call server.
    shortenResolverRetries();
    SilentNameServer silent;
    LoopbackDnsServer dns;
    dns.addAnswer(LoopbackDnsServer::a("ocp.lumadesk.test", "127.0.0.1"));
    ASSERT_TRUE(dns.start());
    CLStringList addresses;
    addresses.append(CLString(u"127.0.0.1"));
    addresses.append(CLString(u"127.0.0.1"));
    CLList<CLInteger> ports;
    ports.add(new CLInteger(silent.port()));
    ports.add(new CLInteger(portOf(dns)));
    DNSResolver::SetUseSystemResolver(0);
    struct SystemResolver
    {
        // The resolver choice is static, shared by the whole program, so it is put back on every
        // way out of the test.
        ~SystemResolver() { DNSResolver::SetUseSystemResolver(1); }
    } restored;
    ASSERT_TRUE(DNSResolver::SetNameServers(addresses, ports));
    WriteConnection(QStringLiteral("<settings><ocp-connection host=\"ocp.lumadesk.test\" port=\"%1\">"
                                   "<SessionConfig><KeepAliveInterval>0</KeepAliveInterval></SessionConfig>"
                                   "</ocp-connection></settings>")
                        .arg(m_peer.port()));

    m_ksit.reset(new KsitCallsService(Services()));
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
    // The start has returned while the lookup was still with the silent server; a blocking lookup
    // would have reached the second server by now and counted 1.
    EXPECT_EQ(dns.questions("ocp.lumadesk.test", LoopbackDnsServer::TypeA), 0)
        << "the caller went on while the silent server was asked";
    ASSERT_TRUE(WaitForState(2, 0));
    EXPECT_EQ(dns.questions("ocp.lumadesk.test", LoopbackDnsServer::TypeA), 1);
    ASSERT_TRUE(m_ksit->StopQueuesManagement());
    ASSERT_TRUE(WaitForState(0, 0));

    // Stopped, then deleted, while the name servers are asked: nothing connects, nothing is left running.
    ASSERT_TRUE(DNSResolver::SetNameServers(addresses, ports));
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
    ASSERT_TRUE(m_ksit->StopQueuesManagement());
    ASSERT_TRUE(
        RunEventsUntil([&] { return dns.questions("ocp.lumadesk.test", LoopbackDnsServer::TypeA) == 2; }, 8000));
    // The condition is never true, so this simply lets 200 ms pass in which a connection made by
    // mistake could show up.
    OcpPeer::waitUntil([] { return false; }, 200);
    // The count includes closed connections: the 1 is the first session's, and the stopped start
    // has added none.
    EXPECT_EQ(m_peer.connections(), 1);
    ASSERT_TRUE(DNSResolver::SetNameServers(addresses, ports));
    ASSERT_TRUE(m_ksit->StartQueuesManagement(CLString(u"390212345"), CLString(u"secret")));
    // Deleted without a stop while the lookup is under way; the destructor alone has to give it
    // up.
    m_ksit.reset();
    EXPECT_EQ(m_peer.connections(), 1);
}

TEST_F(KsitCallsServiceTest, OnlyReferencesThatCanBeDialledBecomePickupCodes)
{
    m_ksit.reset(new KsitCallsService(Services()));
    ASSERT_TRUE(m_ksit->Start().isSuccess());
    struct Case
    {
        // Letters, digits, dots, hyphens and underscores pass. Characters with a meaning in a SIP
        // address, blanks and an empty reference are refused, and so are the 65 digits of the last
        // case, for their length alone.
        const char16_t *reference;
        const char16_t *code; // null: refused
    };
    const Case cases[] = {
        {u"4711", u"*884711"},
        {u"c-1.A_2", u"*88c-1.A_2"},
        {u"1@other.example", nullptr},
        {u"1;transport=tcp", nullptr},
        {u"1 2", nullptr},
        {u"", nullptr},
        {u"12345678901234567890123456789012345678901234567890123456789012345", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(CLString(c.reference).toQString().toStdString());
        // A marker value, to show that a refusal leaves the caller's string as it was.
        CLString code(u"unchanged");
        EXPECT_EQ(m_ksit->CreatePickupFAC(CLString(c.reference), code), c.code != nullptr);
        EXPECT_EQ(code, CLString(c.code ? c.code : u"unchanged"));
    }
}

// After a quit the GUI thread may serve no events any more (its loop has had
// its last pass): a stop on the service sequence's thread then ends with the
// quit's budget instead of waiting for ever, and the session it could not
// close goes with the back-end. Runs last of the back-end's tests: the budget
// stays for the rest of the program.
TEST_F(KsitCallsServiceTest, AStopAfterTheEventLoopsLastPassEndsWithTheQuitsBudget)
{
    m_ksit.reset(new KsitCallsService(Services()));
    OpenAndMonitor({});
    constexpr int kBudgetMs = 500;
    QuitBudget::Start(kBudgetMs);
    QElapsedTimer elapsed;
    elapsed.start();
    // The join blocks this thread, so it serves no events while the other one stops the service.
    // That is the state after the loop's last pass.
    std::thread sequence([this] { m_ksit->Stop(); });
    sequence.join();
    // The 500 ms of the budget plus 2 s of slack for a slow machine; a stop that ignored the
    // budget would hang in the join.
    EXPECT_LT(elapsed.elapsed(), kBudgetMs + 2000);
    EXPECT_TRUE(m_ksit->IsQueuesManagementActive()) << "the stop ran after all";
    m_ksit.reset();
    // The stop's call, served now, finds nothing to do.
    QCoreApplication::processEvents();
    // Still one connection in total, now closed: deleting the service ended the session that the
    // stop could not.
    EXPECT_TRUE(OcpPeer::waitUntil([this] { return m_peer.connections() == 1 && !m_peer.connected(); }, 8000));
}

TEST(KsitQueueIdTest, LastNineDigitsOfTheServiceNumber)
{
    EXPECT_EQ(KsitCallsService::QueueIdOf("390212300001").intValue(), 212300001);
    EXPECT_EQ(KsitCallsService::QueueIdOf("not a number").intValue(), 0);
    // Twelve digits would not fit a 32-bit integer, but the last nine do even at their largest,
    // 999999999. Text that is no number gives 0.
    EXPECT_EQ(KsitCallsService::QueueIdOf("999999999999").intValue(), 999999999);
}

} // namespace
