#pragma once

#include "CLDateTime.h"

#include <cstdint>

class CLString;
class CLTimerImplementation;

// A scheduler with one thread of its own: queued tasks run there one at a time,
// in due-time order, tasks due at the same time in the order they were
// scheduled. The thread starts with the first schedule() and ends with stop()
// or the destructor. The timer never deletes a task: whoever schedules it keeps
// it (a task may delete or reschedule itself in run()).
//
// Every operation may be called from any thread, including from a task on this
// timer's thread. The timer's lock guards its queue and state and is never held
// while a task runs.
class CLTimer
{
public:
    class Task
    {
    public:
        Task() = default;
        virtual ~Task() = default;

        // Called on the timer's thread with the timer that runs the task.
        virtual void run(CLTimer *timer) = 0;

        // Milliseconds since 1970 (CLDateTime scale), set by schedule().
        int64_t getDueTime() const { return m_dueTime; }
        void setDueTime(int64_t dueTime) { m_dueTime = dueTime; }

    private:
        friend class CLTimerImplementation;
        int64_t m_dueTime = 0;
        // The same moment on the monotonic clock, which orders the queue, so
        // that setting the wall clock neither hurries nor holds back a task.
        int64_t m_deadline = 0;
    };

    CLTimer();
    // The name is handed to the thread body when it starts.
    explicit CLTimer(const CLString &name);
    // Stops as stop(true): queued tasks are dropped, a running task finishes first.
    // Never destroy a timer from one of its own tasks.
    ~CLTimer();
    CLTimer(const CLTimer &) = delete;
    CLTimer &operator=(const CLTimer &) = delete;

    // Queues the task to run after the delay (0 or less: as soon as the tasks
    // already due have run). False while a stop is in progress, when the thread
    // cannot be started or the task is null.
    bool schedule(Task *task, int64_t delayMilliseconds);
    // Queues the task to run at the given instant.
    bool schedule(Task *task, const CLDateTime &when);
    // Takes a queued task out of the queue (not deleted), or waits until the
    // running task's run() has returned; true in these two cases. Called on the
    // timer's own thread for the running task it does not wait (that run() is
    // further up the caller's stack and returns after it) and answers true.
    bool cancel(Task *task);
    // Drops every queued task (none deleted); the running task is not affected.
    void cancelAll();
    // Whether a task is running now.
    bool isBusy() const;
    // Drops every queued task and tells the thread to end after the running task;
    // with wait, returns once the thread has ended. A later schedule() starts a
    // new thread once the old one has left its loop.
    void stop(bool wait);

private:
    CLTimerImplementation *m_implementation; // null only when its allocation failed
};
