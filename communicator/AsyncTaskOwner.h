#pragma once

#include "CLHashMap.h"
#include "CLInt64.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"

class AsyncTask;
class AsyncTaskRunner;

// Something that schedules tasks and wants to learn how they ended. The runner
// calls OnTaskCompleted on the thread that dispatches the task's AsyncTaskEvent
// (the GUI thread once the Qt bridge is installed).
//
// An owner schedules on one runner. It must be destroyed on the dispatching
// thread: its destructor takes it out of its runner, so that events of its
// tasks still on their way are dropped instead of reaching a dead object.
// m_lock guards the counter, the pending map and the runner link.
class AsyncTaskOwner
{
public:
    AsyncTaskOwner();
    // Forgets the pending tasks without deleting them and leaves the runner.
    virtual ~AsyncTaskOwner();
    AsyncTaskOwner(const AsyncTaskOwner &) = delete;
    AsyncTaskOwner &operator=(const AsyncTaskOwner &) = delete;

    virtual void OnTaskCompleted(AsyncTask *task, bool result) = 0;

    // Numbers the task (1, 2, ...) and keeps it as pending; returns the number.
    int AddTask(AsyncTask *task);
    // Takes the pending task with that number out; null when none.
    AsyncTask *TakeTask(int taskNumber);
    int GetOwnerId() const;

private:
    friend class AsyncTaskRunner;

    mutable CLMutex m_lock;
    int m_ownerId = 0;
    int m_taskCounter = 0;
    CLGenericHashMap<CLInt64, AsyncTask> m_pending;
    AsyncTaskRunner *m_runner = nullptr;
};
