#pragma once

// The SIP call back-end on a real SIP line: the program's services signed in
// with the test account (history, error log, configuration and storage run),
// zorv registered at a sipp "network" on 127.0.0.1, and a ZorvCallsService
// beside the Calls service's own back-end. Reports reach the test's (main)
// thread through the Qt event loop, as they reach the GUI thread.

#include "ActiveCallEvent.h"
#include "AddErrorLogEntryEvent.h"
#include "AddHistoryEvent.h"
#include "CallReportEvent.h"
#include "CallTransferStatusEvent.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "IncomingCallEvent.h"
#include "LocalIncomingCall.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "SipCoordinator.h"
#include "VoicemailEvent.h"
#include "ZorvCallsService.h"
#include "zorv_p.h"

#include "../communicator/QueuedPoster.h"
#include "CallEventRecorder.h"
#include "CallScenario.h"
#include "EventServerScenario.h"
#include "HeldCallReports.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "SippPeer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The back-end with a pickup feature code, and a way to put offered calls
// (queued elsewhere) into its table as the queue reports would.
class PickupCallsService : public ZorvCallsService
{
public:
    using ZorvCallsService::ZorvCallsService;

    bool CreatePickupFAC(const CLString &, CLString &fac) override
    {
        fac = CLString(u"*88");
        return true;
    }
    void AddQueue(int id, const CLString &number)
    {
        m_queues.put(CLInteger(id), new QueueInfo(CLInteger(id), number, number));
    }
    CLString PickupTextOf(const CLString &id)
    {
        IncomingCall *call = m_incomingCalls.get(id);
        return call ? call->GetPickupText() : CLString();
    }
    // The line of a call offered as ringing here; -1 for none.
    int LineOf(const CLString &id)
    {
        auto *local = dynamic_cast<LocalIncomingCall *>(m_incomingCalls.get(id));
        return local ? local->GetLine() : -1;
    }
    void OfferQueuedCall(const CLString &id, const CLString &remote, int queueId = -1)
    {
        m_incomingCalls.put(id,
            new IncomingCall(id, CLInteger(queueId), CLDateTime(CLDateTime::currentTimeMillis()), remote,
                IncomingCallInfo::SOURCE_OFFERED, IncomingCallInfo::KIND_QUEUED, 0, CLString()));
    }
};

class RegistrationWatcher : public Connection::StateCallback
{
public:
    void OnConnectionState(int state, int, int) override
    {
        if (state == DEVICE_CONNECTED)
            ++connected;
        else
            ++disconnected;
    }
    std::atomic<int> connected {0};
    std::atomic<int> disconnected {0};
};

class ZorvCallsServiceFixture : public ::testing::Test
{
protected:
    enum { ADDED = 1, UPDATED = 2, REMOVED = 3 };

    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(m_home.isValid());
        m_data.reset(new ScopedEnvironment("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8()));
        m_config.reset(new ScopedEnvironment("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8()));
        m_user.reset(new ScopedEnvironment("HOME", m_home.path().toUtf8()));
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        m_communicator.reset(new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1")));
        m_poster.reset(new QueuedPoster(m_communicator->GetEventDispatcher()));
        ASSERT_TRUE(m_communicator->Initialize().isSuccess());
        ASSERT_TRUE(m_communicator->StartRegistration(CLString(u"Plink"), CLString(u"secret")));
        ASSERT_TRUE(RunEventsUntil(
            [&] { return m_communicator->GetState().state == Communicator::COMMUNICATOR_STARTED; }, 20000));
        m_recorder.reset(new CallEventRecorder(m_communicator->GetEventDispatcher(),
            {&ActiveCallEvent::Type, &IncomingCallEvent::Type, &CallTransferStatusEvent::Type, &AddHistoryEvent::Type,
                &AddErrorLogEntryEvent::Type, &VoicemailEvent::Type, &CallReportEvent::Type}));

        CLStatusCode status;
        ASSERT_NE(SipCoordinator::Initialize(true, &status), nullptr);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
        SipCoordinator::Initialize(false, nullptr)->SetConnectionStateCallback(&m_registration);
        Configuration()->SetStringValue(CM_PROP_SIP_FAC_CODECS, CLString(u"PCMU"), false);
        Configuration()->SetIntValue(CM_PROP_FAC_3PCC_PICKUP_OPTIONS, 2, false);
    }

    void TearDown() override
    {
        for (const std::unique_ptr<HeldCallReports> &held : m_held)
            held->Release(); // a held event thread would keep the stack from stopping
        m_service.reset();
        if (SipCoordinator *sip = SipCoordinator::Initialize(false, nullptr))
            sip->SetConnectionStateCallback(nullptr);
        EXPECT_TRUE(SipCoordinator::DeleteInstance());
        m_recorder.reset();
        m_communicator.reset();
        m_poster.reset();
    }

    ConfigurationManager *Configuration() const
    {
        return m_communicator->GetService<ConfigurationManager>(kConfigurationServiceId);
    }
    ServiceManager *Services() const { return Configuration()->GetServiceManager(); }

    // Registers the line at the network and starts the back-end.
    void StartOn(const SippPeer &network, int dtmfMask = 4) { StartAt(network, dtmfMask); }

    // Registers the line as alice (password "secret", realm "lumadesk.test") at the
    // registrar on 127.0.0.1 (a SippPeer or KamailioServer) and starts the back-end.
    template <class Registrar> void StartAt(const Registrar &registrar, int dtmfMask = 4)
    {
        const std::string uri = "alice@127.0.0.1:" + std::to_string(registrar.port());
        const std::u16string wideUri(uri.begin(), uri.end());
        ASSERT_EQ(zorv_register(u"alice", wideUri.c_str(), u"secret", u"lumadesk.test", u"", 0, dtmfMask, 0,
                      u"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(RunEventsUntil([&] { return m_registration.connected.load() > 0; }, 8000))
            << registrar.diagnostics();
        m_service.reset(new PickupCallsService(Services()));
        ASSERT_TRUE(m_service->Start().isSuccess());
    }

    // Stops the back-end, unregisters and waits for the network's end.
    void FinishOn(SippPeer &network)
    {
        if (m_service)
            m_service->Stop();
        m_service.reset();
        ASSERT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(RunEventsUntil([&] { return m_registration.disconnected.load() > 0; }, 8000));
        EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
    }

    // Places a call through the back-end and waits until it is connected with
    // active media; its id (empty, with the failure recorded, when it is not).
    // index: how many calls were added before it.
    template <class Network>
    CLString PlaceConnectedCall(
        const Network &network, const char16_t *number, CallsOperations::UserData userData, size_t index = 0)
    {
        if (!m_service->MakeCall(CLString(number), userData) || !WaitForEvents<ActiveCallEvent>(ADDED, index + 1)) {
            ADD_FAILURE() << "no call added\n" << network.diagnostics();
            return CLString();
        }
        const CLString id = Events<ActiveCallEvent>(ADDED)[index].GetCallInfo().GetId();
        if (!WaitForCallState(id, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE)) {
            ADD_FAILURE() << "not connected\n" << network.diagnostics();
            return CLString();
        }
        return id;
    }

    // Puts a HeldCallReports in front of the running back-end's listener; it lives
    // as long as the fixture.
    HeldCallReports &HoldReports(HeldCallReports::StateMatch state, HeldCallReports::TransferMatch transfer = nullptr)
    {
        SipCoordinator *sip = SipCoordinator::Initialize(false, nullptr);
        m_held.emplace_back(new HeldCallReports(sip->GetCallStateCallback(), std::move(state), std::move(transfer)));
        sip->SetCallStateCallback(m_held.back().get());
        return *m_held.back();
    }
    // Whether the line holds no call (any more). Asked of the stack's call list under
    // its own lock, not of zorv, whose read gives up with an error when the call stays
    // locked a while on a loaded machine.
    static bool LineFree(int line)
    {
        pjsua_call_id ids[PJSUA_MAX_CALLS];
        unsigned count = PJ_ARRAY_SIZE(ids);
        if (pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
            return false;
        return std::find(ids, ids + count, line) == ids + count;
    }
    // Waits without serving events until done() holds; false when it still does not
    // after the time.
    template <class Condition> static bool WaitUntil(Condition done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Sends the caller on the line a "182 Queued": a caller's go-ahead to give up, so
    // that it does so only once the test is ready for it, whatever the load.
    static bool SignalCaller(int line)
    {
        return line >= 0 && pjsua_call_answer(line, 182, nullptr, nullptr) == PJ_SUCCESS;
    }
    // One pass of the event loop: the reports handed to the back-end before it run
    // (they reach it through one queue, whose wake-up the pass serves).
    void ServeHandedReports()
    {
        bool served = false;
        RunEventsUntil([&] { return std::exchange(served, true); });
    }

    // The lines logged at error level, one text.
    static std::string ErrorLines(const LogCapture &log)
    {
        QStringList errors;
        for (const QString &line : log.lines()) {
            if (line.startsWith(QLatin1String("ERROR")))
                errors << line;
        }
        return errors.join(QLatin1Char('\n')).toStdString();
    }

    static int ZorvPort()
    {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(zorv_internal::state().transportId, &info) != PJ_SUCCESS)
            return 0;
        return info.local_name.port;
    }

    // The events of one kind and type (1 added, 2 updated, 3 removed).
    template <class E> std::vector<E> Events(int eventType)
    {
        std::vector<E> found;
        for (const E &event : m_recorder->Of<E>()) {
            if (event.GetEventType() == eventType)
                found.push_back(event);
        }
        return found;
    }
    template <class E> bool WaitForEvents(int eventType, size_t count, int timeoutMs = 8000)
    {
        return RunEventsUntil([&] { return Events<E>(eventType).size() >= count; }, timeoutMs);
    }
    // Waits for an update of the call to the call and media states.
    bool WaitForCallState(const CLString &callId, int callState, int mediaState, int timeoutMs = 8000)
    {
        return RunEventsUntil(
            [&] {
                ActiveCallInfo call;
                return m_service->GetActiveCall(callId, call) && call.GetCallState() == callState
                    && call.GetMediaState() == mediaState;
            },
            timeoutMs);
    }
    std::vector<HistoryEntry> HistoryEntries()
    {
        QueuedPoster::DrainAll();
        std::vector<HistoryEntry> entries;
        for (const HistoryEvent &event : m_recorder->Of<HistoryEvent>(AddHistoryEvent::Type)) {
            if (const HistoryEntry *entry
                = m_communicator->GetService<HistoryManager>(kHistoryServiceId)->GetEntry(event.GetEntryId()))
                entries.push_back(*entry);
        }
        return entries;
    }
    bool WaitForHistory(size_t count)
    {
        return RunEventsUntil([&] { return HistoryEntries().size() >= count; }, 8000);
    }

    QTemporaryDir m_home;
    std::unique_ptr<ScopedEnvironment> m_data, m_config, m_user;
    char m_program[9] = "lumadesk";
    char m_configOption[8] = "-config";
    char m_path[sizeof(LUMADESK_OPERATORS_FILE)] = LUMADESK_OPERATORS_FILE;
    char m_opCoOption[6] = "-opCo";
    char m_opCo[6] = "KS-PT";
    char *m_argv[6] = {m_program, m_configOption, m_path, m_opCoOption, m_opCo, nullptr};
    int m_argc = 5;
    RegistrationWatcher m_registration;
    std::unique_ptr<QueuedPoster> m_poster; // outlives the Communicator
    std::unique_ptr<Communicator> m_communicator;
    std::unique_ptr<CallEventRecorder> m_recorder;
    std::unique_ptr<PickupCallsService> m_service;
    std::vector<std::unique_ptr<HeldCallReports>> m_held; // after TearDown: the stack has stopped
};
