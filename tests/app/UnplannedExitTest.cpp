// An exit() the program did not ask for, made while another thread waits on a
// static: armed, the process ends with the exit's code after its last words
// instead of hanging in the static's destructor.

#include "UnplannedExit.h"

#include "DeathTestMarkers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Destroyed by exit(): a waiter on it holds the destruction up for good.
std::mutex g_mutex;
std::condition_variable g_neverSignalled;

[[noreturn]] void exitWithAThreadWaiting(const std::string &marker)
{
    endAfterAHang(std::chrono::seconds(30));
    std::thread([] {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_neverSignalled.wait(lock, [] { return false; });
    }).detach();
    UnplannedExit::Arm([marker] { writeDeathTestMarker(marker); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread waits by now
    std::exit(7);
}

[[noreturn]] void exitAfterDisarm(const std::string &lastWords, const std::string &atExit)
{
    endAfterAHang(std::chrono::seconds(30));
    static std::string atExitMarker;
    atExitMarker = atExit;
    UnplannedExit::Arm([lastWords] { writeDeathTestMarker(lastWords); });
    UnplannedExit::Disarm();
    std::atexit([] { writeDeathTestMarker(atExitMarker); });
    std::exit(3);
}

TEST(UnplannedExitDeathTest, AnExitWhileArmedRunsTheLastWordsAndEndsWithItsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = freshDeathTestMarker("armed-last-words");
    EXPECT_EXIT(exitWithAThreadWaiting(marker), ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(deathTestMarkerExists(marker));
    std::remove(marker.c_str());
}

TEST(UnplannedExitDeathTest, ADisarmedExitRunsAsUsualWithoutTheLastWords)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string lastWords = freshDeathTestMarker("disarmed-last-words");
    const std::string atExit = freshDeathTestMarker("disarmed-at-exit");
    EXPECT_EXIT(exitAfterDisarm(lastWords, atExit), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(deathTestMarkerExists(lastWords));
    EXPECT_TRUE(deathTestMarkerExists(atExit));
    std::remove(atExit.c_str());
}

} // namespace
