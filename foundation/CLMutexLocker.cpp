/*
 * A non-null m_mutex means the lock is held, so a failed lock() is never paired with an unlock().
 */
#include "CLMutexLocker.h"

#include "CLMutex.h"

CLMutexLocker::CLMutexLocker(CLMutex *mutex)
    : m_mutex(mutex)
{
    if (m_mutex && !m_mutex->lock())
        m_mutex = nullptr;
}

CLMutexLocker::~CLMutexLocker()
{
    unlock();
}

void CLMutexLocker::unlock()
{
    if (m_mutex) {
        m_mutex->unlock();
        m_mutex = nullptr;
    }
}
