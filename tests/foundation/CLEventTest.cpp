/*
 * Checks that CLEvent keeps its signal until reset, that a timed wait ends on either a signal or
 * the time-out, and that one set() frees several waiting threads.
 */
#include "CLEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

static long elapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(CLEventTest, StaysSignalledUntilReset)
{
    CLEvent event;
    ASSERT_TRUE(event.set());
    EXPECT_TRUE(event.wait());
    EXPECT_TRUE(event.wait()) << "a manual-reset event must not reset itself";
    ASSERT_TRUE(event.reset());

    auto start = Clock::now();
    EXPECT_TRUE(event.wait(60)) << "a time-out also ends the wait with true";
    // wait() returns true for a time-out as well, so only the elapsed time shows that reset()
    // worked. The bound of 55 leaves some slack below 60.
    EXPECT_GE(elapsedMs(start), 55);
}

TEST(CLEventTest, TimedWaitEndsEarlyWhenSignalled)
{
    CLEvent event;
    auto start = Clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    EXPECT_TRUE(event.wait(60000));
    setter.join();
    EXPECT_LT(elapsedMs(start), 30000);
}

TEST(CLEventTest, SetReleasesEveryWaiter)
{
    CLEvent event;
    std::atomic<int> released {0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.wait())
                ++released;
        });
    // Some threads may not be waiting yet; they still get through because the signal stays on.
    event.set();
    for (std::thread &waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 4);
}
