/*
 * Checks that a CLThread subclass can be joined before, during and after its run, started again
 * after a join, and destroyed straight afterwards. The body blocks on a gate event until the test
 * opens it, and a counter raised after the gate shows whether join let the body finish.
 */
#include "CLThread.h"
#include "CLEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class GatedThread : public CLThread
{
public:
    CLEvent gate;
    std::atomic<int> runs {0};

protected:
    void run() override
    {
        gate.wait();
        ++runs;
    }
};

} // namespace

TEST(CLThreadTest, JoinOfAThreadNeverStartedReturnsAtOnce)
{
    GatedThread thread;
    thread.join();
    EXPECT_EQ(thread.runs, 0);
}

TEST(CLThreadTest, JoinWaitsForTheBodyToReturn)
{
    GatedThread thread;
    ASSERT_TRUE(thread.start());
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        thread.gate.set();
    });
    thread.join();
    EXPECT_EQ(thread.runs, 1);
    opener.join();
}

TEST(CLThreadTest, StartsAgainAfterAFinishedRun)
{
    GatedThread thread;
    // Set once for three runs, so the test relies on the event staying set after a wait.
    thread.gate.set();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(thread.start());
        thread.join();
        EXPECT_EQ(thread.runs, i);
    }
}

TEST(CLThreadTest, ObjectMayBeDestroyedRightAfterJoin)
{
    // The sanitizers catch a thread that still touches its object after join.
    for (int i = 0; i < 50; ++i) {
        auto thread = std::make_unique<GatedThread>();
        thread->gate.set();
        ASSERT_TRUE(thread->start());
        thread->join();
    }
}
