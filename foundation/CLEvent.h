#pragma once

#include <pthread.h>

// A manual-reset event: once set it stays signalled, releasing every waiter,
// until reset. Created not signalled. Every operation may be called from any
// thread. When the underlying primitives could not be created, every operation
// returns false.
class CLEvent
{
public:
    CLEvent();
    ~CLEvent();
    CLEvent(const CLEvent &) = delete;
    CLEvent &operator=(const CLEvent &) = delete;

    bool set();
    bool reset();
    // Waits without limit; true once signalled.
    bool wait();
    // Waits at most the given time (measured on the monotonic clock; a negative
    // time waits without limit). True when the wait ended, by the signal or by
    // the time-out alike; false only on failure.
    bool wait(int milliseconds);

private:
    pthread_mutex_t m_guard;
    pthread_cond_t m_changed;
    bool m_signalled = false;
    bool m_valid = false;
};
