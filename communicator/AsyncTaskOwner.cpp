/*
 * Keeps the numbered tasks that wait for their completion event, and unlinks itself from the
 * runner on destruction.
 */
#include "AsyncTaskOwner.h"

#include "AsyncTask.h"
#include "AsyncTaskRunner.h"

AsyncTaskOwner::AsyncTaskOwner()
    : m_pending(16, 0.75f)
{ }

AsyncTaskOwner::~AsyncTaskOwner()
{
    AsyncTaskRunner *runner = nullptr;
    {
        CLMutexLocker locker(&m_lock);
        runner = m_runner;
        m_runner = nullptr;
        // The tasks belong to whoever scheduled them.
        m_pending.removeAll();
    }
    // Called with m_lock released: ForgetOwner takes the runner's lock and then this one, as
    // Schedule does, and the reverse order could deadlock.
    if (runner)
        runner->ForgetOwner(this);
}

int AsyncTaskOwner::AddTask(AsyncTask *task)
{
    CLMutexLocker locker(&m_lock);
    const int number = ++m_taskCounter;
    m_pending.put(CLInt64(number), task);
    return number;
}

AsyncTask *AsyncTaskOwner::TakeTask(int taskNumber)
{
    CLMutexLocker locker(&m_lock);
    return m_pending.remove(CLInt64(taskNumber));
}

int AsyncTaskOwner::GetOwnerId() const
{
    CLMutexLocker locker(&m_lock);
    return m_ownerId;
}
