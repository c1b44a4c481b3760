#pragma once

#include <utility>

class Communicator;

// Ends a lease that the Communicator handed out (defined beside the Communicator).
void EndServiceLease(const Communicator *communicator, int serviceId);

// The window's hold on one service for one call into it: while the lease
// lives, the sign-out's stop sequence neither stops nor frees that service, and
// once the sequence has begun to stop it no new lease gets it. Empty when the
// service is absent, of another class, or being stopped; the caller then does
// nothing.
//
// Threads: taken on the GUI thread, or by work the window started (a contact
// load, an import), and ended on any thread. Held only for the calls of one
// step, never across an event loop (a menu, a dialog) or a wait for the
// sign-out, since the stop sequence waits for it to end.
template <typename T> class ServiceLease
{
public:
    ServiceLease() = default;
    ~ServiceLease() { reset(); }
    ServiceLease(const ServiceLease &) = delete;
    ServiceLease &operator=(const ServiceLease &) = delete;
    ServiceLease(ServiceLease &&other) noexcept
        : m_communicator(std::exchange(other.m_communicator, nullptr))
        , m_serviceId(std::exchange(other.m_serviceId, -1))
        , m_service(std::exchange(other.m_service, nullptr))
    { }
    ServiceLease &operator=(ServiceLease &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_communicator = std::exchange(other.m_communicator, nullptr);
            m_serviceId = std::exchange(other.m_serviceId, -1);
            m_service = std::exchange(other.m_service, nullptr);
        }
        return *this;
    }

    T *get() const { return m_service; }
    T *operator->() const { return m_service; }
    T &operator*() const { return *m_service; }
    explicit operator bool() const { return m_service != nullptr; }

    // Lets the service go early; the lease is empty afterwards.
    void reset()
    {
        if (m_communicator)
            EndServiceLease(m_communicator, m_serviceId);
        m_communicator = nullptr;
        m_serviceId = -1;
        m_service = nullptr;
    }

private:
    friend class Communicator;
    // Takes over a hold the Communicator has counted for serviceId.
    ServiceLease(const Communicator *communicator, int serviceId, T *service)
        : m_communicator(communicator)
        , m_serviceId(serviceId)
        , m_service(service)
    { }

    const Communicator *m_communicator = nullptr;
    int m_serviceId = -1;
    T *m_service = nullptr;
};
