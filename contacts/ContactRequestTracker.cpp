/*
 * One mutex and one condition variable coordinate back-end calls, pool tasks, deliveries and
 * deletions. Each piece of work is entered under the mutex, runs without it, and is then struck
 * off with a wake-up for all waiters. Shutdown waits on the two counters, and a request's deletion
 * waits on its entry among the deliveries.
 */
#include "ContactRequestTracker.h"

#include "ContactManagerBackend.h"

#include <QThread>

ContactRequestTracker::ContactRequestTracker(ContactManagerBackend *backend)
    : m_backend(backend)
{ }

void ContactRequestTracker::attach(ContactAsyncRequest *request)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_requests.insert(request);
}

bool ContactRequestTracker::start(ContactAsyncRequest *request)
{
    return callBackend(request, &ContactManagerBackend::startRequest);
}

bool ContactRequestTracker::cancel(ContactAsyncRequest *request)
{
    return callBackend(request, &ContactManagerBackend::cancelRequest);
}

bool ContactRequestTracker::callBackend(
    ContactAsyncRequest *request, bool (ContactManagerBackend::*call)(ContactAsyncRequest *))
{
    std::unique_lock<std::mutex> locker(m_mutex);
    if (!m_backend || !m_requests.contains(request))
        return false;
    ContactManagerBackend *backend = m_backend;
    // Counted under the same lock as the check, so shutdown cannot slip in between and return
    // while this call is about to use the back-end.
    ++m_calls;
    locker.unlock();
    const bool done = (backend->*call)(request);
    locker.lock();
    --m_calls;
    m_changed.notify_all();
    return done;
}

void ContactRequestTracker::requestDestroyed(ContactAsyncRequest *request)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    // Removed before the wait, so that no new delivery can begin for this request.
    m_requests.remove(request);
    // A receiver that deletes the request inside a delivery on the same thread
    // must not wait for itself.
    while (m_deliveries.contains(request) && m_deliveries.value(request) != QThread::currentThread())
        m_changed.wait(locker);
    // Checked after the wait, during which the back-end may have shut down.
    if (!m_backend)
        return;
    ContactManagerBackend *backend = m_backend;
    ++m_calls;
    locker.unlock();
    backend->requestDestroyed(request);
    locker.lock();
    --m_calls;
    m_changed.notify_all();
}

bool ContactRequestTracker::taskStarted()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    if (!m_backend)
        return false;
    ++m_tasks;
    return true;
}

void ContactRequestTracker::taskFinished()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    --m_tasks;
    m_changed.notify_all();
}

bool ContactRequestTracker::beginDelivery(ContactAsyncRequest *request)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    // Deliveries into one request take turns. Membership is tested afterwards, as the request may
    // have been destroyed meanwhile.
    while (m_deliveries.contains(request))
        m_changed.wait(locker);
    if (!m_requests.contains(request))
        return false;
    m_deliveries.insert(request, QThread::currentThread());
    return true;
}

bool ContactRequestTracker::isAttached(ContactAsyncRequest *request)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    return m_requests.contains(request);
}

void ContactRequestTracker::endDelivery(ContactAsyncRequest *request)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_deliveries.remove(request);
    m_changed.notify_all();
}

void ContactRequestTracker::shutdown()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_backend = nullptr;
    // With one call and two tasks under way, three endings must be signalled before this returns.
    while (m_calls > 0 || m_tasks > 0)
        m_changed.wait(locker);
}
