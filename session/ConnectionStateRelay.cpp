/*
 * Passes connection-state callbacks on to one replaceable target. Each callback copies the target
 * and counts itself under the lock, then calls out unlocked. Detach clears the target first, so
 * that no new callback picks it up, and then waits for the count to reach zero.
 */
#include "ConnectionStateRelay.h"

#include "SipCoordinator.h"

ConnectionStateRelay &ConnectionStateRelay::Instance()
{
    // Never destroyed: the zorv event thread may still call it while the process exits.
    static ConnectionStateRelay *relay = new ConnectionStateRelay;
    return *relay;
}

void ConnectionStateRelay::OnConnectionState(int state, int lastStatus, int context)
{
    Connection::StateCallback *target;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        target = m_target;
        if (!target)
            return;
        // Counted in the same locked section that reads the target: Detach either finds this call
        // running or has already cleared the pointer.
        ++m_running;
        m_callbackThread = std::this_thread::get_id();
    }
    target->OnConnectionState(state, lastStatus, context);
    std::lock_guard<std::mutex> locker(m_lock);
    if (--m_running == 0) {
        m_callbackThread = std::thread::id();
        m_idle.notify_all();
    }
}

void ConnectionStateRelay::Attach(Connection::StateCallback *target)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_target = target;
    }
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr))
        coordinator->SetConnectionStateCallback(this);
}

void ConnectionStateRelay::Detach(Connection::StateCallback *target)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!target || m_target != target)
            return;
        m_target = nullptr;
    }
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr)) {
        // Another listener may hold the slot by now; it stays installed.
        if (coordinator->GetConnectionStateCallback() == this)
            coordinator->SetConnectionStateCallback(nullptr);
    }
    std::unique_lock<std::mutex> locker(m_lock);
    // Waiting here would deadlock: the count drops only after the target returns on this very
    // thread.
    if (m_callbackThread == std::this_thread::get_id())
        return;
    m_idle.wait(locker, [this] { return m_running == 0; });
}
