#include "CLMutex.h"

CLMutex::CLMutex()
{
    if (pthread_mutex_init(&m_guard, nullptr) != 0)
        return;
    if (pthread_cond_init(&m_released, nullptr) != 0) {
        pthread_mutex_destroy(&m_guard);
        return;
    }
    m_valid = true;
}

CLMutex::~CLMutex()
{
    if (!m_valid)
        return;
    pthread_cond_destroy(&m_released);
    pthread_mutex_destroy(&m_guard);
}

bool CLMutex::lock()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    while (!m_available)
        pthread_cond_wait(&m_released, &m_guard);
    m_available = false;
    pthread_mutex_unlock(&m_guard);
    return true;
}

bool CLMutex::unlock()
{
    if (!m_valid)
        return false;
    pthread_mutex_lock(&m_guard);
    // A semaphore with maximum count 1: a second release is refused.
    const bool wasHeld = !m_available;
    m_available = true;
    if (wasHeld)
        pthread_cond_signal(&m_released);
    pthread_mutex_unlock(&m_guard);
    return wasHeld;
}
