#pragma once

#include "Connection.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The SIP coordinator's connection-state listener on behalf of the session
// service. The coordinator calls its listener after releasing its own lock, so
// a listener it has just handed a callback may be deleted under it; this relay
// lives as long as the process and forwards to a target that Detach waits for.
//
// Threads: OnConnectionState on the zorv event thread; Attach and Detach on the
// service's owner. m_lock guards the target, the count of running callbacks and
// the thread that runs one; it is never held while the target runs.
class ConnectionStateRelay : public Connection::StateCallback
{
public:
    // The one relay of the process (never deleted).
    static ConnectionStateRelay &Instance();

    void OnConnectionState(int state, int lastStatus, int context) override;

    // Installs the relay in the coordinator's slot and forwards to target.
    void Attach(Connection::StateCallback *target);
    // Stops forwarding to target and waits for its running callback (unless
    // called from inside it); frees the coordinator's slot.
    void Detach(Connection::StateCallback *target);

private:
    ConnectionStateRelay() = default;

    std::mutex m_lock;
    std::condition_variable m_idle;
    Connection::StateCallback *m_target = nullptr;
    int m_running = 0;
    std::thread::id m_callbackThread;
};
