#pragma once

#include "CLHashMap.h"
#include "CLInteger.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"
#include "CLString.h"
#include "CLTimer.h"
#include "EventListener.h"

class AsyncTask;
class AsyncTaskOwner;
class CommunicatorEvent;
class EventDispatcher;

// Runs async tasks one at a time, in scheduling order, on its own timer thread.
// A task scheduled with an owner comes back as an AsyncTaskEvent, which the
// runner hands to the owner on the dispatching thread.
//
// Schedule, Cancel and CancelAll may be called from any thread, including a
// task's own Execute. OnAsyncTaskEvent runs on the dispatching thread. m_lock
// guards the owner map, the owner counter and the shut-down flag; it is never
// held while a task runs or an owner is called.
class AsyncTaskRunner : public EventListener
{
public:
    // The timer thread starts with the first task. Subscribes to AsyncTaskEvent.
    AsyncTaskRunner(EventDispatcher *poster, const CLString &threadName);
    // Shuts down (waiting for a running task), unsubscribes and forgets the
    // owners without deleting them. Call on the thread that owns the dispatcher.
    ~AsyncTaskRunner() override;

    // Queues the task to run at once, after the tasks already due. With an owner
    // the task is bound to it and its result comes back. False after Shutdown
    // or when the timer refuses it.
    bool Schedule(AsyncTask *task, AsyncTaskOwner *owner = nullptr);
    // Takes a queued task out of the queue (not deleted) or waits for the running
    // one to return; false for a task that is neither. On the runner's own thread
    // (a task's Execute, or a listener of an event it posted) the running task
    // is not waited for: it returns after the caller.
    bool Cancel(AsyncTask *task);
    // Drops every queued task (none deleted); a running task is not affected.
    void CancelAll();
    // Stops the timer thread: queued tasks are dropped and a running task
    // finishes first. Schedule refuses from then on. Safe to call twice.
    void Shutdown();

    // The completion callback of the AsyncTaskEvent subscription.
    void OnAsyncTaskEvent(const CommunicatorEvent &event);
    // Takes an owner out of the map; its tasks' events are dropped from now on.
    void ForgetOwner(AsyncTaskOwner *owner);

    int GetRunnerId() const { return m_runnerId; }
    const CLString &GetThreadName() const { return m_threadName; }

private:
    CLTimer m_timer;
    EventDispatcher *m_poster;
    CLString m_threadName;
    int m_ownerCounter = 0;
    CLGenericHashMap<CLInteger, AsyncTaskOwner> m_owners;
    const int m_runnerId;
    CLMutex m_lock;
    bool m_shutDown = false;
};
