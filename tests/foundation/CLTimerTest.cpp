/*
 * Drives a CLTimer with tasks that record what happened to them, and checks running order, due
 * times, cancelling, stopping and destruction. Where the order matters, a test parks the timer's
 * thread in a GatedTask, waits for its started event and then queues further tasks, so thread
 * speed does not decide the outcome. A LoggingTask puts its id into a shared RunLog and then
 * raises its own event, on which the test thread waits before it reads the log.
 */
#include "CLTimer.h"
#include "CLDateTime.h"
#include "CLEvent.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Long enough for a loaded machine; a passing run never waits this long.
constexpr int kPatience = 20000;

// Records the order in which tasks ran.
class RunLog
{
public:
    void add(int id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ids.push_back(id);
    }
    // Returns a copy taken under the lock, so the caller can compare it while the timer's thread
    // may still be adding; the mutex is mutable for the sake of this const method.
    std::vector<int> ids() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_ids;
};

class LoggingTask : public CLTimer::Task
{
public:
    LoggingTask(RunLog &log, int id)
        : m_log(log)
        , m_id(id)
    { }

    void run(CLTimer *) override
    {
        // The event comes last: a test that wakes from it finds the id logged and the count
        // raised.
        m_log.add(m_id);
        ++runs;
        ran.set();
    }

    std::atomic<int> runs {0};
    CLEvent ran;

private:
    RunLog &m_log;
    int m_id;
};

// Holds the timer's thread until its gate opens.
class GatedTask : public CLTimer::Task
{
public:
    void run(CLTimer *timer) override
    {
        // Stored before started is set, so a test that has waited for started can compare it.
        seenTimer = timer;
        started.set();
        gate.wait();
        finished = true;
    }

    CLEvent started;
    CLEvent gate;
    std::atomic<bool> finished {false};
    std::atomic<CLTimer *> seenTimer {nullptr};
};

bool ranWithinPatience(LoggingTask &task)
{
    // The answer comes from the run count rather than from the wait, so a timeout shows as false
    // when the task has not run.
    task.ran.wait(kPatience);
    return task.runs > 0;
}

} // namespace

TEST(CLTimerTest, TasksDueTogetherRunInSchedulingOrder)
{
    // Tasks are declared before the timer, whose end joins its thread before they go.
    RunLog log;
    // The timer is given plain pointers; with unique_ptr the tasks keep their addresses while the
    // vector grows.
    std::vector<std::unique_ptr<LoggingTask>> tasks;
    GatedTask blocker;
    CLTimer timer(CLString(u"FifoTimer"));
    ASSERT_TRUE(timer.schedule(&blocker, 0));
    blocker.started.wait(kPatience);

    // With delay 0 many of the twenty can share one due millisecond, and such ties must fall back
    // on the order of the schedule calls.
    for (int id = 0; id < 20; ++id) {
        tasks.push_back(std::make_unique<LoggingTask>(log, id));
        ASSERT_TRUE(timer.schedule(tasks.back().get(), 0));
    }
    blocker.gate.set();
    ASSERT_TRUE(ranWithinPatience(*tasks.back()));

    std::vector<int> expected;
    for (int id = 0; id < 20; ++id)
        expected.push_back(id);
    EXPECT_EQ(log.ids(), expected);
}

TEST(CLTimerTest, TasksDueEarlierRunAheadOfLaterOnes)
{
    RunLog log;
    LoggingTask late(log, 1), zero(log, 2), negative(log, 3), past(log, 4);
    GatedTask blocker;
    CLTimer timer;
    ASSERT_TRUE(timer.schedule(&blocker, 0));
    blocker.started.wait(kPatience);

    // Queued while the thread is held, so only their due times decide the order.
    ASSERT_TRUE(timer.schedule(&late, 10000));
    ASSERT_TRUE(timer.schedule(&zero, 0));
    ASSERT_TRUE(timer.schedule(&negative, -1000));
    ASSERT_TRUE(timer.schedule(&past, CLDateTime(CLDateTime::currentTimeMillis() - 5000)));
    blocker.gate.set();

    ASSERT_TRUE(ranWithinPatience(zero));
    // Due 5000 ms ago, 1000 ms ago and now: past, negative and zero run in the reverse of the
    // order in which they were queued, while late stays behind.
    EXPECT_EQ(log.ids(), (std::vector<int> {4, 3, 2}));
    EXPECT_TRUE(timer.cancel(&late)) << "the late task is still queued";
    EXPECT_EQ(late.runs, 0);
    // Zero may still be finishing its run (and so count as running), past is done for good.
    EXPECT_FALSE(timer.cancel(&past)) << "a task that already ran is neither queued nor running";
}

TEST(CLTimerTest, DueTimeIsWallClockMilliseconds)
{
    RunLog log;
    LoggingTask byDelay(log, 1), byInstant(log, 2);
    CLTimer timer;
    const int64_t before = CLDateTime::currentTimeMillis();
    ASSERT_TRUE(timer.schedule(&byDelay, 60000));
    const int64_t after = CLDateTime::currentTimeMillis();
    // The clock was read on both sides of schedule, so the unknown instant at which the delay was
    // added lies between before and after.
    EXPECT_GE(byDelay.getDueTime(), before + 60000);
    EXPECT_LE(byDelay.getDueTime(), after + 60000);

    ASSERT_TRUE(timer.schedule(&byInstant, CLDateTime(before + 90000)));
    EXPECT_EQ(byInstant.getDueTime(), before + 90000);
    timer.cancelAll();
}

TEST(CLTimerTest, DelayedTaskWaitsForItsTime)
{
    RunLog log;
    LoggingTask task(log, 1);
    CLTimer timer;
    // Read before schedule, so a slow start of the test cannot make the measured span shorter than
    // the delay.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer.schedule(&task, 150));
    ASSERT_TRUE(ranWithinPatience(task));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(CLTimerTest, CancelOfTheRunningTaskWaitsUntilItsRunReturns)
{
    GatedTask task;
    CLTimer timer;
    ASSERT_TRUE(timer.schedule(&task, 0));
    task.started.wait(kPatience);
    EXPECT_EQ(task.seenTimer, &timer);
    EXPECT_TRUE(timer.isBusy());

    // Another thread has to open the gate, because this one is blocked inside cancel meanwhile.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        task.gate.set();
    });
    EXPECT_TRUE(timer.cancel(&task));
    EXPECT_TRUE(task.finished) << "cancel returned while the task was still running";
    opener.join();
    EXPECT_FALSE(timer.cancel(&task));
}

TEST(CLTimerTest, CancelAllDropsQueuedTasksButNotTheRunningOne)
{
    RunLog log;
    LoggingTask first(log, 1), second(log, 2), after(log, 3);
    GatedTask running;
    CLTimer timer;
    ASSERT_TRUE(timer.schedule(&running, 0));
    running.started.wait(kPatience);

    ASSERT_TRUE(timer.schedule(&first, 0));
    ASSERT_TRUE(timer.schedule(&second, 0));
    timer.cancelAll();
    EXPECT_TRUE(timer.isBusy());
    running.gate.set();

    // Runs after the running task; the dropped ones must not have come first.
    ASSERT_TRUE(timer.schedule(&after, 0));
    ASSERT_TRUE(ranWithinPatience(after));
    EXPECT_TRUE(running.finished);
    EXPECT_EQ(log.ids(), (std::vector<int> {3}));
    EXPECT_FALSE(timer.cancel(&first));
}

namespace {

// Schedules itself again from its own run, which must not deadlock on the timer's lock.
class RepeatingTask : public CLTimer::Task
{
public:
    void run(CLTimer *timer) override
    {
        // Runs 1 and 2 queue the task again and run 3 sets done. The schedule call stands left of
        // &&, so it is made even after a failure, and one false result sticks.
        if (++runs < 3)
            rescheduled = timer->schedule(this, 1) && rescheduled;
        else
            done.set();
    }
    std::atomic<int> runs {0};
    std::atomic<bool> rescheduled {true};
    CLEvent done;
};

} // namespace

TEST(CLTimerTest, TaskMayScheduleItselfAgainFromItsRun)
{
    RepeatingTask task;
    CLTimer timer;
    ASSERT_TRUE(timer.schedule(&task, 0));
    task.done.wait(kPatience);
    EXPECT_EQ(task.runs, 3);
    EXPECT_TRUE(task.rescheduled);
}

TEST(CLTimerTest, StopLetsTheRunningTaskFinishAndRefusesUntilTheThreadIsGone)
{
    GatedTask running;
    RunLog log;
    LoggingTask queued(log, 1), refused(log, 2), again(log, 3);
    CLTimer timer;
    timer.stop(true); // never ran: returns at once

    ASSERT_TRUE(timer.schedule(&running, 0));
    running.started.wait(kPatience);
    ASSERT_TRUE(timer.schedule(&queued, 0));

    timer.stop(false);
    EXPECT_FALSE(timer.schedule(&refused, 0)) << "a stop is in progress";
    running.gate.set();
    // This waiting call completes the stop begun above; until it has returned, a new schedule
    // could still be refused.
    timer.stop(true);
    EXPECT_TRUE(running.finished);

    // A new thread serves the timer after the stop has completed.
    ASSERT_TRUE(timer.schedule(&again, 0));
    ASSERT_TRUE(ranWithinPatience(again));
    EXPECT_EQ(log.ids(), (std::vector<int> {3})) << "queued tasks are dropped by stop";
    EXPECT_EQ(refused.runs, 0);
}

TEST(CLTimerTest, DestructorWaitsForTheRunningTaskEvenAfterStopWithoutWait)
{
    GatedTask running;
    auto timer = std::make_unique<CLTimer>(CLString(u"Doomed"));
    ASSERT_TRUE(timer->schedule(&running, 0));
    running.started.wait(kPatience);
    timer->stop(false);

    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running.gate.set();
    });
    timer.reset();
    EXPECT_TRUE(running.finished) << "the timer was destroyed under its running thread";
    opener.join();
}

TEST(CLTimerTest, ManyThreadsScheduleAndCancelConcurrently)
{
    RunLog log;
    constexpr int kThreads = 4;
    constexpr int kTasksPerThread = 50;
    std::vector<std::unique_ptr<LoggingTask>> tasks;
    for (int i = 0; i < kThreads * kTasksPerThread; ++i)
        tasks.push_back(std::make_unique<LoggingTask>(log, i));
    LoggingTask last(log, -1);
    CLTimer timer;

    std::atomic<int> cancelled {0};
    std::vector<std::thread> schedulers;
    for (int t = 0; t < kThreads; ++t) {
        schedulers.emplace_back([&, t] {
            for (int i = 0; i < kTasksPerThread; ++i) {
                // Threads get separate blocks of 50 tasks: thread 2 with i = 7 takes index 107. t
                // is captured by value because the loop changes it while the threads run.
                LoggingTask *task = tasks[t * kTasksPerThread + i].get();
                timer.schedule(task, i % 3);
                // Every other task is cancelled again; it may have run already.
                if (i % 2 && timer.cancel(task) && task->runs == 0)
                    ++cancelled;
            }
        });
    }
    for (std::thread &scheduler : schedulers)
        scheduler.join();

    // The other delays are at most 2 ms and their schedulers have been joined, so a task due in 10
    // ms comes after them and its run means the queue is done.
    ASSERT_TRUE(timer.schedule(&last, 10));
    ASSERT_TRUE(ranWithinPatience(last));
    timer.stop(true);

    int ran = 0;
    for (const auto &task : tasks) {
        EXPECT_LE(task->runs, 1);
        ran += task->runs;
    }
    // A cancel that meets a running task waits for it and returns true, but runs is 1 by then, so
    // the task is not counted as cancelled. Each of the 200 tasks thus lands in exactly one of the
    // two sums.
    EXPECT_EQ(ran + cancelled, kThreads * kTasksPerThread);
}
