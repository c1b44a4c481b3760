/*
 * Exercises the task runner with real threads: tasks run one after another on the runner's thread,
 * and their completions reach an owner on the thread that pumps events. Tasks and owners write
 * into a shared Stage, and the tests compare that ordered log with the expected one. The test
 * thread holds tasks back with the Stage's gate, waits for notes with WaitFor and pumps events
 * with RunEventsUntil, without which no completion is delivered. Tasks are declared before their
 * runner, so that they are destroyed after it.
 */
#include "AsyncTaskRunner.h"

#include "AsyncTask.h"
#include "AsyncTaskEvent.h"
#include "AsyncTaskOwner.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "QueuedPoster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the tasks of one test did, in order, with a gate that holds them.
class Stage
{
public:
    void Note(const std::string &what)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_notes.push_back(what);
        m_changed.notify_all();
    }
    // Returns a copy made under the lock, so a test can go through it while tasks go on writing.
    std::vector<std::string> Notes() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_notes;
    }
    // Looks through the whole log, so a note written before the call counts as well. Returns false
    // when the time runs out.
    bool WaitFor(const std::string &what, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string &note : m_notes)
                if (note == what)
                    return true;
            return false;
        });
    }
    void Open()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void WaitAtGate()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // Bounded, so that a test that fails before Open() does not leave the runner's thread
        // stuck for good. The result is ignored: after ten seconds the task simply goes on.
        m_changed.wait_for(locker, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    mutable std::mutex m_lock;
    // Serves both kinds of waiters, for a note and for the gate, so each change must wake all of
    // them and each waiter checks its own condition.
    std::condition_variable m_changed;
    std::vector<std::string> m_notes;
    // Never reset: once open, the gate lets later tasks through at once.
    bool m_open = false;
};

std::vector<std::string> Matching(const std::vector<std::string> &notes, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &note : notes) {
        // A search backwards from position 0 can match only there, which makes this a prefix test.
        if (note.rfind(prefix, 0) == 0)
            out.push_back(note);
    }
    return out;
}

class NamedTask : public AsyncTask
{
public:
    NamedTask(Stage *stage, std::string name, bool result = true, bool gated = false)
        : m_stage(stage)
        , m_name(std::move(name))
        , m_result(result)
        , m_gated(gated)
    { }

    bool Execute() override
    {
        // fetch_add returns the old value, so anything but 0 means another task is still inside
        // Execute. The extra note then breaks the exact lists the tests compare.
        if (m_running.fetch_add(1) != 0)
            m_stage->Note("overlap");
        m_stage->Note("run " + m_name);
        if (m_gated)
            m_stage->WaitAtGate();
        // Keeps the task inside Execute for a moment, so that an overlap has time to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_stage->Note("end " + m_name);
        m_running.fetch_sub(1);
        return m_result;
    }

    const std::string &Name() const { return m_name; }

private:
    static std::atomic<int> m_running; // across tasks: tasks of one runner never overlap
    Stage *m_stage;
    std::string m_name;
    bool m_result;
    bool m_gated;
};

std::atomic<int> NamedTask::m_running {0};

// Cancels itself from its Execute, as a listener of an event the task posts
// does when nothing moves the event to another thread.
class SelfCancellingTask : public AsyncTask
{
public:
    explicit SelfCancellingTask(Stage *stage)
        : m_stage(stage)
    { }
    bool Execute() override
    {
        // Runs on the runner's own thread while this task is the running one, so a Cancel that
        // waited for the task to end would never return.
        m_stage->Note(runner->Cancel(this) ? "cancel true" : "cancel false");
        return true;
    }

    // The runner is built after the task, so it is set from outside and must be there before
    // Schedule.
    AsyncTaskRunner *runner = nullptr;

private:
    Stage *m_stage;
};

class RecordingOwner : public AsyncTaskOwner
{
public:
    explicit RecordingOwner(Stage *stage)
        : m_stage(stage)
    { }

    void OnTaskCompleted(AsyncTask *task, bool result) override
    {
        const bool onMain = std::this_thread::get_id() == m_mainThread;
        // The cast holds because only NamedTasks are scheduled with this owner; SelfCancellingTask
        // is scheduled without one.
        m_stage->Note("completed " + static_cast<NamedTask *>(task)->Name() + (result ? " true" : " false")
            + (onMain ? " on main" : " elsewhere"));
    }

private:
    Stage *m_stage;
    // Taken when the owner is built, so "main" means the thread of the test body.
    const std::thread::id m_mainThread = std::this_thread::get_id();
};

// Counts AsyncTaskEvents as they are dispatched.
class TaskEventCounter : public EventListener
{
public:
    explicit TaskEventCounter(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, AsyncTaskEvent::Type);
    }
    // Needs the dispatcher to be alive still: the counter is local to a test, while the dispatcher
    // belongs to the fixture and goes later.
    ~TaskEventCounter() override { m_dispatcher->Unsubscribe(this, AsyncTaskEvent::Type); }
    void OnEvent(const CommunicatorEvent &) override { ++count; }

    std::atomic<int> count {0};

private:
    EventDispatcher *m_dispatcher;
};

class AsyncTaskRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApplication(); }

    Stage stage;
    EventDispatcher dispatcher;
    // Declared after the dispatcher whose address it gets, so it is destroyed first.
    QueuedPoster poster {&dispatcher};
};

} // namespace

TEST_F(AsyncTaskRunnerTest, CompletionsReachTheOwnerOnTheDispatchingThread)
{
    // Tasks outlive the runner: its thread may still be leaving a task's run().
    NamedTask first(&stage, "first", true);
    NamedTask second(&stage, "second", false);
    AsyncTaskRunner runner(&dispatcher, CLString(u"TR_Test"));
    RecordingOwner owner(&stage);

    ASSERT_TRUE(runner.Schedule(&first, &owner));
    ASSERT_TRUE(runner.Schedule(&second, &owner));
    EXPECT_EQ(first.GetTaskNumber(), 1);
    EXPECT_EQ(second.GetTaskNumber(), 2);
    EXPECT_EQ(owner.GetOwnerId(), 1);
    EXPECT_EQ(first.GetOwnerId(), second.GetOwnerId());
    EXPECT_EQ(first.GetRunnerId(), runner.GetRunnerId());

    // Six notes are run, end and completed for each of the two tasks.
    ASSERT_TRUE(RunEventsUntil([&] { return stage.Notes().size() >= 6; }));
    // Runs are noted on the runner's thread and completions on this one, so "completed first" may
    // come before or after "run second". Only the order within each kind is fixed, hence the
    // separate comparisons.
    EXPECT_EQ(Matching(stage.Notes(), "completed"),
        (std::vector<std::string> {"completed first true on main", "completed second false on main"}));
    EXPECT_EQ(Matching(stage.Notes(), "run"), (std::vector<std::string> {"run first", "run second"}));
    // A delivered task is no longer pending with its owner.
    EXPECT_EQ(owner.TakeTask(1), nullptr);
}

TEST_F(AsyncTaskRunnerTest, TasksWithoutOwnerRunOnceInOrderAndReportNothing)
{
    TaskEventCounter events(&dispatcher);
    std::vector<std::unique_ptr<NamedTask>> tasks;
    AsyncTaskRunner runner(&dispatcher, CLString(u"TR_Test"));
    for (int i = 0; i < 5; ++i) {
        tasks.emplace_back(new NamedTask(&stage, std::to_string(i)));
        ASSERT_TRUE(runner.Schedule(tasks.back().get()));
    }
    ASSERT_TRUE(stage.WaitFor("end 4"));
    // The condition never holds, so this pumps events for the full 100 ms and gives an unwanted
    // one time to arrive. The false result is expected.
    RunEventsUntil([] { return false; }, 100);

    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        expected.push_back("run " + std::to_string(i));
        expected.push_back("end " + std::to_string(i));
    }
    EXPECT_EQ(stage.Notes(), expected);
    // The counter would also see events that no owner acts on, so zero means that none was
    // dispatched at all.
    EXPECT_EQ(events.count.load(), 0);
    EXPECT_EQ(tasks[0]->GetOwnerId(), 0);
}

TEST_F(AsyncTaskRunnerTest, EventsOfAnotherRunnerAreLeftToIt)
{
    NamedTask task(&stage, "task");
    NamedTask other(&stage, "other");
    AsyncTaskRunner one(&dispatcher, CLString(u"TR_One"));
    AsyncTaskRunner two(&dispatcher, CLString(u"TR_Two"));
    EXPECT_EQ(two.GetRunnerId(), one.GetRunnerId() + 1);
    RecordingOwner ownerOfOne(&stage);
    RecordingOwner ownerOfTwo(&stage);
    // Both owners get id 1 and both tasks number 1: only the runner id tells them apart.
    ASSERT_TRUE(two.Schedule(&other, &ownerOfTwo));
    ASSERT_TRUE(stage.WaitFor("end other"));
    // The third note is the completion, so the first task has left Execute before the other runner
    // starts one. NamedTask's running counter is shared by both runners and would otherwise report
    // an overlap.
    ASSERT_TRUE(RunEventsUntil([&] { return stage.Notes().size() == 3; }));
    ASSERT_TRUE(one.Schedule(&task, &ownerOfOne));
    ASSERT_TRUE(RunEventsUntil([&] { return stage.Notes().size() == 6; }));
    EXPECT_EQ(ownerOfOne.GetOwnerId(), ownerOfTwo.GetOwnerId());
    EXPECT_EQ(stage.Notes(),
        (std::vector<std::string> {"run other", "end other", "completed other true on main", "run task", "end task",
            "completed task true on main"}));
}

TEST_F(AsyncTaskRunnerTest, CancelledTasksNeverRunAndStayWithTheirOwner)
{
    TaskEventCounter events(&dispatcher);
    NamedTask gate(&stage, "gate", true, true);
    NamedTask queued(&stage, "queued");
    NamedTask dropped1(&stage, "dropped1");
    NamedTask dropped2(&stage, "dropped2");
    NamedTask after(&stage, "after");
    AsyncTaskRunner runner(&dispatcher, CLString(u"TR_Test"));
    RecordingOwner owner(&stage);

    // Occupies the runner's thread, so that whatever is scheduled next stays queued until the gate
    // opens.
    ASSERT_TRUE(runner.Schedule(&gate));
    ASSERT_TRUE(stage.WaitFor("run gate"));
    ASSERT_TRUE(runner.Schedule(&queued, &owner));
    EXPECT_TRUE(runner.Cancel(&queued));
    ASSERT_TRUE(runner.Schedule(&dropped1));
    ASSERT_TRUE(runner.Schedule(&dropped2));
    // Drops both queued tasks, but leaves the running gate task alone and the runner usable: the
    // next Schedule is accepted and its task runs.
    runner.CancelAll();
    ASSERT_TRUE(runner.Schedule(&after));
    stage.Open();
    ASSERT_TRUE(stage.WaitFor("end after"));
    RunEventsUntil([] { return false; }, 100);

    EXPECT_EQ(stage.Notes(), (std::vector<std::string> {"run gate", "end gate", "run after", "end after"}));
    // The two tasks that ran have no owner and the one with an owner was cancelled, so no event is
    // due.
    EXPECT_EQ(events.count.load(), 0);
    // Cancelling touches no owner: the task is still pending there.
    EXPECT_EQ(owner.TakeTask(queued.GetTaskNumber()), &queued);
    // A task that has run can no longer be cancelled.
    EXPECT_FALSE(runner.Cancel(&after));
}

TEST_F(AsyncTaskRunnerTest, ShutdownWaitsForTheRunningTaskAndDropsTheQueuedOnes)
{
    NamedTask gate(&stage, "gate", true, true);
    NamedTask queued(&stage, "queued");
    {
        AsyncTaskRunner runner(&dispatcher, CLString(u"TR_Test"));
        RecordingOwner owner(&stage);
        ASSERT_TRUE(runner.Schedule(&gate, &owner));
        ASSERT_TRUE(stage.WaitFor("run gate"));
        ASSERT_TRUE(runner.Schedule(&queued, &owner));

        // Shutdown blocks this thread, so another one has to open the gate. The delay gives
        // Shutdown time to start waiting, and the note comes before Open() so that it precedes
        // "end gate".
        std::thread opener([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stage.Note("opening");
            stage.Open();
        });
        runner.Shutdown();
        // Its place after "end gate" in the log shows that Shutdown waited for the running task.
        stage.Note("shut down");
        // Not an ASSERT: returning here would destroy a thread that is not joined yet, and
        // std::terminate would end the process.
        EXPECT_FALSE(runner.Schedule(&queued));
        opener.join();
    }
    RunEventsUntil([] { return false; }, 100);
    // The gate's event was on its way when runner and owner went: nobody is called.
    EXPECT_EQ(stage.Notes(), (std::vector<std::string> {"run gate", "opening", "end gate", "shut down"}));
}

TEST_F(AsyncTaskRunnerTest, OwnerThatGoesAwayIsNotCalledForItsTasks)
{
    NamedTask task(&stage, "task");
    NamedTask kept(&stage, "kept");
    AsyncTaskRunner runner(&dispatcher, CLString(u"TR_Test"));
    RecordingOwner survivor(&stage);
    {
        RecordingOwner owner(&stage);
        ASSERT_TRUE(runner.Schedule(&task, &owner));
        // Nothing pumps events inside this block, so the completion cannot be delivered before the
        // owner is gone.
        ASSERT_TRUE(stage.WaitFor("end task"));
        // Its event waits in the event loop while the owner ends.
    }
    ASSERT_TRUE(runner.Schedule(&kept, &survivor));
    // Five notes are two runs, two ends and one completion. The extra pumping after it would let a
    // sixth show up.
    ASSERT_TRUE(RunEventsUntil([&] { return stage.Notes().size() == 5; }));
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(stage.Notes(),
        (std::vector<std::string> {"run task", "end task", "run kept", "end kept", "completed kept true on main"}));
    // This owner was built first but scheduled second. Its id shows that the runner numbers owners
    // at their first Schedule and does not give the departed owner's 1 again.
    EXPECT_EQ(survivor.GetOwnerId(), 2);
}

TEST_F(AsyncTaskRunnerTest, CancelOnTheRunnersOwnThreadDoesNotWaitForTheRunningTask)
{
    SelfCancellingTask task(&stage);
    std::unique_ptr<AsyncTaskRunner> runner(new AsyncTaskRunner(&dispatcher, CLString(u"TR_Test")));
    task.runner = runner.get();
    ASSERT_TRUE(runner->Schedule(&task));
    // WaitFor gives up after five seconds, which turns a deadlock into a failed test.
    if (!stage.WaitFor("cancel true")) {
        // Its thread waits for itself: leave the runner rather than hang in its destructor.
        runner.release();
        FAIL() << "Cancel on the runner's thread waited for the task that called it";
    }
    runner.reset();
    // Cancel answers true for a task that is still running, unlike for one that has ended.
    EXPECT_EQ(stage.Notes(), (std::vector<std::string> {"cancel true"}));
}
