#pragma once

#include <pthread.h>

// A lock built as a binary semaphore (count 0 or 1), not a mutex: it is not
// recursive, so a thread that locks it twice blocks itself, and any thread may
// unlock it (a lock taken on one thread may be released on another). Unlocking
// an unlocked CLMutex fails and leaves the count at 1.
//
// Every operation may be called from any thread. When the underlying primitives
// could not be created, lock and unlock return false.
class CLMutex
{
public:
    CLMutex();
    ~CLMutex();
    CLMutex(const CLMutex &) = delete;
    CLMutex &operator=(const CLMutex &) = delete;

    // Waits without limit; true once the lock is held.
    bool lock();
    // Releases the one count; false when the lock was not held.
    bool unlock();

private:
    pthread_mutex_t m_guard;
    pthread_cond_t m_released;
    bool m_available = true;
    bool m_valid = false;
};
