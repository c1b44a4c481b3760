#include "CLPoolTask.h"
#include "CallsForwardingEvent.h"
#include "CallsForwardingSettings.h"
#include "CallsManager.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "CommunicatorService.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LogCapture.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "OperatorQuery.h"
#include "ServiceFactory.h"
#include "ServiceId.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The window inside a call into a service while the sign-out's stop sequence
// reaches that service: the stop waits for the call, the window gets no new
// hold on the service meanwhile, and the services stop in their usual order.

namespace {

// The services' calls and stops, in the order they happened.
class Journal
{
public:
    void Note(const std::string &entry)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_entries;
    }
    // The entries that begin with prefix, prefix removed.
    std::vector<std::string> With(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &entry : Entries()) {
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry.substr(prefix.size()));
        }
        return out;
    }
    bool Has(const std::string &entry) const
    {
        for (const std::string &each : Entries()) {
            if (each == entry)
                return true;
        }
        return false;
    }
    int IndexOf(const std::string &entry) const
    {
        const std::vector<std::string> entries = Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == entry)
                return int(i);
        }
        return -1;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

// What the window calls in a service double.
class WindowCall
{
public:
    virtual ~WindowCall() = default;
    virtual void Use() = 0;
};

// A service whose Start makes what its calls read and whose Stop frees it, as
// the call back-end and the account record go with a sign-out. Its call runs
// the test's hold first. It signs in the built-in test account, so that the
// Calls service runs the mock back-end.
class HeldService : public CommunicatorService,
                    public WindowCall,
                    public LoginOperations,
                    public LoginNameSource,
                    public OperatorQuery
{
public:
    HeldService(int id, ServiceManager *manager, Journal *journal, const std::function<void(int)> *hold)
        : CommunicatorService(id, manager, id == kLoginServiceId ? 0 : -1)
        , m_journal(journal)
        , m_hold(hold)
    { }
    ~HeldService() override
    {
        if (m_live)
            delete m_data;
        m_journal->Note("delete " + std::to_string(GetServiceId()));
    }

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override
    {
        m_journal->Note("start " + std::to_string(GetServiceId()));
        m_data = new int(GetServiceId());
        m_live = true;
        return CLStatusCode();
    }
    CLStatusCode Stop() override
    {
        m_journal->Note("stop " + std::to_string(GetServiceId()));
        // Left dangling on purpose: a call still inside reads freed memory.
        if (m_live)
            delete m_data;
        m_live = false;
        m_journal->Note("stopped " + std::to_string(GetServiceId()));
        return CLStatusCode();
    }
    void Use() override
    {
        (*m_hold)(GetServiceId());
        m_journal->Note("used " + std::to_string(GetServiceId()) + " " + std::to_string(*m_data));
    }

    bool SetCredentials(const CLString &, const CLString &) override { return true; }
    CLString GetLoginName() const override { return CLString(u"PLINK"); }
    bool IsCurrentOpCo(int index) const override { return index == 3; }

private:
    Journal *m_journal;
    const std::function<void(int)> *m_hold;
    // Guarded by the sequence: Start and Stop never overlap a call.
    int *m_data = nullptr;
    bool m_live = false;
};

// The real Calls service, its stop noted.
class NotedCallsManager : public CallsManager
{
public:
    NotedCallsManager(ServiceManager *manager, Journal *journal)
        : CallsManager(manager)
        , m_journal(journal)
    { }
    CLStatusCode Start() override
    {
        m_journal->Note("start 13");
        m_starting = true; // its Start begins with a Stop of its own
        const CLStatusCode result = CallsManager::Start();
        m_starting = false;
        return result;
    }
    CLStatusCode Stop() override
    {
        if (m_starting)
            return CallsManager::Stop();
        m_journal->Note("stop 13");
        const CLStatusCode result = CallsManager::Stop();
        m_journal->Note("stopped 13");
        return result;
    }

private:
    Journal *m_journal;
    bool m_starting = false;
};

class HeldFactory : public ServiceFactory
{
public:
    HeldFactory(Journal *journal, const std::function<void(int)> *hold)
        : m_journal(journal)
        , m_hold(hold)
    { }
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        if (id == kCallsServiceId)
            return new NotedCallsManager(manager, m_journal);
        return new HeldService(id, manager, m_journal, m_hold);
    }

private:
    Journal *m_journal;
    const std::function<void(int)> *m_hold;
};

// Holds the mock back-end's forwarding change where it reports it, on the
// window's thread: the back-end reads its own state again after the report.
class ForwardingReportHold : public EventListener
{
public:
    ForwardingReportHold(EventDispatcher *dispatcher, const std::function<void(int)> *hold)
        : m_dispatcher(dispatcher)
        , m_hold(hold)
        , m_window(std::this_thread::get_id())
    {
        m_dispatcher->Subscribe(this, CallsForwardingEvent::Type);
    }
    ~ForwardingReportHold() override { m_dispatcher->Unsubscribe(this, CallsForwardingEvent::Type); }
    void OnEvent(const CommunicatorEvent &) override
    {
        if (std::this_thread::get_id() == m_window)
            (*m_hold)(kCallsServiceId);
    }

private:
    EventDispatcher *m_dispatcher;
    const std::function<void(int)> *m_hold;
    const std::thread::id m_window;
};

bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

} // namespace

TEST(ServiceLeaseAtSignOutTest, TheStopWaitsForTheWindowsCallAndTheWindowFindsNoServiceItHasBegunToStop)
{
    struct Case
    {
        const char *name;
        int id;
    } cases[] = {
        {"calls (the mock back-end)", kCallsServiceId},
        {"login", kLoginServiceId},
        {"session", kSessionServiceId},
        {"address book", kAddressBookServiceId},
        {"history", kHistoryServiceId},
        {"audio devices", kAudioDevicesServiceId},
        {"error log", kErrorLogServiceId},
        {"Lync", kLyncPluginServiceId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        Communicator *core = nullptr;
        bool reachedWhileStopping = true;
        // Inside the window's call: the sign-out begins, and the call goes on
        // once the stop sequence has reached the service.
        const std::function<void(int)> hold = [&](int id) {
            LogCapture log;
            journal.Note("inside " + std::to_string(id));
            ASSERT_TRUE(core->StopRegistration());
            const QString waits = QStringLiteral("Service %1 stops once the window's").arg(id);
            EXPECT_TRUE(WaitUntil([&] { return log.mentions(waits) || journal.Has("stopped " + std::to_string(id)); }));
            reachedWhileStopping = bool(core->LeaseService<Service>(id));
        };
        HeldFactory factory(&journal, &hold);
        int argc = 1;
        char program[9] = "lumadesk";
        char *argv[2] = {program, nullptr};
        Communicator communicator(&argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &factory);
        core = &communicator;
        ASSERT_TRUE(communicator.Initialize().isSuccess());
        ForwardingReportHold forwardingHold(communicator.GetEventDispatcher(), &hold);

        ASSERT_TRUE(communicator.StartRegistration(CLString(u"PLINK"), CLString(u"secret")));
        ASSERT_TRUE(WaitUntil([&] { return communicator.GetState().state == Communicator::COMMUNICATOR_STARTED; }));

        if (c.id == kCallsServiceId) {
            const auto calls = communicator.LeaseCallsOperations();
            ASSERT_TRUE(calls);
            CallsForwardingSettings rule;
            rule.enabled = true;
            rule.number = CLString(u"0123456");
            EXPECT_TRUE(
                calls->SetCallsForwardingSettings(CallsForwardingSettings::TYPE_UNCONDITIONAL, rule).isSuccess());
            journal.Note("used 13");
        } else {
            const auto service = communicator.LeaseService<WindowCall>(c.id);
            ASSERT_TRUE(service);
            service->Use();
        }
        ASSERT_TRUE(WaitUntil([&] { return communicator.GetState().state == Communicator::COMMUNICATOR_STOPPED; }));

        const std::string id = std::to_string(c.id);
        EXPECT_FALSE(reachedWhileStopping) << "a service being stopped was handed out";
        ASSERT_GE(journal.IndexOf("used " + (c.id == kCallsServiceId ? id : id + " " + id)), 0);
        EXPECT_LT(
            journal.IndexOf("used " + (c.id == kCallsServiceId ? id : id + " " + id)), journal.IndexOf("stop " + id));
        // The services stop in their reverse start order as ever, and the sign-out succeeds.
        std::vector<std::string> starts = journal.With("start ");
        ASSERT_EQ(starts.size(), size_t(kServiceCount));
        EXPECT_EQ(journal.With("stop "), std::vector<std::string>(starts.rbegin(), starts.rend()));
        EXPECT_TRUE(communicator.GetResult().isSuccess());
        EXPECT_EQ(communicator.GetState().errorCode, 0);
        // Stopped, the service is the window's again; the call back-end is gone.
        EXPECT_TRUE(communicator.LeaseService<Service>(c.id));
        EXPECT_FALSE(communicator.LeaseCallsOperations());
    }
}

namespace {

// The built-in test account signed in over the held services, whose calls hold nothing.
class SignedInHeldServices
{
public:
    SignedInHeldServices()
        : m_factory(&journal, &m_hold)
        , communicator(
              new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &m_factory))
    {
        signedIn = communicator->Initialize().isSuccess()
            && communicator->StartRegistration(CLString(u"PLINK"), CLString(u"secret"))
            && WaitUntil([&] { return communicator->GetState().state == Communicator::COMMUNICATOR_STARTED; });
    }

    Journal journal;

private:
    const std::function<void(int)> m_hold = [](int) {};
    HeldFactory m_factory;
    int m_argc = 1;
    char m_program[9] = "lumadesk";
    char *m_argv[2] = {m_program, nullptr};

public:
    std::unique_ptr<Communicator> communicator;
    bool signedIn = false;
};

} // namespace

TEST(ServiceLeaseAtSignOutTest, ASignOutEndsWhenWorkQueuedOnQtsPoolHoldsALeaseAndThePoolHasOneThread)
{
    // One processor: the global pool has one thread. The work a lease was
    // handed to (a contact save) is queued there after the sign-out began.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    SignedInHeldServices core;
    ASSERT_TRUE(core.signedIn);
    auto lease = std::make_shared<ServiceLease<WindowCall>>(
        core.communicator->LeaseService<WindowCall>(kAddressBookServiceId));
    ASSERT_TRUE(*lease);
    ASSERT_TRUE(core.communicator->StopRegistration());
    CLPoolTask::Start([lease] {
        (*lease)->Use();
        lease->reset();
    });
    lease.reset();

    const bool stopped
        = WaitUntil([&] { return core.communicator->GetState().state == Communicator::COMMUNICATOR_STOPPED; });
    // Let a stop that waits for the queued work end, so that the test does too.
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(stopped) << "the sign-out waits for work queued behind it";
    EXPECT_LT(core.journal.IndexOf("used 10 10"), core.journal.IndexOf("stop 10"));
    EXPECT_TRUE(core.communicator->GetResult().isSuccess());
}

TEST(ServiceLeaseAtSignOutTest, TheServicesGoOnlyOnceALeaseHeldOnAnotherThreadHasEnded)
{
    // Quit without a sign-out while other work is inside a service.
    SignedInHeldServices core;
    ASSERT_TRUE(core.signedIn);
    auto lease = core.communicator->LeaseService<WindowCall>(kHistoryServiceId);
    ASSERT_TRUE(lease);
    std::thread work([lease = std::move(lease)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lease->Use();
        lease.reset();
    });
    core.communicator.reset();
    work.join();

    const int used = core.journal.IndexOf("used 11 11");
    ASSERT_GE(used, 0);
    EXPECT_LT(used, core.journal.IndexOf("delete 11"));
}
