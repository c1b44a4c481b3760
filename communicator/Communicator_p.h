#pragma once

#include "AsyncTaskRunner.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

class CommunicatorEvent;

// The private part of the Communicator and the subscriber of its own
// ServiceResultEvents.
//
// One thread at a time runs the service sequence ("the sequence is busy"): a
// bootstrapper (a task on the sequence pool), or the thread that dispatches the
// result a pending service posted; when that is the GUI thread, a resuming
// bootstrapper instead (the GUI thread never runs a service's Start
// or Stop after a pending one). m_lock guards every field from m_state to
// m_closing and the cached folders; it is never held while a service is called or an event posted.
class CommunicatorImpl : public EventListener
{
public:
    CommunicatorImpl(int *argc, char **argv, const CLString &name, const CLString &version, ServiceFactory *factory,
        QThreadPool *sequencePool);
    ~CommunicatorImpl() override;

    bool StartRegistration(const CLString &login, const CLString &password);
    bool StopRegistration();

    // The body of a bootstrapper: starts the sequence that was requested
    // (state 6 or 5), after any sequence step still running on another thread.
    void RunRequestedSequence();
    // The callback of the ServiceResultEvent subscription.
    void OnAsyncServiceResult(const CommunicatorEvent &event);
    // The body of a resuming bootstrapper: goes on with the awaited result the GUI thread received.
    void RunResumedSequence();

    Communicator::StateRecord GetState() const;
    CLStatusCode GetResult() const;

    // The window's leases (see ServiceLease): false when id is out of range or
    // the service is being stopped.
    bool BeginLease(int id);
    void EndLease(int id);
    CLStatusCode Initialize(Communicator *communicator);
    const CLString &GetAppDataDir();
    const CLString &GetDocumentsDir();

private:
    enum class Phase { Start, Stop };

    void OnServiceStarted(int id, CLStatusCode result);
    void OnServiceStopped(int id, CLStatusCode result);
    // A pending start that ends while the start is being aborted: the
    // service is stopped with those before it, whatever its result.
    void OnAbortedStartResult(int id, CLStatusCode result);
    // Ends the start with a failure of failedId (lastStarted for an abort):
    // records it and stops, in reverse order, the services before stopFrom.
    // A sign-out accepted before this call is the outcome whatever failed: the
    // failure of lastStarted is recorded and the result is "SC_ABORTED".
    void AbortStart(int failedId, int lastStarted, int stopFrom, CLStatusCode result);

    enum class Entry {
        Proceed, // call the service
        Aborted, // a start is aborted: call no further Start
        Closing // the Communicator is being destroyed: the sequence has ended
    };
    // Before calling a service's Start (start true) or Stop.
    Entry EnterServiceCall(int id, bool start);
    enum class Pending {
        Answered, // its result already came (stored in *result)
        Waiting, // the sequence now waits for it and is no longer busy
        Aborted // the start was aborted while the service's Start ran: stop without waiting
    };
    // After a service answered "SC_PENDING".
    Pending TakeEarlyResultOrWait(int id, Phase phase, CLStatusCode *result);
    // Goes on with a pending service's result (awaited: the sequence waited
    // for it and is now busy with it); state: the Communicator's when it came.
    void ResumeSequence(
        bool awaited, int id, const CLStatusCode &result, Communicator::State state, Phase phase, int serviceState);
    // The id after id in the list, -1 after the last one.
    int ServiceAfter(int id) const;
    // The id before id in the list, -1 before the first one.
    int ServiceBefore(int id) const;
    // Ends a sequence step without a state change (the Communicator is closing).
    void LeaveSequence();
    // Ends the sequence in a final state and reports it; false, with nothing
    // done, for the started state once a sign-out has aborted the start.
    bool FinishSequence(Communicator::State state);

    // Before a service's Stop: no new lease gets it, and the leases in flight
    // end first. Called with no lock held; the window's calls never wait for
    // the sequence, so this wait ends.
    void CloseLeases(int id);
    // After its Stop ended: a stopped service is one the window may reach again.
    void OpenLeases(int id);
    // Before the services go: no new lease, and those in flight end first.
    void CloseAllLeases();
    void RecordFailure(int serviceId);
    void SetStateLocked(Communicator::State state);
    void QueueBootstrapperLocked();
    void PostStateChanged(int state, int errorCode);
    Communicator::State CurrentState() const;

    friend class Communicator;

    // Declared first so that it outlives the services, whose destructors may still ask.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Communicator::State m_state = Communicator::COMMUNICATOR_NOT_INITIALIZED;
    int m_failedServiceId = 0;
    int m_failedServiceState = 0;
    int m_errorCode = 0;
    CLStatusCode m_result;
    bool m_busy = false; // a thread runs the sequence now
    int m_calledService = -1; // the service whose Start or Stop the busy sequence is calling
    bool m_hasEarlyResult = false; // that service's result came before its call returned
    CLStatusCode m_earlyResult;
    int m_awaitedService = -1; // the pending service the idle sequence waits for
    Phase m_awaitedPhase = Phase::Start;
    int m_queuedBootstrappers = 0; // bootstrappers and resumers
    // The awaited result a queued resuming bootstrapper goes on with.
    struct Resumed
    {
        int id = -1;
        CLStatusCode result;
        Communicator::State state = Communicator::COMMUNICATOR_NOT_INITIALIZED;
        Phase phase = Phase::Start;
    } m_resumed;
    bool m_closing = false;

    // m_leaseLock guards the leases in flight and the services closed to new
    // ones; only the stop sequence waits on it, never while holding m_lock.
    std::mutex m_leaseLock;
    std::condition_variable m_leasesEnded;
    int m_leases[kServiceCount] = {};
    bool m_leasesClosed[kServiceCount] = {};

    const CLString m_applicationName;
    const CLString m_applicationVersion;
    CLString m_appDataDir; // guarded by m_lock until cached
    CLString m_documentsDir; // guarded by m_lock until cached
    CLString m_userAgent;
    // Destroyed in reverse: the services first, then the runner, then the dispatcher.
    EventDispatcher m_dispatcher;
    AsyncTaskRunner m_runner;
    ServiceManager m_serviceManager;
    // Runs the bootstrappers and resumers: one thread, whose work nothing the
    // sequence waits for is ever queued behind. Declared last, so that its
    // thread has ended before anything else goes.
    QThreadPool m_ownSequencePool;
    QThreadPool *const m_sequencePool; // m_ownSequencePool unless a test gave one
};
