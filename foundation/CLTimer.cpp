#include "CLTimer.h"

#include "CLEvent.h"
#include "CLList.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"
#include "CLString.h"
#include "CLThread.h"

#include <climits>
#include <ctime>
#include <new>
#include <thread>

namespace {

// Deadlines are taken rounded up and compared with the time rounded down, so
// that a task never runs before its full delay has passed.
int64_t monotonicMillis(bool roundUp = false)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + (now.tv_nsec + (roundUp ? 999999 : 0)) / 1000000;
}

int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

} // namespace

// The timer's thread and everything it shares with the callers. Every field is
// guarded by m_lock.
class CLTimerImplementation : public CLThread
{
public:
    CLTimerImplementation(CLTimer *owner, const CLString &name)
        : m_owner(owner)
        , m_name(name)
    {
        m_idle.set();
    }

    ~CLTimerImplementation() override
    {
        // The queue only points at tasks that belong to others.
        m_tasks.removeAll();
    }

    bool queue(CLTimer::Task *task, int64_t dueTime, int64_t deadline);
    bool cancel(CLTimer::Task *task);
    void cancelAll();
    bool isBusy();
    void stop(bool wait);

protected:
    void run() override;

private:
    bool insertInOrder(CLTimer::Task *task);

    bool m_running = false; // a thread was started and not told to stop
    bool m_stopping = false; // told to stop, and the thread has not left its loop yet
    CLList<CLTimer::Task> m_tasks; // by deadline, not owned
    CLMutex m_lock;
    CLEvent m_wake; // the thread must look at the queue again
    CLTimer *m_owner;
    CLString m_name;
    CLTimer::Task *m_current = nullptr; // the task running now
    std::thread::id m_worker; // the thread in the loop; none when no thread runs it
    CLEvent m_idle; // set whenever no task is running
};

bool CLTimerImplementation::queue(CLTimer::Task *task, int64_t dueTime, int64_t deadline)
{
    CLMutexLocker locker(&m_lock);
    if (m_stopping)
        return false;
    if (!m_running) {
        m_running = true;
        if (!start()) {
            // Leave the timer idle so that a later schedule tries again.
            m_running = false;
            return false;
        }
    }
    task->m_dueTime = dueTime;
    task->m_deadline = deadline;
    return insertInOrder(task);
}

// After every task due at or before it, so that equal deadlines keep their
// scheduling order; the thread is woken only when the head changes.
bool CLTimerImplementation::insertInOrder(CLTimer::Task *task)
{
    CLList<CLTimer::Task> incoming;
    if (!incoming.add(task))
        return false;

    int before = 0;
    for (CLTimer::Task *queued : m_tasks) {
        if (queued->m_deadline > task->m_deadline)
            break;
        ++before;
    }
    if (before == m_tasks.count()) {
        incoming.moveFirstTo(m_tasks);
    } else {
        CLList<CLTimer::Task> reordered;
        for (int i = 0; i < before; ++i)
            m_tasks.moveFirstTo(reordered);
        incoming.moveFirstTo(reordered);
        while (m_tasks.moveFirstTo(reordered)) { }
        while (reordered.moveFirstTo(m_tasks)) { }
    }
    if (before == 0)
        m_wake.set();
    return true;
}

void CLTimerImplementation::run()
{
    setThreadName(m_name);
    m_lock.lock();
    m_worker = std::this_thread::get_id();
    for (;;) {
        m_current = nullptr;
        m_idle.set();
        if (!m_running)
            break;

        int waitMilliseconds = -1;
        if (!m_tasks.isEmpty()) {
            const int64_t remaining = m_tasks.get(0)->m_deadline - monotonicMillis();
            if (remaining <= 0)
                m_current = m_tasks.removeAt(0);
            else
                // Waits longer than an int simply wait again.
                waitMilliseconds = remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining);
        }
        m_wake.reset();
        CLTimer::Task *task = m_current;
        m_lock.unlock();

        if (task)
            task->run(m_owner);
        else
            m_wake.wait(waitMilliseconds);

        m_lock.lock();
    }
    m_stopping = false;
    m_worker = std::thread::id();
    m_lock.unlock();
}

bool CLTimerImplementation::cancel(CLTimer::Task *task)
{
    CLMutexLocker locker(&m_lock);
    if (m_tasks.remove(task))
        return true;
    if (!task || task != m_current)
        return false;
    // On the timer's own thread the running task is further up this very
    // stack (a task, or an event it posted, cancels it): waiting would wait
    // for ever. It returns once the caller has.
    if (m_worker == std::this_thread::get_id())
        return true;
    m_idle.reset();
    locker.unlock();
    m_idle.wait();
    return true;
}

void CLTimerImplementation::cancelAll()
{
    CLMutexLocker locker(&m_lock);
    m_tasks.removeAll();
}

bool CLTimerImplementation::isBusy()
{
    CLMutexLocker locker(&m_lock);
    return m_current != nullptr;
}

void CLTimerImplementation::stop(bool wait)
{
    {
        CLMutexLocker locker(&m_lock);
        if (m_running) {
            m_tasks.removeAll();
            m_running = false;
            m_stopping = true;
            m_wake.set();
        }
    }
    // Also waits for a thread that an earlier stop(false) told to end, so that
    // the destructor never frees what that thread still uses.
    if (wait)
        join();
}

CLTimer::CLTimer()
    : CLTimer(CLString(u"CLTimer"))
{ }

CLTimer::CLTimer(const CLString &name)
    : m_implementation(new (std::nothrow) CLTimerImplementation(this, name))
{ }

CLTimer::~CLTimer()
{
    if (!m_implementation)
        return;
    m_implementation->stop(true);
    delete m_implementation;
}

bool CLTimer::schedule(Task *task, int64_t delayMilliseconds)
{
    if (!m_implementation || !task)
        return false;
    const int64_t dueTime = saturatingAdd(CLDateTime::currentTimeMillis(), delayMilliseconds);
    return m_implementation->queue(task, dueTime, saturatingAdd(monotonicMillis(true), delayMilliseconds));
}

bool CLTimer::schedule(Task *task, const CLDateTime &when)
{
    if (!m_implementation || !task)
        return false;
    const int64_t dueTime = when.toMilliseconds();
    const int64_t fromNow = saturatingAdd(dueTime, -CLDateTime::currentTimeMillis());
    return m_implementation->queue(task, dueTime, saturatingAdd(monotonicMillis(true), fromNow));
}

bool CLTimer::cancel(Task *task)
{
    return m_implementation && m_implementation->cancel(task);
}

void CLTimer::cancelAll()
{
    if (m_implementation)
        m_implementation->cancelAll();
}

bool CLTimer::isBusy() const
{
    return m_implementation && m_implementation->isBusy();
}

void CLTimer::stop(bool wait)
{
    if (m_implementation)
        m_implementation->stop(wait);
}
