#include "Communicator.h"

#include "ActiveRequestsOwner.h"
#include "CLPoolTask.h"
#include "CallsOperationsSource.h"
#include "CommunicatorCLStatusCategory.h"
#include "CommunicatorService.h"
#include "CommunicatorStateChangedEvent.h"
#include "Communicator_p.h"
#include "ConsoleLogger.h"
#include "ContactOperations.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "LogTag.h"
#include "Logger.h"
#include "LoggerManager.h"
#include "LoginOperations.h"
#include "OwnerOnlyFiles.h"
#include "ServiceResultEvent.h"
#include "SettingsManager.h"
#include "StorageManager.h"
#include "UpdateDecision.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace {

const LogTag kTag(CLString(u"Communicator"));

bool IsPending(const CLStatusCode &status)
{
    return !(status != CLStatusCode(SC_PENDING));
}

CLString MessageText(const CLStatusCode &status)
{
    return CLString(status.message());
}

CLString ArgumentText(const char *argument)
{
    return argument ? CLString(argument, 2) : CLString();
}

// Creates the folder when it is missing.
void MakeFolder(const CLString &path)
{
    QDir().mkpath(path.toQString());
}

} // namespace

// ---------------------------------------------------------------------------
// Communicator

Communicator::Communicator(int *argc, char **argv, const CLString &name, const CLString &version,
    ServiceFactory *factory, QThreadPool *sequencePool)
    : d(new CommunicatorImpl(argc, argv, name, version, factory, sequencePool))
{ }

Communicator::~Communicator()
{
    delete d;
}

CLStatusCode Communicator::Initialize()
{
    return d->Initialize(this);
}

bool Communicator::StartRegistration(const CLString &login, const CLString &password)
{
    return d->StartRegistration(login, password);
}

bool Communicator::StopRegistration()
{
    return d->StopRegistration();
}

Communicator::StateRecord Communicator::GetState() const
{
    return d->GetState();
}

CLStatusCode Communicator::GetResult() const
{
    return d->GetResult();
}

EventDispatcher *Communicator::GetEventDispatcher() const
{
    return &d->m_dispatcher;
}

AsyncTaskRunner *Communicator::GetAsyncTaskRunner() const
{
    return &d->m_runner;
}

const CLString &Communicator::GetApplicationName() const
{
    return d->m_applicationName;
}

const CLString &Communicator::GetApplicationVersion() const
{
    return d->m_applicationVersion;
}

const CLString &Communicator::GetUserAgent() const
{
    return d->m_userAgent;
}

const CLString &Communicator::GetAppDataDir() const
{
    return d->GetAppDataDir();
}

const CLString &Communicator::GetDocumentsDir() const
{
    return d->GetDocumentsDir();
}

Service *Communicator::GetService(int id) const
{
    return d->m_serviceManager.GetService(id);
}

StorageManager *Communicator::GetStorageManager() const
{
    return GetService<StorageManager>(kStorageServiceId);
}

SettingsManager *Communicator::GetSettingsManager() const
{
    return GetService<SettingsManager>(kSettingsServiceId);
}

LoggerManager *Communicator::GetLoggerManager() const
{
    return GetService<LoggerManager>(kLoggerServiceId);
}

HistoryManager *Communicator::GetHistoryManager() const
{
    return GetService<HistoryManager>(kHistoryServiceId);
}

ErrorLogManager *Communicator::GetErrorLogManager() const
{
    return GetService<ErrorLogManager>(kErrorLogServiceId);
}

CallsOperations *Communicator::GetCallsOperations() const
{
    const auto *source = GetService<CallsOperationsSource>(kCallsServiceId);
    return source ? source->GetCallsOperations() : nullptr;
}

ContactOperations *Communicator::GetContactOperations() const
{
    return GetService<ContactOperations>(kAddressBookServiceId);
}

ServiceLease<CallsOperations> Communicator::LeaseCallsOperations() const
{
    if (!BeginLease(kCallsServiceId))
        return ServiceLease<CallsOperations>();
    // Asked only under the lease: the back-end goes with the Calls service's Stop.
    const auto *source = GetService<CallsOperationsSource>(kCallsServiceId);
    CallsOperations *operations = source ? source->GetCallsOperations() : nullptr;
    if (!operations) {
        EndLease(kCallsServiceId);
        return ServiceLease<CallsOperations>();
    }
    return ServiceLease<CallsOperations>(this, kCallsServiceId, operations);
}

ServiceLease<ContactOperations> Communicator::LeaseContactOperations() const
{
    return LeaseService<ContactOperations>(kAddressBookServiceId);
}

bool Communicator::BeginLease(int id) const
{
    return d->BeginLease(id);
}

void Communicator::EndLease(int id) const
{
    d->EndLease(id);
}

void EndServiceLease(const Communicator *communicator, int serviceId)
{
    communicator->EndLease(serviceId);
}

// ---------------------------------------------------------------------------
// CommunicatorImpl: construction and plain accessors

CommunicatorImpl::CommunicatorImpl(int *argc, char **argv, const CLString &name, const CLString &version,
    ServiceFactory *factory, QThreadPool *sequencePool)
    : m_applicationName(name)
    , m_applicationVersion(version)
    , m_runner(&m_dispatcher, CLString(u"TR_Communicator"))
    , m_serviceManager(argc, argv, factory)
    , m_sequencePool(sequencePool ? sequencePool : &m_ownSequencePool)
{
    // One sequence runs at a time; a second thread would only wait for it.
    m_ownSequencePool.setMaxThreadCount(1);

    CLString agent(name);
    agent.remove(u' ');
    agent.append(u"/", -1).append(version);
    m_userAgent = agent;

    const int count = argc ? *argc : 0;
    for (int i = 1; argv && i < count - 1; ++i) {
        if (argv[i] && argv[i][0] != '-')
            continue;
        if (ArgumentText(argv[i]).equals(u"-write-log", true) && ArgumentText(argv[i + 1]) == u"1") {
            LoggerInterface *console = new ConsoleLogger();
            if (console)
                Logger::instance()->addLogger(console);
            break;
        }
    }

    m_dispatcher.Subscribe(this, ServiceResultEvent::Type, &CommunicatorImpl::OnAsyncServiceResult);
}

CommunicatorImpl::~CommunicatorImpl()
{
    {
        // A sequence step running on another thread calls into the services
        // that are deleted below: let it end first. Steps look at m_closing
        // before every service call, so this wait is one call long at most.
        std::unique_lock<std::mutex> locker(m_lock);
        m_closing = true;
        m_changed.wait(locker, [this] { return !m_busy && m_queuedBootstrappers == 0; });
    }
    CloseAllLeases();
    // Tasks belong to the services: the running one must end before they go.
    m_runner.Shutdown();
    m_dispatcher.Unsubscribe(this, ServiceResultEvent::Type);
}

CLStatusCode CommunicatorImpl::Initialize(Communicator *communicator)
{
    CLStatusCode result = m_serviceManager.Initialize(communicator);
    if (result.isSuccess()) {
        kTag.debug(CLString(u"Communicator::Initialize"), CLString(u"Services setup complete!"));
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_state == Communicator::COMMUNICATOR_NOT_INITIALIZED)
            m_state = Communicator::COMMUNICATOR_STOPPED;
    }
    return result;
}

Communicator::StateRecord CommunicatorImpl::GetState() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return Communicator::StateRecord {m_state, m_failedServiceId, m_failedServiceState, m_errorCode};
}

CLStatusCode CommunicatorImpl::GetResult() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_result;
}

bool CommunicatorImpl::BeginLease(int id)
{
    if (id < 0 || id >= kServiceCount)
        return false;
    std::lock_guard<std::mutex> locker(m_leaseLock);
    if (m_leasesClosed[id])
        return false;
    ++m_leases[id];
    return true;
}

void CommunicatorImpl::EndLease(int id)
{
    std::lock_guard<std::mutex> locker(m_leaseLock);
    if (--m_leases[id] == 0 && m_leasesClosed[id])
        m_leasesEnded.notify_all();
}

void CommunicatorImpl::CloseLeases(int id)
{
    if (id < 0 || id >= kServiceCount)
        return;
    std::unique_lock<std::mutex> locker(m_leaseLock);
    m_leasesClosed[id] = true;
    const int inFlight = m_leases[id];
    if (inFlight == 0)
        return;
    locker.unlock();
    kTag.info(CLString(u"CommunicatorImpl::CloseLeases"),
        CLString::format(u"Service %d stops once the window's %d call(s) into it end", id, inFlight));
    locker.lock();
    m_leasesEnded.wait(locker, [this, id] { return m_leases[id] == 0; });
}

void CommunicatorImpl::OpenLeases(int id)
{
    if (id < 0 || id >= kServiceCount)
        return;
    std::lock_guard<std::mutex> locker(m_leaseLock);
    m_leasesClosed[id] = false;
}

void CommunicatorImpl::CloseAllLeases()
{
    {
        std::lock_guard<std::mutex> locker(m_leaseLock);
        for (bool &closed : m_leasesClosed)
            closed = true;
    }
    // Work the window left on a pool (a contact save) calls into its service
    // until its lease ends.
    for (int id = 0; id < kServiceCount; ++id)
        CloseLeases(id);
}

Communicator::State CommunicatorImpl::CurrentState() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_state;
}

const CLString &CommunicatorImpl::GetAppDataDir()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_appDataDir.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = QStringLiteral(".");
        CLString folder(base);
        folder.append(u"/", -1).append(m_applicationName);
        // Only the user reads it: stored credentials, history and contacts live
        // there. What an older run left readable to others is narrowed.
        OwnerOnlyFiles::makeFolder(folder.toQString());
        OwnerOnlyFiles::restrictTree(folder.toQString());
        m_appDataDir = folder;
    }
    return m_appDataDir;
}

const CLString &CommunicatorImpl::GetDocumentsDir()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_documentsDir.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty()) {
            CLString folder(documents);
            MakeFolder(folder);
            m_documentsDir = folder;
        }
    }
    return m_documentsDir;
}

// ---------------------------------------------------------------------------
// Sign-in and sign-out requests (GUI thread)
//
// StartRegistration by state on entry:
//   0        -> 6; the login service takes the credentials: a bootstrapper is
//               queued and true returned; it refuses them: back to 0, false.
//   1, 2, 6  -> nothing, true.        -1, 3, 4, 5 -> nothing, false.
//
// StopRegistration by state on entry:
//   1        -> 4. When a step of the start runs now, it notices the abort
//               before its next service, or takes a failure it meets from then
//               on for the abort, and stops what it started, the service it
//               was starting included. When the start waits for a pending
//               service, the stop sequence is queued at once (state 5) and
//               that service's late result is dropped.
//   2        -> 5 and the stop sequence is queued.
//   6        -> 0 (the queued bootstrapper then finds nothing to do).
//   0, 3     -> nothing, true.        -1, 4, 5 -> nothing, false.

void CommunicatorImpl::SetStateLocked(Communicator::State state)
{
    kTag.trace(CLString(u"Communicator::SetState"), CLString::format(u"State changed: %d -> %d", m_state, state));
    m_state = state;
}

void CommunicatorImpl::QueueBootstrapperLocked()
{
    ++m_queuedBootstrappers;
    CLPoolTask::Start(m_sequencePool, [this] { RunRequestedSequence(); });
}

bool CommunicatorImpl::StartRegistration(const CLString &login, const CLString &password)
{
    static const CLString operation(u"Communicator::StartRegistration");
    std::unique_lock<std::mutex> locker(m_lock);
    const Communicator::State entry = m_state;
    bool accepted = false;

    switch (entry) {
    case Communicator::COMMUNICATOR_STOPPED: {
        SetStateLocked(Communicator::COMMUNICATOR_START_REQUESTED);
        locker.unlock();
        // The login service is not called under the lock: it may ask for the state.
        LoginOperations *loginOperations
            = dynamic_cast<LoginOperations *>(m_serviceManager.GetService(kLoginServiceId));
        if (!loginOperations)
            kTag.error(operation, CLString(u"The login service is missing"));
        const bool taken = loginOperations && loginOperations->SetCredentials(login, password);
        locker.lock();
        if (m_state != Communicator::COMMUNICATOR_START_REQUESTED) {
            // Cancelled on another thread in the meantime.
            accepted = false;
        } else if (taken) {
            m_result = CLStatusCode();
            QueueBootstrapperLocked();
            accepted = true;
        } else {
            SetStateLocked(Communicator::COMMUNICATOR_STOPPED);
        }
        break;
    }
    case Communicator::COMMUNICATOR_STARTING:
    case Communicator::COMMUNICATOR_STARTED:
    case Communicator::COMMUNICATOR_START_REQUESTED:
        accepted = true;
        break;
    default:
        break;
    }

    if (m_state == entry)
        kTag.trace(operation, CLString::format(u"No change in state: %d", entry));
    return accepted;
}

bool CommunicatorImpl::StopRegistration()
{
    static const CLString operation(u"Communicator::StopRegistration");
    std::unique_lock<std::mutex> locker(m_lock);
    const Communicator::State entry = m_state;
    bool accepted = true;

    switch (entry) {
    case Communicator::COMMUNICATOR_STARTING:
        SetStateLocked(Communicator::COMMUNICATOR_START_ABORT);
        if (!m_busy && m_awaitedService == kAutoUpdateServiceId && m_awaitedPhase == Phase::Start) {
            // The start waits for the user's answer to an update offer: the
            // update service ends it with its own result, which then stops
            // what was started (the abort keeps it from counting as the
            // sequence's result). Not under the lock: the result may be
            // dispatched at once, on this thread.
            locker.unlock();
            auto *decision = dynamic_cast<UpdateDecision *>(m_serviceManager.GetService(kAutoUpdateServiceId));
            const bool rejected = decision && decision->RejectUpdate();
            locker.lock();
            if (rejected)
                break;
        }
        if (!m_busy && m_state == Communicator::COMMUNICATOR_START_ABORT) {
            // Nothing runs: the start waits for a pending service, which may
            // never answer. Stop everything now and drop that late answer, so
            // that it neither starts a second stop pass nor touches a service
            // that is being stopped.
            m_awaitedService = -1;
            SetStateLocked(Communicator::COMMUNICATOR_STOP_REQUESTED);
            m_result = CLStatusCode();
            QueueBootstrapperLocked();
        }
        break;
    case Communicator::COMMUNICATOR_STARTED:
        SetStateLocked(Communicator::COMMUNICATOR_STOP_REQUESTED);
        m_result = CLStatusCode();
        QueueBootstrapperLocked();
        break;
    case Communicator::COMMUNICATOR_START_REQUESTED:
        SetStateLocked(Communicator::COMMUNICATOR_STOPPED);
        break;
    case Communicator::COMMUNICATOR_STOPPED:
    case Communicator::COMMUNICATOR_STOPPING:
        break;
    default:
        accepted = false;
        break;
    }

    if (m_state == entry)
        kTag.trace(operation, CLString::format(u"No change in state: %d", entry));
    locker.unlock();

    // Requests still waiting for a web server end now, also those of a start
    // under way; outside the lock, since a cancelled request reports at once.
    if (entry == Communicator::COMMUNICATOR_STARTING || entry == Communicator::COMMUNICATOR_STARTED) {
        auto *owner = dynamic_cast<ActiveRequestsOwner *>(m_serviceManager.GetService(kConnectivityServiceId));
        if (owner)
            owner->abortActiveRequests();
    }
    return accepted;
}

// ---------------------------------------------------------------------------
// The sequences

void CommunicatorImpl::PostStateChanged(int state, int errorCode)
{
    CommunicatorStateChangedEvent event(state, errorCode);
    m_dispatcher.Post(event);
}

void CommunicatorImpl::RunRequestedSequence()
{
    std::unique_lock<std::mutex> locker(m_lock);
    // A step that has just finished may still be reporting its final state.
    m_changed.wait(locker, [this] { return !m_busy || m_closing; });
    --m_queuedBootstrappers;
    const Communicator::State state = m_state;
    const bool start = state == Communicator::COMMUNICATOR_START_REQUESTED;
    const bool stop = state == Communicator::COMMUNICATOR_STOP_REQUESTED;
    // Only the requested state starts a sequence: a bootstrapper that finds one
    // already running (or none requested any more) leaves it alone.
    if (m_closing || (!start && !stop)) {
        m_changed.notify_all();
        return;
    }

    m_busy = true;
    m_errorCode = 0;
    m_failedServiceId = 0;
    m_failedServiceState = 0;
    m_awaitedService = -1;
    m_state = start ? Communicator::COMMUNICATOR_STARTING : Communicator::COMMUNICATOR_STOPPING;
    locker.unlock();

    if (start) {
        PostStateChanged(Communicator::COMMUNICATOR_STARTING, 0);
        OnServiceStarted(-1, CLStatusCode());
    } else {
        PostStateChanged(Communicator::COMMUNICATOR_STOPPING, 0);
        OnServiceStopped(-1, CLStatusCode());
    }
}

CommunicatorImpl::Entry CommunicatorImpl::EnterServiceCall(int id, bool start)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_closing) {
        m_busy = false;
        m_calledService = -1;
        m_changed.notify_all();
        return Entry::Closing;
    }
    if (start && m_state == Communicator::COMMUNICATOR_START_ABORT)
        return Entry::Aborted;
    m_calledService = id;
    m_hasEarlyResult = false;
    return Entry::Proceed;
}

CommunicatorImpl::Pending CommunicatorImpl::TakeEarlyResultOrWait(int id, Phase phase, CLStatusCode *result)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_calledService = -1;
    if (m_hasEarlyResult) {
        m_hasEarlyResult = false;
        *result = m_earlyResult;
        return Pending::Answered;
    }
    // A sign-out that came while this Start ran must not wait for a result
    // that may never come: StopRegistration refuses in this state.
    if (phase == Phase::Start && m_state == Communicator::COMMUNICATOR_START_ABORT)
        return Pending::Aborted;
    m_awaitedService = id;
    m_awaitedPhase = phase;
    m_busy = false;
    m_changed.notify_all();
    return Pending::Waiting;
}

int CommunicatorImpl::ServiceAfter(int id) const
{
    CLList<CLInteger> after;
    m_serviceManager.GetServicesAfter(after, id);
    const CLInteger *next = after.get(0);
    return next ? next->intValue() : -1;
}

int CommunicatorImpl::ServiceBefore(int id) const
{
    CLList<CLInteger> before;
    m_serviceManager.GetServicesBefore(before, id);
    const CLInteger *previous = before.get(0);
    return previous ? previous->intValue() : -1;
}

void CommunicatorImpl::LeaveSequence()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_busy = false;
    m_calledService = -1;
    m_changed.notify_all();
}

bool CommunicatorImpl::FinishSequence(Communicator::State state)
{
    int errorCode = 0;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // A sign-out accepted after the last service started turns the start
        // into an abort: checked under the same lock as the state is set.
        if (state == Communicator::COMMUNICATOR_STARTED && m_state == Communicator::COMMUNICATOR_START_ABORT)
            return false;
        m_state = state;
        errorCode = state == Communicator::COMMUNICATOR_STARTED ? 0 : m_errorCode;
    }
    if (state == Communicator::COMMUNICATOR_STARTED) {
        kTag.info(CLString(u"CommunicatorImpl::FinishSequence"),
            CLString::format(u"Communicator (%s/%s) state changed to STATE_STARTED ", m_applicationName.toUnicode(),
                m_applicationVersion.toUnicode()));
    }
    // Posted while the sequence is still busy, so that a sequence requested in
    // reaction cannot report its first state before this one.
    PostStateChanged(state, errorCode);
    LeaveSequence();
    return true;
}

void CommunicatorImpl::OnServiceStarted(int id, CLStatusCode result)
{
    static const CLString operation(u"CommunicatorImpl::OnServiceStarted");
    if (id != -1) {
        kTag.info(operation,
            CLString::format(
                u"[State: %d, Service: %d, Result: %s]", CurrentState(), id, MessageText(result).toUnicode()));
    }

    // The last service whose start completed.
    int lastStarted = result.isSuccess() ? id : ServiceBefore(id);
    int current = id; // the service the sequence stands on
    bool aborted = false;
    int next = -1;

    if (result.isSuccess()) {
        CLList<CLInteger> ids;
        m_serviceManager.GetServicesAfter(ids, id);
        for (CLInteger *item : ids) {
            next = item->intValue();
            const Entry entry = EnterServiceCall(next, true);
            if (entry == Entry::Closing)
                return;
            if (entry == Entry::Aborted) {
                aborted = true;
                result = CLStatusCode(SC_ABORTED);
                break;
            }
            current = next;
            Service *service = m_serviceManager.GetService(next);
            if (!service) {
                kTag.error(operation, CLString::format(u"Service %d not found!!!", next));
                result = CLStatusCode(SC_BUG);
                break;
            }
            kTag.debug(operation, CLString::format(u"Service starting: '%s'", service->GetDisplayName().toUnicode()));
            result = service->Start();
            kTag.info(operation,
                CLString::format(u"Service start for '%s' returned: %s", service->GetDisplayName().toUnicode(),
                    MessageText(result).toUnicode()));
            if (IsPending(result)) {
                const Pending pending = TakeEarlyResultOrWait(next, Phase::Start, &result);
                if (pending == Pending::Waiting)
                    return; // the service posts its result later
                if (pending == Pending::Aborted) {
                    // Its start may be under way: it is stopped with those before it.
                    AbortStart(lastStarted, lastStarted, ServiceAfter(next), CLStatusCode(SC_ABORTED));
                    return;
                }
                // It already did: its own event stands for this service.
            } else {
                ServiceResultEvent event(next, result, false);
                m_dispatcher.Post(event);
            }
            if (!result.isSuccess())
                break;
            lastStarted = next;
        }
    }

    if (!aborted && result.isSuccess()) {
        if (FinishSequence(Communicator::COMMUNICATOR_STARTED))
            return;
        // Aborted after the last service had started: stop them all.
        AbortStart(lastStarted, lastStarted, -1, CLStatusCode(SC_ABORTED));
        return;
    }

    if (aborted) {
        // Stop the services that did start, the last of them included.
        AbortStart(lastStarted, lastStarted, next, result);
    } else {
        // The failed service may have done part of its start (a REGISTER
        // refused, a request sent): it is stopped too, so that nothing of it
        // (a reconnect, a half-read answer) outlives the sign-in.
        const int stopFrom = m_serviceManager.GetService(current) ? ServiceAfter(current) : current;
        AbortStart(current, lastStarted, stopFrom, result);
    }
}

void CommunicatorImpl::AbortStart(int failedId, int lastStarted, int stopFrom, CLStatusCode result)
{
    bool signedOut;
    {
        // Decided under the lock that StopRegistration takes: a sign-out
        // accepted before this moment is the outcome, and one coming after
        // it finds the start already failed and is refused.
        std::lock_guard<std::mutex> locker(m_lock);
        signedOut = m_state == Communicator::COMMUNICATOR_START_ABORT;
        m_state = Communicator::COMMUNICATOR_START_ABORT;
    }
    if (signedOut) {
        // A failure that comes after the sign-out is mostly its own doing (a
        // cancelled request): the start ends as aborted, as when the abort is
        // seen first.
        if (failedId != lastStarted) {
            kTag.info(CLString(u"CommunicatorImpl::AbortStart"),
                CLString::format(u"Service %d failed after the sign-out: the start counts as aborted", failedId));
        }
        failedId = lastStarted;
        result = CLStatusCode(SC_ABORTED);
    }
    RecordFailure(failedId);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!(result != CLStatusCode(SC_UNKNOWN)))
            m_result = MakeCommunicatorStatus(m_errorCode);
        else
            m_result = result;
    }
    OnServiceStopped(stopFrom, CLStatusCode());
}

void CommunicatorImpl::OnAbortedStartResult(int id, CLStatusCode)
{
    // Started or failed part-way before the abort reached it: either way the
    // service is stopped with those before it.
    OnServiceStopped(ServiceAfter(id), CLStatusCode());
}

void CommunicatorImpl::OnServiceStopped(int id, CLStatusCode result)
{
    static const CLString operation(u"CommunicatorImpl::OnServiceStopped");
    kTag.info(operation,
        CLString::format(u"[State: %d, Service: %d, Result: %s]", CurrentState(), id, MessageText(result).toUnicode()));
    int last = id;
    if (!IsPending(result)) {
        CLList<CLInteger> ids;
        m_serviceManager.GetServicesBefore(ids, id);
        for (CLInteger *item : ids) {
            const int previous = item->intValue();
            last = previous;
            Service *service = m_serviceManager.GetService(previous);
            if (!service) {
                kTag.error(operation, CLString::format(u"Service %d not found!", previous));
                result = CLStatusCode(SC_BUG);
                continue;
            }
            if (EnterServiceCall(previous, false) == Entry::Closing)
                return;
            // The window may be inside the service (a menu being built, a
            // search): its Stop, which may free what that call reads, waits.
            CloseLeases(previous);
            kTag.debug(operation, CLString::format(u"Service stopping: '%s'", service->GetDisplayName().toUnicode()));
            result = service->Stop();
            kTag.info(operation,
                CLString::format(u"Service stop for '%s' returned: %s", service->GetDisplayName().toUnicode(),
                    MessageText(result).toUnicode()));
            if (IsPending(result) && TakeEarlyResultOrWait(previous, Phase::Stop, &result) == Pending::Waiting)
                return; // the service posts its result later; it stays closed until then
            OpenLeases(previous);
            if (!result.isSuccess() && CurrentState() == Communicator::COMMUNICATOR_STOPPING)
                RecordFailure(previous);
        }
    }

    if (IsPending(result)) {
        LeaveSequence();
        return;
    }
    if (!result.isSuccess() && CurrentState() == Communicator::COMMUNICATOR_STOPPING)
        RecordFailure(last);
    FinishSequence(Communicator::COMMUNICATOR_STOPPED);
}

void CommunicatorImpl::OnAsyncServiceResult(const CommunicatorEvent &communicatorEvent)
{
    static const CLString operation(u"CommunicatorImpl::OnAsyncServiceResult");
    const ServiceResultEvent event(communicatorEvent);
    if (!event.IsAsync())
        return; // the sequence's own reports

    const int id = event.GetServiceId();
    const CLStatusCode result = event.GetResult();
    Communicator::State state;
    Phase phase = Phase::Start;
    bool awaited = false;
    // The GUI thread dispatches the results when the bridge carries the
    // events: the sequence then goes on on the sequence thread, so that no
    // service's Start or Stop (a name lookup, a directory) holds the window
    // or a quit.
    QCoreApplication *application = QCoreApplication::instance();
    const bool onGuiThread = application && application->thread() == QThread::currentThread();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_closing)
            return;
        state = m_state;
        if (m_busy && m_calledService == id) {
            // Posted before the service's call returned: the running step takes it.
            m_earlyResult = result;
            m_hasEarlyResult = true;
            return;
        }
        if (!m_busy && m_awaitedService == id) {
            awaited = true;
            phase = m_awaitedPhase;
            m_awaitedService = -1;
            m_busy = true;
            if (onGuiThread) {
                m_resumed = Resumed {id, result, state, phase};
                ++m_queuedBootstrappers;
                CLPoolTask::Start(m_sequencePool, [this] { RunResumedSequence(); });
                return;
            }
        }
    }
    ResumeSequence(awaited, id, result, state, phase, event.GetServiceState());
}

void CommunicatorImpl::RunResumedSequence()
{
    Resumed resumed;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        --m_queuedBootstrappers;
        resumed = m_resumed;
        m_changed.notify_all();
    }
    ResumeSequence(true, resumed.id, resumed.result, resumed.state, resumed.phase, 0);
}

void CommunicatorImpl::ResumeSequence(
    bool awaited, int id, const CLStatusCode &result, Communicator::State state, Phase phase, int serviceState)
{
    static const CLString operation(u"CommunicatorImpl::OnAsyncServiceResult");
    if (awaited && state == Communicator::COMMUNICATOR_STARTING) {
        kTag.info(operation, CLString(u"state[COMMUNICATOR_STARTING]"));
        OnServiceStarted(id, result);
        return;
    }
    if (awaited && (state == Communicator::COMMUNICATOR_STOPPING || state == Communicator::COMMUNICATOR_START_ABORT)) {
        kTag.info(operation, CLString(u"state[COMMUNICATOR_STOPPING | COMMUNICATOR_START_ABORT]"));
        if (phase == Phase::Start) {
            OnAbortedStartResult(id, result);
        } else {
            OpenLeases(id); // its pending Stop has ended
            OnServiceStopped(id, result);
        }
        return;
    }
    if (awaited) {
        if (phase == Phase::Stop)
            OpenLeases(id);
        LeaveSequence();
    }

    kTag.error(operation,
        CLString::format(u"No sequence waits for this result [State: %d, Service: %d, Result: %s, Service state: %d]",
            state, id, MessageText(result).toUnicode(), serviceState));
}

void CommunicatorImpl::RecordFailure(int serviceId)
{
    Service *service = serviceId >= 0 ? m_serviceManager.GetService(serviceId) : nullptr;
    int failedId = 0;
    int failedState = 0;
    int errorCode = -1;
    if (service) {
        failedId = serviceId;
        if (CommunicatorService *communicatorService = dynamic_cast<CommunicatorService *>(service)) {
            failedState = communicatorService->GetServiceState();
            int mapped = 0;
            if (communicatorService->MapStateToError(failedState, &mapped))
                errorCode = mapped;
        } else if (serviceId == kOperatorServiceId) {
            errorCode = -8;
        }
    }
    std::lock_guard<std::mutex> locker(m_lock);
    m_failedServiceId = failedId;
    m_failedServiceState = failedState;
    m_errorCode = errorCode;
}
