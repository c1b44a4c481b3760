#pragma once

#include "ActiveRequestsOwner.h"
#include "CLString.h"
#include "Communicator.h"
#include "CommunicatorService.h"
#include "CommunicatorStateChangedEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LoginOperations.h"
#include "ServiceFactory.h"
#include "ServiceResultEvent.h"
#include "UpdateDecision.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Services that answer as a test tells them, for driving the Communicator's
// start and stop sequences. All of them note their calls in the factory's
// journal, in the order the calls happened.

// How a scripted Start or Stop answers.
enum class Answer {
    Success, // success at once
    Failure, // the script's failure at once
    Pending, // "SC_PENDING"; the test finishes it later with Finish
    Early, // posts its success first, then answers "SC_PENDING"
    Block, // waits until the factory's gate opens, then success
    BlockThenPending, // waits until the factory's gate opens, then "SC_PENDING"
    BlockThenFailure, // waits until the factory's gate opens, then the script's failure
};

struct Script
{
    Answer start = Answer::Success;
    Answer stop = Answer::Success;
    CLStatusCode failure = CLStatusCode(SC_UNKNOWN);
    bool plain = false; // a plain Service, without packed state
    bool offersUpdate = false; // RejectUpdate ends its pending Start with "SC_UPDATE_REQUIRED"
};

// A packed service state that the scripted services translate into "wrong credentials".
constexpr int kCredentialsRefusedState = 0x0305;
constexpr int kCredentialsRefusedError = -5;

struct JournalEntry
{
    std::string what; // "start 7", "stop 6", "delete 4", ...
    bool onMainThread; // the thread that built the factory
    int stateSeen; // the Communicator's state during the call (-9 when not asked)
};

class ScriptedFactory;

class ScriptedService : public CommunicatorService,
                        public LoginOperations,
                        public ActiveRequestsOwner,
                        public UpdateDecision
{
public:
    ScriptedService(int id, ServiceManager *manager, ScriptedFactory *factory);
    ~ScriptedService() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override;
    CLStatusCode Stop() override;
    bool MapStateToError(int serviceState, int *errorCode) override
    {
        if (serviceState != kCredentialsRefusedState)
            return false;
        *errorCode = kCredentialsRefusedError;
        return true;
    }
    bool SetCredentials(const CLString &login, const CLString &password) override
    {
        return !login.isEmpty() && !password.isEmpty();
    }
    // Notes "abort <id>"; no requests are tracked.
    CLStatusCode abortActiveRequests() override;
    // Notes "reject <id>" and, when the script offers an update, ends the pending Start.
    bool RejectUpdate() override;

    // Ends a pending Start or Stop as the real services do: stores the packed
    // state and posts the result.
    void Finish(const CLStatusCode &result, int serviceState = 0)
    {
        SetServiceState(result, serviceState);
        ServiceResultEvent event(this, result);
        GetCommunicator()->GetEventDispatcher()->Post(event);
    }

private:
    ScriptedFactory *m_factory;
};

// A plain Service (no packed state, no error mapping) that answers by its script.
class PlainScriptedService : public Service
{
public:
    PlainScriptedService(int id, ScriptedFactory *factory)
        : Service(id, CLString())
        , m_factory(factory)
    { }
    ~PlainScriptedService() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

private:
    ScriptedFactory *m_factory;
};

class ScriptedFactory : public ServiceFactory
{
public:
    ScriptedFactory()
        : mainThread(std::this_thread::get_id())
    { }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        if (ScriptFor(id).plain)
            return new (std::nothrow) PlainScriptedService(id, this);
        ScriptedService *service = new (std::nothrow) ScriptedService(id, manager, this);
        services[id] = service;
        return service;
    }

    // How a scripted service answers a Start or Stop; notes the call first.
    CLStatusCode Respond(Service *service, Answer answer, const char *call)
    {
        const int id = service->GetServiceId();
        const std::string name = std::string(call) + " " + std::to_string(id);
        Note(name, communicator ? communicator->GetState().state : -9);
        switch (answer) {
        case Answer::Success:
            return CLStatusCode();
        case Answer::Failure:
            return ScriptFor(id).failure;
        case Answer::Pending:
            return CLStatusCode(SC_PENDING);
        case Answer::Early: {
            ServiceResultEvent event(id, CLStatusCode(), true);
            communicator->GetEventDispatcher()->Post(event);
            return CLStatusCode(SC_PENDING);
        }
        case Answer::Block:
        case Answer::BlockThenPending:
        case Answer::BlockThenFailure:
            WaitAtGate();
            Note("return " + name, -9);
            if (answer == Answer::BlockThenFailure)
                return ScriptFor(id).failure;
            return answer == Answer::Block ? CLStatusCode() : CLStatusCode(SC_PENDING);
        }
        return CLStatusCode(SC_BUG);
    }

    ScriptedService *service(int id) { return services.at(id); }
    // Scripts are set before the sequences run and only read afterwards.
    Script ScriptFor(int id) const
    {
        auto found = scripts.find(id);
        return found == scripts.end() ? Script() : found->second;
    }

    void Note(const std::string &what, int stateSeen)
    {
        std::lock_guard<std::mutex> locker(lock);
        journal.push_back({what, std::this_thread::get_id() == mainThread, stateSeen});
        changed.notify_all();
    }

    // The entries that begin with prefix, prefix removed.
    std::vector<std::string> Calls(const std::string &prefix) const
    {
        std::lock_guard<std::mutex> locker(lock);
        std::vector<std::string> out;
        for (const JournalEntry &entry : journal) {
            if (entry.what.rfind(prefix, 0) == 0)
                out.push_back(entry.what.substr(prefix.size()));
        }
        return out;
    }
    std::vector<JournalEntry> Journal() const
    {
        std::lock_guard<std::mutex> locker(lock);
        return journal;
    }

    // Waits (bounded) until the journal holds that entry.
    bool WaitForEntry(const std::string &what, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> locker(lock);
        return changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] {
            for (const JournalEntry &entry : journal) {
                if (entry.what == what)
                    return true;
            }
            return false;
        });
    }

    void OpenGate()
    {
        std::lock_guard<std::mutex> locker(lock);
        gateOpen = true;
        changed.notify_all();
    }
    // Blocked calls give up after a while, so that a broken test cannot hang.
    void WaitAtGate()
    {
        std::unique_lock<std::mutex> locker(lock);
        changed.wait_for(locker, std::chrono::seconds(10), [this] { return gateOpen; });
    }

    std::map<int, Script> scripts;
    std::map<int, ScriptedService *> services; // owned by the service manager
    Communicator *communicator = nullptr; // asked for its state during calls when set
    // Runs inside abortActiveRequests, on the thread that signs out, as a
    // cancelled request reports; set before the sequences run.
    std::function<void()> onAbort;

private:
    const std::thread::id mainThread;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<JournalEntry> journal;
    bool gateOpen = false;
};

inline ScriptedService::ScriptedService(int id, ServiceManager *manager, ScriptedFactory *factory)
    : CommunicatorService(id, manager, id == kLoginServiceId ? 0 : -1)
    , m_factory(factory)
{ }

inline ScriptedService::~ScriptedService()
{
    m_factory->Note("delete " + std::to_string(GetServiceId()), -9);
}

inline CLStatusCode ScriptedService::Start()
{
    return m_factory->Respond(this, m_factory->ScriptFor(GetServiceId()).start, "start");
}

inline CLStatusCode ScriptedService::Stop()
{
    return m_factory->Respond(this, m_factory->ScriptFor(GetServiceId()).stop, "stop");
}

inline CLStatusCode ScriptedService::abortActiveRequests()
{
    m_factory->Note("abort " + std::to_string(GetServiceId()), -9);
    if (m_factory->onAbort)
        m_factory->onAbort();
    return CLStatusCode(SC_NOT_FOUND);
}

inline bool ScriptedService::RejectUpdate()
{
    m_factory->Note("reject " + std::to_string(GetServiceId()), -9);
    if (!m_factory->ScriptFor(GetServiceId()).offersUpdate)
        return false;
    Finish(CLStatusCode(SC_UPDATE_REQUIRED));
    return true;
}

inline PlainScriptedService::~PlainScriptedService()
{
    m_factory->Note("delete " + std::to_string(GetServiceId()), -9);
}

inline CLStatusCode PlainScriptedService::Start()
{
    return m_factory->Respond(this, m_factory->ScriptFor(GetServiceId()).start, "start");
}

inline CLStatusCode PlainScriptedService::Stop()
{
    return m_factory->Respond(this, m_factory->ScriptFor(GetServiceId()).stop, "stop");
}

// Notes the Communicator's state events and service results as text:
// "state 1/0" (state/error) and "result 7 async 9" (id, async or sync, code).
class EventRecorder : public EventListener
{
public:
    explicit EventRecorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
        m_dispatcher->Subscribe(this, ServiceResultEvent::Type);
    }
    ~EventRecorder() override
    {
        m_dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
        m_dispatcher->Unsubscribe(this, ServiceResultEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        std::string text;
        if (event.GetType() == CommunicatorStateChangedEvent::Type) {
            CommunicatorStateChangedEvent state(event);
            text = "state " + std::to_string(state.GetState()) + "/" + std::to_string(state.GetError());
        } else {
            ServiceResultEvent result(event);
            text = "result " + std::to_string(result.GetServiceId()) + (result.IsAsync() ? " async " : " sync ")
                + std::to_string(result.GetResult().code());
        }
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.push_back(text);
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_events;
    }
    bool Seen(const std::string &text) const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        for (const std::string &event : m_events) {
            if (event == text)
                return true;
        }
        return false;
    }

private:
    EventDispatcher *m_dispatcher;
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};
