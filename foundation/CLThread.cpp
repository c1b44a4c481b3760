#include "CLThread.h"

#include "CLMutexLocker.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

CLThread::CLThread()
{
    // Joining a thread that never started must return at once.
    m_finished.set();
}

CLThread::~CLThread()
{
    // Owners join first; a thread nobody joined releases its resources when it ends.
    if (m_joinable)
        pthread_detach(m_handle);
}

bool CLThread::start()
{
    CLMutexLocker locker(&m_handleLock);
    if (m_joinable) {
        // The previous run is over or about to be; reap it so that its last
        // act (setting finished) cannot land after the reset below.
        if (pthread_equal(m_handle, pthread_self()))
            pthread_detach(m_handle);
        else
            pthread_join(m_handle, nullptr);
        m_joinable = false;
    }
    m_finished.reset();
    if (pthread_create(&m_handle, nullptr, &CLThread::entry, this) != 0) {
        m_finished.set();
        return false;
    }
    m_joinable = true;
    return true;
}

void *CLThread::entry(void *argument)
{
    auto *thread = static_cast<CLThread *>(argument);
    thread->run();
    // The owner may destroy the object as soon as this is set: touch nothing after it.
    thread->m_finished.set();
    return nullptr;
}

void CLThread::join()
{
    {
        CLMutexLocker locker(&m_handleLock);
        if (m_joinable && pthread_equal(m_handle, pthread_self()))
            return;
    }
    m_finished.wait();
    CLMutexLocker locker(&m_handleLock);
    if (m_joinable) {
        // Finished is set: the thread is only leaving its entry routine. Reaping
        // it makes sure it no longer touches this object.
        pthread_join(m_handle, nullptr);
        m_joinable = false;
    }
}

void CLThread::sleep(int milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec remaining {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) { }
}

void CLThread::setThreadName(const CLString &) { }
