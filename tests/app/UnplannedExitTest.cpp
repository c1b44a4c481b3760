// An exit() the program did not ask for, made while another thread waits on a
// static: armed, the process ends with the exit's code after its last words
// instead of hanging in the static's destructor.

#include "UnplannedExit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

void writeMarker(const std::string &path)
{
    std::ofstream(path) << "written";
}

bool exists(const std::string &path)
{
    return std::ifstream(path).good();
}

// The dying child runs the test afresh up to its exit (and may get a home of
// its own): it takes its parent's folder from the environment.
std::string freshMarker(const char *name)
{
    static const char kVariable[] = "LUMADESK_UNPLANNED_EXIT_TEST_FOLDER";
    static std::unique_ptr<QTemporaryDir> folder;
    if (!qEnvironmentVariableIsSet(kVariable)) {
        folder = std::make_unique<QTemporaryDir>();
        qputenv(kVariable, QFile::encodeName(folder->path()));
    }
    const std::string path = (qEnvironmentVariable(kVariable) + QLatin1Char('/') + QLatin1String(name)).toStdString();
    std::remove(path.c_str());
    return path;
}

// A hang in the exit ends the process with a code of its own.
void endAfterAHang()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(99);
    }).detach();
}

[[noreturn]] void exitWithAThreadWaiting(const std::string &marker)
{
    endAfterAHang();
    std::thread([] {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_neverSignalled.wait(lock, [] { return false; });
    }).detach();
    UnplannedExit::Arm([marker] { writeMarker(marker); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread waits by now
    std::exit(7);
}

[[noreturn]] void exitAfterDisarm(const std::string &lastWords, const std::string &atExit)
{
    endAfterAHang();
    static std::string atExitMarker;
    atExitMarker = atExit;
    UnplannedExit::Arm([lastWords] { writeMarker(lastWords); });
    UnplannedExit::Disarm();
    std::atexit([] { writeMarker(atExitMarker); });
    std::exit(3);
}

TEST(UnplannedExitDeathTest, AnExitWhileArmedRunsTheLastWordsAndEndsWithItsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = freshMarker("armed-last-words");
    EXPECT_EXIT(exitWithAThreadWaiting(marker), ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(exists(marker));
    std::remove(marker.c_str());
}

TEST(UnplannedExitDeathTest, ADisarmedExitRunsAsUsualWithoutTheLastWords)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string lastWords = freshMarker("disarmed-last-words");
    const std::string atExit = freshMarker("disarmed-at-exit");
    EXPECT_EXIT(exitAfterDisarm(lastWords, atExit), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(exists(lastWords));
    EXPECT_TRUE(exists(atExit));
    std::remove(atExit.c_str());
}

} // namespace
