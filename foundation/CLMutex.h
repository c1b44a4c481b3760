#pragma once

#include <pthread.h>

// A lock built as a binary semaphore (count 0 or 1), not a mutex: it is not
// recursive, so a thread that locks it twice blocks itself, and any thread may
// unlock it (a lock taken on one thread may be released on another). Unlocking
// an unlocked CLMutex fails and leaves the count at 1.
//
// Under ThreadSanitizer a CLMutex made for Exclusion is announced to the checker
// as a mutex, so that it sees the lock order (and reports an inversion with any
// other lock the first time both orders run, deadlocked or not). The checker then
// also reports what a mutex forbids: a release on a thread that did not take the
// lock, and a second lock by its holder. A CLMutex that is released on another
// thread, or that its holder takes again to wait for such a release, is made for
// HandOver: the checker does not see it as a lock. Both kinds behave the same at
// run time.
//
// Every operation may be called from any thread. When the underlying primitives
// could not be created, lock and unlock return false.
class CLMutex
{
public:
    enum Use {
        Exclusion, // taken and released by the same thread
        HandOver, // released on another thread than the one that took it
    };

    explicit CLMutex(Use use = Exclusion);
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
    const bool m_announced; // shown to ThreadSanitizer as a mutex, under this field's address
};
