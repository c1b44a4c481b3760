#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "ServiceLease.h"

#include <QMetaType>

#include <cstdint>

class AsyncTaskRunner;
class CallsOperations;
class CommunicatorImpl;
class ConfigurationManager;
class ContactOperations;
class ErrorLogManager;
class EventDispatcher;
class HistoryManager;
class LoggerManager;
class LyncLoginManager;
class OperatorManager;
class QThreadPool;
class Service;
class ServiceFactory;
class SettingsManager;
class StorageManager;

// The one object through which the GUI reaches the core. It owns the event
// dispatcher, the async-task runner and the service manager, and runs the
// sequences that start every service at sign-in and stop them at sign-out.
//
// Threads: the constructor, Initialize, StartRegistration, StopRegistration,
// the accessors and the destructor run on the GUI (main) thread. A sequence
// begins on the Communicator's sequence thread and, after a service answered
// "SC_PENDING", goes on on the thread that dispatches that service's
// ServiceResultEvent (on the sequence thread again when that is the GUI
// thread). The sequence thread is a pool of its own, never Qt's global pool:
// the stop waits for work queued there (a contact save that holds a lease, a
// search), which must never wait behind the stop. The state, the failure
// record, the error code and the result are guarded by the private part's
// lock, so GetState and GetResult may be called from any thread. The window
// reaches the services it calls through leases (LeaseService): a service's
// Stop waits for the leases in flight, and while it runs no new lease gets
// that service.
class Communicator
{
public:
    enum State : int32_t {
        COMMUNICATOR_NOT_INITIALIZED = -1, // constructed, services not set up
        COMMUNICATOR_STOPPED = 0, // set up, signed out
        COMMUNICATOR_STARTING = 1, // the start sequence runs or waits for a pending service
        COMMUNICATOR_STARTED = 2, // every service started
        COMMUNICATOR_STOPPING = 3, // the stop sequence runs or waits for a pending service
        COMMUNICATOR_START_ABORT = 4, // a start failed or was aborted; started services are being stopped
        COMMUNICATOR_STOP_REQUESTED = 5, // StopRegistration accepted, the stop sequence has not begun
        COMMUNICATOR_START_REQUESTED = 6, // StartRegistration accepted, the start sequence has not begun
    };

    // A copy of the state with the failure record and the error code.
    struct StateRecord
    {
        State state;
        int failedServiceId; // the service whose start (or stop) failed; 0 when none
        int failedServiceState; // its packed service state
        int errorCode; // a "CommunicatorLib" code; 0 when none
    };

    // factory builds the services in place of the manager's own classes, and
    // sequencePool runs the sequences in place of the Communicator's own
    // one-thread pool (tests: a pool they can hold); sequencePool must outlive
    // the Communicator.
    Communicator(int *argc, char **argv, const CLString &name, const CLString &version,
        ServiceFactory *factory = nullptr, QThreadPool *sequencePool = nullptr);
    // Waits for a sequence step that is running on another thread and for the
    // leases that work on other threads holds (a contact save), then destroys
    // the services in reverse order, the async-task runner and the dispatcher.
    // Must not be called from inside one of the Communicator's own event
    // callbacks, nor while the caller holds a lease.
    ~Communicator();
    Communicator(const Communicator &) = delete;
    Communicator &operator=(const Communicator &) = delete;

    // Creates and sets up the services; on success the state goes from -1 to 0.
    CLStatusCode Initialize();
    // Sign in: hands the credentials to the login service and starts the
    // services. False when refused (see the state table in the .cpp).
    bool StartRegistration(const CLString &login, const CLString &password);
    // Sign out, or abort a sign-in that is still running.
    bool StopRegistration();

    StateRecord GetState() const;
    // The outcome of the last start or stop sequence.
    CLStatusCode GetResult() const;

    EventDispatcher *GetEventDispatcher() const;
    AsyncTaskRunner *GetAsyncTaskRunner() const;

    const CLString &GetApplicationName() const;
    const CLString &GetApplicationVersion() const;
    // The application name without blanks, "/", the version.
    const CLString &GetUserAgent() const;
    // The per-user application-data folder and the application name; created
    // when missing. Computed on first use.
    const CLString &GetAppDataDir() const;
    // The user's documents folder, created when missing; empty when unknown.
    const CLString &GetDocumentsDir() const;

    // The service with that id, null when absent; valid after Initialize.
    Service *GetService(int id) const;
    // The same, as the given class; null when the service is of another class.
    template <typename T> T *GetService(int id) const { return dynamic_cast<T *>(GetService(id)); }

    // The services by name: GetService<class>(id), null when the service is
    // missing or of another class. Those of services built above the core are
    // defined beside their class, in its library, which their callers link.
    StorageManager *GetStorageManager() const; // kStorageServiceId
    SettingsManager *GetSettingsManager() const; // kSettingsServiceId
    ConfigurationManager *GetConfigurationManager() const; // kConfigurationServiceId, defined in config/
    OperatorManager *GetOperatorManager() const; // kOperatorServiceId, defined in config/
    LoggerManager *GetLoggerManager() const; // kLoggerServiceId
    HistoryManager *GetHistoryManager() const; // kHistoryServiceId
    ErrorLogManager *GetErrorLogManager() const; // kErrorLogServiceId
    // The running call back-end's operations (Calls service); null when none runs.
    CallsOperations *GetCallsOperations() const; // kCallsServiceId
    // The contact service's operations; null when it does not offer them.
    ContactOperations *GetContactOperations() const; // kAddressBookServiceId
    LyncLoginManager *GetLyncLoginManager() const; // kLyncPluginServiceId, defined in session/

    // The window's way to the services it calls (the getters above are the
    // core's): a lease holds its service from being stopped or freed until the
    // lease ends, and is empty when the service is missing, of another class,
    // or while a sign-out stops it. GUI thread.
    template <typename T> ServiceLease<T> LeaseService(int id) const
    {
        if (!BeginLease(id))
            return ServiceLease<T>();
        T *service = GetService<T>(id);
        if (!service) {
            EndLease(id);
            return ServiceLease<T>();
        }
        return ServiceLease<T>(this, id, service);
    }
    // The running call back-end's operations, held with the Calls service.
    ServiceLease<CallsOperations> LeaseCallsOperations() const;
    ServiceLease<ContactOperations> LeaseContactOperations() const;

private:
    friend void EndServiceLease(const Communicator *communicator, int serviceId);
    // Counts a lease on the service; false when it is out of range or being stopped.
    bool BeginLease(int id) const;
    void EndLease(int id) const;

    CommunicatorImpl *d;
};

Q_DECLARE_METATYPE(Communicator::State)
