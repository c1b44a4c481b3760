#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "Connection.h"

#include <atomic>
#include <mutex>
#include <vector>

class ReconnectTask;
class SessionManager;

// The hidden part of the session service: its registration record, the
// outbound proxies and the reconnect task, and the connection-state handling.
//
// Threads: see SessionManager. m_lock guards every field below it; it is
// never held while zorv is called, an event is posted or a task is scheduled.
// m_startLock keeps the sequence's Start and a reconnect attempt apart.
class SessionManagerImpl : public Connection::StateCallback
{
public:
    // The registration state the GUI reads (0 before the first start).
    struct Registration
    {
        static constexpr int NotRegistered = 1;
        static constexpr int Registering = 2;
        static constexpr int Registered = 3;
    };
    // The low byte of the service's packed state.
    struct StateByte
    {
        static constexpr int NotRegistered = 1; // also: the start failed before sending
        static constexpr int Lost = 4; // REGISTER not sent, or the registration was lost
        static constexpr int Pending = 6; // REGISTER sent
        static constexpr int Registered = 7;
        static constexpr int Unregistering = 8; // un-REGISTER sent
    };

    struct OutboundProxy
    {
        CLString host;
        int port;
    };

    explicit SessionManagerImpl(SessionManager *owner);
    // Deletes the last reconnect task; the owner has made sure it no longer runs.
    ~SessionManagerImpl() override;

    // On the zorv event thread, through the connection-state relay.
    void OnConnectionState(int state, int lastStatus, int context) override;
    // Reads and logs the local IP address.
    void UpdateHostIpAddress();

    SessionManager *const owner;
    std::mutex m_startLock;
    // The stop flag of the proxy's name lookups: set by a sign-out, a quit or
    // Stop, cleared by the next sign-in's Start.
    std::atomic<bool> lookupsStopped {false};

    mutable std::mutex m_lock;
    int registrationState = 0;
    std::vector<OutboundProxy> proxies;
    ReconnectTask *reconnectTask = nullptr;
    // The task is queued or running; another attempt is asked for; the
    // service is stopping, so no further attempt starts.
    bool reconnectActive = false;
    bool reconnectAgain = false;
    bool reconnectStopped = false;
    int lastGoodProxy = -1;
    int currentProxy = -1;
    CLString hostAddress;
    // Stop came while the REGISTER of Start was pending.
    bool stopRequested = false;
    // A REGISTER or un-REGISTER was sent and its outcome has not come yet.
    bool registerOutstanding = false;
    // Start or Stop answered "SC_PENDING" and its ServiceResultEvent has not
    // been posted yet; a reconnect attempt that continues a start owes it too.
    bool resultOwed = false;
    // The status of the last refused or timed-out REGISTER of a start.
    int lastFailure = 0;

private:
    void onStarted(int state, int lastStatus);
    void onStarting(int state, int lastStatus);
    // Moves to the next proxy after 408 or 503, else back to the last good
    // one; true when the next proxy is to be tried. Under m_lock.
    bool chooseNextProxy(int lastStatus, bool *wrapped);
    void postSessionState(int state, int previous, const CLStatusCode &status);
    void postResult(const CLStatusCode &result);

    friend class SessionManager;
};
