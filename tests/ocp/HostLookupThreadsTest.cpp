// The program's end stops the host lookups still running and waits for them, so
// none logs through statics the end destroys; one that ignores the stop does not
// hold the end up for good, nor does an end on a lookup's own thread wait for
// itself; a lookup without a thread leaves nothing counted.

#include "HostLookupThreads.h"

#include "DeathTestMarkers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using ocp::HostLookupThreads;

namespace {

// A lookup that waits for its stop, as one asking a silent name server does, then
// takes a moment to end and leaves a marker.
[[noreturn]] void exitWhileALookupWaits(const std::string &marker)
{
    endAfterAHang(std::chrono::seconds(20));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    HostLookupThreads::Run(stop, [stop, marker] {
        while (!*stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(marker) << "ended";
    });
    stop.reset(); // its session is gone
    std::exit(0);
}

[[noreturn]] void exitWhileALookupIgnoresItsStop()
{
    endAfterAHang(std::chrono::seconds(20));
    HostLookupThreads::Run(
        std::make_shared<std::atomic<bool>>(false), [] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
    std::exit(5);
}

long long steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A lookup whose thread ends the process (a library's exit), and writes when,
// beside another that waits for its stop.
[[noreturn]] void exitOnALookupsThread(const std::string &marker, const std::string &exitCalled)
{
    endAfterAHang(std::chrono::seconds(20));
    auto other = std::make_shared<std::atomic<bool>>(false);
    HostLookupThreads::Run(other, [other, marker] {
        while (!*other)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ofstream(marker) << "ended";
    });
    auto own = std::make_shared<std::atomic<bool>>(false);
    HostLookupThreads::Run(own, [exitCalled] {
        std::ofstream(exitCalled) << steadyNowNs();
        std::exit(6);
    });
    std::this_thread::sleep_for(std::chrono::seconds(20));
    ::_exit(98);
}

TEST(HostLookupThreadsDeathTest, AnEndOnALookupsOwnThreadWaitsOnlyForTheOthers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = freshDeathTestMarker("other-lookup-ended");
    const std::string exitCalled = freshDeathTestMarker("exit-called");
    EXPECT_EXIT(exitOnALookupsThread(marker, exitCalled), ::testing::ExitedWithCode(6), "");
    long long calledNs = 0;
    ASSERT_TRUE(std::ifstream(exitCalled) >> calledNs);
    EXPECT_LT((steadyNowNs() - calledNs) / 1000000, HostLookupThreads::kEndWait.count())
        << "ms from the exit to the end";
    EXPECT_TRUE(deathTestMarkerExists(marker)) << "the process ended before the other lookup";
    std::remove(marker.c_str());
    std::remove(exitCalled.c_str());
}

TEST(HostLookupThreadsDeathTest, TheProgramsEndStopsTheLookupsStillRunningAndWaitsForThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = freshDeathTestMarker("lookup-ended");
    EXPECT_EXIT(exitWhileALookupWaits(marker), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(deathTestMarkerExists(marker)) << "the process ended before its lookup";
    std::remove(marker.c_str());
}

TEST(HostLookupThreadsDeathTest, ALookupThatIgnoresItsStopHoldsTheEndUpOnlyForAWhile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(exitWhileALookupIgnoresItsStop(), ::testing::ExitedWithCode(5), "");
    EXPECT_GE(std::chrono::steady_clock::now() - started, HostLookupThreads::kEndWait);
}

TEST(HostLookupThreadsTest, StopAndWaitEndsEveryRunningLookup)
{
    auto first = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<std::atomic<bool>>(false);
    for (const auto &stop : {first, second})
        HostLookupThreads::Run(stop, [stop] {
            while (!*stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    EXPECT_EQ(HostLookupThreads::Running(), 2);
    EXPECT_TRUE(HostLookupThreads::StopAndWait(std::chrono::seconds(10)));
    EXPECT_EQ(HostLookupThreads::Running(), 0);
    EXPECT_TRUE(*first && *second);
}

TEST(HostLookupThreadsTest, ALookupWithoutAThreadIsNotRunAndLeavesNothingCounted)
{
    // Every new thread asks for more stack than the address space holds.
    pthread_attr_t usual;
    pthread_attr_t huge;
    ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    std::atomic<bool> ran {false};
    const bool running = HostLookupThreads::Run(std::make_shared<std::atomic<bool>>(false), [&ran] { ran = true; });
    const int counted = HostLookupThreads::Running();
    pthread_setattr_default_np(&usual);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&usual);

    EXPECT_FALSE(running);
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(HostLookupThreads::StopAndWait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(ran);
}

} // namespace
