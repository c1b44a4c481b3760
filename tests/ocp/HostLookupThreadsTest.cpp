// The program's end stops the host lookups still running and waits for them, so
// none logs through statics the end destroys; one that ignores the stop does not
// hold the end up for good.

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

} // namespace
