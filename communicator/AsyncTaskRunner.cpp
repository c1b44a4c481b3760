/*
 * Queues tasks on a timer thread and routes their results back to their owners. Schedule binds a
 * task to its owner by number; once run, the task posts an event with these numbers, and
 * OnAsyncTaskEvent uses them to find owner and task again. Where both locks are needed, the
 * runner's is taken before the owner's.
 */
#include "AsyncTaskRunner.h"

#include "AsyncTask.h"
#include "AsyncTaskEvent.h"
#include "AsyncTaskOwner.h"
#include "EventDispatcher.h"

#include <atomic>

namespace {

// Runner ids are process-wide: the first runner is 1.
std::atomic<int> g_lastRunnerId {0};

} // namespace

AsyncTaskRunner::AsyncTaskRunner(EventDispatcher *poster, const CLString &threadName)
    : m_timer(threadName)
    , m_poster(poster)
    , m_threadName(threadName)
    , m_owners(16, 0.75f)
    , m_runnerId(++g_lastRunnerId)
{
    if (m_poster)
        m_poster->Subscribe(this, AsyncTaskEvent::Type, &AsyncTaskRunner::OnAsyncTaskEvent);
}

AsyncTaskRunner::~AsyncTaskRunner()
{
    // First, because a task still running may call Schedule, which uses the members torn down
    // below.
    Shutdown();
    if (m_poster)
        m_poster->Unsubscribe(this, AsyncTaskEvent::Type);

    CLMutexLocker locker(&m_lock);
    const CLList<AsyncTaskOwner> &owners = m_owners.values();
    for (AsyncTaskOwner *owner : owners) {
        CLMutexLocker ownerLocker(&owner->m_lock);
        // Otherwise the owner's destructor would later call ForgetOwner on a runner that is gone.
        owner->m_runner = nullptr;
    }
    m_owners.removeAll();
}

bool AsyncTaskRunner::Schedule(AsyncTask *task, AsyncTaskOwner *owner)
{
    if (!task)
        return false;
    // The timer is handed the task under the lock, so that Shutdown cannot slip
    // in between and let a new timer thread start behind it.
    CLMutexLocker locker(&m_lock);
    if (m_shutDown)
        return false;

    int taskNumber = 0;
    if (owner) {
        int ownerId = owner->GetOwnerId();
        // An owner's first task gives it the next id, 1 and then 2 for another owner; later tasks
        // find it in the map and skip this.
        if (ownerId == 0 || m_owners.get(CLInteger(ownerId)) != owner) {
            CLMutexLocker ownerLocker(&owner->m_lock);
            if (owner->m_ownerId == 0)
                owner->m_ownerId = ++m_ownerCounter;
            ownerId = owner->m_ownerId;
            owner->m_runner = this;
        }
        m_owners.put(CLInteger(ownerId), owner);
        task->m_runnerId = m_runnerId;
        task->m_poster = m_poster;
        task->m_ownerId = ownerId;
        taskNumber = owner->AddTask(task);
        // Must be set before the timer gets the task, since AsyncTask::run reads it without a
        // lock.
        task->m_taskNumber = taskNumber;
    }

    if (m_timer.schedule(task, int64_t(0)))
        return true;
    // A task that never runs would wait in its owner's map for good.
    if (owner)
        owner->TakeTask(taskNumber);
    return false;
}

bool AsyncTaskRunner::Cancel(AsyncTask *task)
{
    return m_timer.cancel(task);
}

void AsyncTaskRunner::CancelAll()
{
    m_timer.cancelAll();
}

void AsyncTaskRunner::Shutdown()
{
    {
        CLMutexLocker locker(&m_lock);
        m_shutDown = true;
    }
    // Not under the lock: the running task may still call Schedule.
    m_timer.stop(true);
}

void AsyncTaskRunner::OnAsyncTaskEvent(const CommunicatorEvent &communicatorEvent)
{
    const AsyncTaskEvent event(communicatorEvent);
    // Owner ids start at 1 in each runner, so on a shared dispatcher another runner's event for
    // its owner 1 would otherwise reach this runner's owner 1.
    if (event.GetRunnerId() != m_runnerId)
        return;

    AsyncTaskOwner *owner = nullptr;
    AsyncTask *task = nullptr;
    {
        CLMutexLocker locker(&m_lock);
        owner = m_owners.get(CLInteger(static_cast<int32_t>(event.GetOwnerId())));
        if (owner)
            task = owner->TakeTask(static_cast<int>(event.GetTaskNumber()));
    }
    // Outside the lock, because OnTaskCompleted may schedule the next task or destroy the owner,
    // and both take m_lock. TakeTask has removed the task, so a second event with the same number
    // finds nothing.
    if (owner && task)
        owner->OnTaskCompleted(task, event.GetResult());
}

void AsyncTaskRunner::ForgetOwner(AsyncTaskOwner *owner)
{
    CLMutexLocker locker(&m_lock);
    const int ownerId = owner->GetOwnerId();
    // Removes the entry only if it holds this very owner, not another one under the same id.
    if (m_owners.get(CLInteger(ownerId)) == owner)
        m_owners.remove(CLInteger(ownerId));
}
