#pragma once

#include "CLEvent.h"
#include "CLMutex.h"

#include <pthread.h>

class CLString;

// Base of a thread: derive, implement run() and call start(). The object must
// outlive its thread, so owners join() before destroying it; the destructor
// neither stops nor joins.
//
// start() and join() may be called from any thread; run() is called on the new
// thread. The handle fields are guarded by m_handleLock.
class CLThread
{
public:
    CLThread();
    virtual ~CLThread();
    CLThread(const CLThread &) = delete;
    CLThread &operator=(const CLThread &) = delete;

    // Starts a thread (default stack size) that calls run(). False when the
    // thread could not be created; join() then returns at once.
    bool start();
    // Waits without limit until the last started thread has finished. Returns at
    // once when no thread was ever started, and when called from that thread itself.
    void join();

    static void sleep(int milliseconds);
    // Called first by each thread body with its name; a hook with no effect.
    static void setThreadName(const CLString &name);

protected:
    virtual void run() = 0;

private:
    static void *entry(void *argument);

    pthread_t m_handle {};
    bool m_joinable = false; // m_handle refers to a thread not reaped yet
    CLMutex m_handleLock;
    CLEvent m_finished;
};
