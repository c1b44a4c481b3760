#include "CLMutex.h"
#include "CLEvent.h"
#include "CLMutexLocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define RACE_CHECKER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RACE_CHECKER_BUILD 1
#endif
#endif

namespace {

// Both uses behave alike at run time; the race checker holds an Exclusion lock
// to a mutex's rules and would report the hand-overs below.
std::vector<CLMutex::Use> usesThatMayBeHandedOver()
{
#ifdef RACE_CHECKER_BUILD
    return {CLMutex::HandOver};
#else
    return {CLMutex::Exclusion, CLMutex::HandOver};
#endif
}

} // namespace

TEST(CLMutexTest, LockTakenOnOneThreadIsReleasedOnAnother)
{
    for (CLMutex::Use use : usesThatMayBeHandedOver()) {
        SCOPED_TRACE(use);
        CLMutex mutex(use);
        ASSERT_TRUE(mutex.lock());
        std::thread releaser([&] { EXPECT_TRUE(mutex.unlock()); });
        releaser.join();
        // Would block forever had the foreign unlock not released the count.
        EXPECT_TRUE(mutex.lock());
        EXPECT_TRUE(mutex.unlock());
    }
}

TEST(CLMutexTest, SecondLockOnTheSameThreadBlocksUntilSomeoneUnlocks)
{
    for (CLMutex::Use use : usesThatMayBeHandedOver()) {
        SCOPED_TRACE(use);
        CLMutex mutex(use);
        CLEvent firstHeld;
        std::atomic<bool> secondTaken {false};
        std::thread locker([&] {
            mutex.lock();
            firstHeld.set();
            mutex.lock();
            secondTaken = true;
        });
        firstHeld.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(secondTaken) << "the mutex must not be recursive";
        EXPECT_TRUE(mutex.unlock());
        locker.join();
        EXPECT_TRUE(secondTaken);
        EXPECT_TRUE(mutex.unlock());
    }
}

TEST(CLMutexTest, CountNeverExceedsOne)
{
    CLMutex mutex;
    EXPECT_FALSE(mutex.unlock()) << "releasing a free mutex must fail";
    ASSERT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.unlock());
    EXPECT_FALSE(mutex.unlock());

    // Had the refused releases been counted, the second lock here would pass.
    ASSERT_TRUE(mutex.lock());
    std::atomic<bool> taken {false};
    std::thread other([&] {
        mutex.lock();
        taken = true;
        mutex.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    mutex.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

TEST(CLMutexTest, LockerExcludesConcurrentWriters)
{
    CLMutex mutex;
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CLMutexLocker locker(&mutex);
                ++counter;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(counter, 80000);
}

TEST(CLMutexTest, LockerReleasesOnceAndAcceptsNull)
{
    CLMutex mutex;
    {
        CLMutexLocker locker(&mutex);
        locker.unlock();
        // Released early: the lock is free again and the destructor must not release twice.
        EXPECT_TRUE(mutex.lock());
    }
    EXPECT_TRUE(mutex.unlock()) << "the locker's end released a count it did not hold";
    CLMutexLocker nothing(nullptr);
}

#ifdef RACE_CHECKER_BUILD

namespace {

// Takes first then second on one thread, and once that thread has ended, second
// then first on another: never a deadlock, only the two orders.
template <class First, class Second> void takeInBothOrders(First &first, Second &second)
{
    std::thread([&] {
        std::lock_guard<First> outer(first);
        std::lock_guard<Second> inner(second);
    }).join();
    std::thread([&] {
        std::lock_guard<Second> outer(second);
        std::lock_guard<First> inner(first);
    }).join();
}

} // namespace

// The checker must see a CLMutex as a lock, alone and beside a standard mutex
// (the shape of a session lock against a manager's mutex), so that an inversion
// is reported the first time both orders run, whether or not they ever hang.
TEST(CLMutexDeathTest, CheckerReportsInversionsAndForeignReleasesOfAnExclusionLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char *name;
        std::function<void()> misuse;
        const char *report;
    };
    const Case cases[] = {
        {"two CLMutex",
            [] {
                CLMutex first;
                CLMutex second;
                takeInBothOrders(first, second);
            },
            "lock-order-inversion \\(potential deadlock\\)"},
        {"CLMutex and std::mutex",
            [] {
                CLMutex session;
                std::mutex manager;
                takeInBothOrders(session, manager);
            },
            "lock-order-inversion \\(potential deadlock\\)"},
        {"release on another thread",
            [] {
                CLMutex mutex;
                mutex.lock();
                std::thread([&] { mutex.unlock(); }).join();
            },
            "unlock of an unlocked mutex \\(or by a wrong thread\\)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without halt_on_error the report is printed and the run goes on: the
        // abort ends it, and only the report's text tells the cases apart.
        EXPECT_DEATH(
            {
                c.misuse();
                std::abort();
            },
            c.report);
    }
}

TEST(CLMutexTest, HandOverLockIsNoLockToTheChecker)
{
    // Both orders, and a release on another thread: nothing for the checker to report.
    CLMutex first(CLMutex::HandOver);
    CLMutex second(CLMutex::HandOver);
    takeInBothOrders(first, second);
    first.lock();
    std::thread([&] { EXPECT_TRUE(first.unlock()); }).join();
}

#endif
