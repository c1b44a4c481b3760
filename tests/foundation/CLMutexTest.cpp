#include "CLMutex.h"
#include "CLEvent.h"
#include "CLMutexLocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(CLMutexTest, LockTakenOnOneThreadIsReleasedOnAnother)
{
    CLMutex mutex;
    ASSERT_TRUE(mutex.lock());
    std::thread releaser([&] { EXPECT_TRUE(mutex.unlock()); });
    releaser.join();
    // Would block forever had the foreign unlock not released the count.
    EXPECT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.unlock());
}

TEST(CLMutexTest, SecondLockOnTheSameThreadBlocksUntilSomeoneUnlocks)
{
    CLMutex mutex;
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
