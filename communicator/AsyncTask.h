#pragma once

#include "CLTimer.h"

class EventDispatcher;

// A piece of service work run on an AsyncTaskRunner's timer thread. The code
// that schedules a task keeps and deletes it; neither the runner nor the timer
// owns it.
//
// The binding fields are written by AsyncTaskRunner::Schedule before the task
// is queued and only read on the timer thread afterwards.
class AsyncTask : public CLTimer::Task
{
public:
    AsyncTask();
    ~AsyncTask() override;

    // Called on the timer thread: Execute, then, when the task was scheduled
    // with an owner, an AsyncTaskEvent with the result.
    void run(CLTimer *timer) override;
    // The work; true for success.
    virtual bool Execute() = 0;

    int GetRunnerId() const { return m_runnerId; }
    int GetOwnerId() const { return m_ownerId; }
    int GetTaskNumber() const { return m_taskNumber; }

private:
    friend class AsyncTaskOwner;
    friend class AsyncTaskRunner;

    EventDispatcher *m_poster = nullptr;
    int m_runnerId = 0;
    int m_ownerId = 0;
    int m_taskNumber = 0;
};
