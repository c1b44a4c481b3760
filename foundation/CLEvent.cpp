/*
 * Guards one flag with a mutex and announces its change through a condition variable. The
 * constructor builds both primitives and sets m_valid last, so the other methods test it first and
 * touch neither primitive when building failed. The flag outlasts set(), so a waiter that arrives
 * later returns at once, until reset() lowers it.
 */
#include "CLEvent.h"

#include <cerrno>
#include <ctime>

CLEvent::CLEvent()
{
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0)
        return;
    // Timed waits must not stretch or shrink when the wall clock is set.
    const bool condReady = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0
        && pthread_cond_init(&m_changed, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!condReady)
        return;
    if (pthread_mutex_init(&m_guard, nullptr) != 0) {
        pthread_cond_destroy(&m_changed);
        return;
    }
    m_valid = true;
}

CLEvent::~CLEvent()
{
    if (!m_valid)
        return;
    pthread_cond_destroy(&m_changed);
    pthread_mutex_destroy(&m_guard);
}

bool CLEvent::set()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    m_signalled = true;
    pthread_cond_broadcast(&m_changed);
    pthread_mutex_unlock(&m_guard);
    return true;
}

bool CLEvent::reset()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    m_signalled = false;
    pthread_mutex_unlock(&m_guard);
    return true;
}

bool CLEvent::wait()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    // Tested in a loop because a wait can wake spuriously, or another thread may call reset()
    // before this one regains the mutex.
    while (!m_signalled)
        pthread_cond_wait(&m_changed, &m_guard);
    pthread_mutex_unlock(&m_guard);
    return true;
}

bool CLEvent::wait(int milliseconds)
{
    if (milliseconds < 0)
        return wait();
    if (!m_valid)
        return false;
    timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        return false;
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one billion: 1500 ms from 10.7 s gives
    // 11 s and 1200000000 ns, stored as 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    bool ok = true;
    pthread_mutex_lock(&m_guard);
    while (!m_signalled) {
        // The deadline is absolute, so looping after an early wake-up does not lengthen the wait.
        const int result = pthread_cond_timedwait(&m_changed, &m_guard, &deadline);
        if (result == ETIMEDOUT)
            break;
        if (result != 0 && result != EINTR) {
            ok = false;
            break;
        }
    }
    pthread_mutex_unlock(&m_guard);
    return ok;
}
