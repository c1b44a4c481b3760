// An exit() the program did not ask for, made while another thread waits on a
// static: armed, the process ends with the exit's code after its last words
// instead of hanging in the static's destructor, also for a static first made
// after Arm and for the toolkit's own exit when its X server stops.

#include "UnplannedExit.h"

#include "DeathTestMarkers.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::mutex g_mutex;
// Made with the test program: destroyed by exit(), and a waiter on it holds the destruction up for good.
std::condition_variable g_madeEarly;

// First made when first used, as the SIP stack's records first built at the sign-in.
std::condition_variable &madeLater()
{
    static std::condition_variable waited;
    return waited;
}

// Returns once a thread of its own waits on neverSignalled.
void leaveAThreadWaitingOn(std::condition_variable &neverSignalled)
{
    std::atomic<bool> locked {false};
    std::thread([&neverSignalled, &locked] {
        std::unique_lock<std::mutex> lock(g_mutex);
        locked = true;
        neverSignalled.wait(lock, [] { return false; });
    }).detach();
    while (!locked)
        std::this_thread::yield();
    // The waiter lets the mutex go only inside its wait.
    std::lock_guard<std::mutex> waiting(g_mutex);
}

enum class Made { BeforeArm, AfterArm };
enum class ExitOn { ArmingThread, AnotherThread };

struct Case
{
    const char *name;
    Made made;
    ExitOn exitOn;
    int code;
};

[[noreturn]] void exitWithAThreadWaiting(const Case &c, const std::string &marker)
{
    endAfterAHang(std::chrono::seconds(30));
    if (c.made == Made::BeforeArm)
        leaveAThreadWaitingOn(g_madeEarly);
    UnplannedExit::Arm([marker] { writeDeathTestMarker(marker); });
    if (c.made == Made::AfterArm)
        leaveAThreadWaitingOn(madeLater());
    const int code = c.code;
    if (c.exitOn == ExitOn::AnotherThread)
        std::thread([code] { std::exit(code); }).join();
    std::exit(code);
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

// The toolkit on an X server of its own, armed, with a thread waiting on a
// static made after Arm; then the server stops.
[[noreturn]] void loseTheDisplayWithAThreadWaiting(const std::string &marker)
{
    endAfterAHang(std::chrono::seconds(30));
    auto display = std::make_unique<XvfbDisplay>();
    if (!display->start())
        ::_exit(98);
    static int argc = 1;
    static char name[] = "UnplannedExitTest";
    static char *argv[] = {name, nullptr};
    auto *application = new QApplication(argc, argv);
    UnplannedExit::Arm([marker] { writeDeathTestMarker(marker); });
    auto *window = new QWidget;
    window->show();
    leaveAThreadWaitingOn(madeLater());
    display.reset();
    QTimer::singleShot(10000, [] { ::_exit(97); }); // the loss went unnoticed
    application->exec();
    ::_exit(96);
}

TEST(UnplannedExitDeathTest, AnExitWhileArmedRunsTheLastWordsAndEndsWithItsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"a static made before Arm, exit on the arming thread", Made::BeforeArm, ExitOn::ArmingThread, 7},
        {"a static first made after Arm, exit on the arming thread", Made::AfterArm, ExitOn::ArmingThread, 8},
        {"a static made before Arm, exit on another thread", Made::BeforeArm, ExitOn::AnotherThread, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = freshDeathTestMarker("armed-last-words");
        EXPECT_EXIT(exitWithAThreadWaiting(c, marker), ::testing::ExitedWithCode(c.code), "");
        EXPECT_TRUE(deathTestMarkerExists(marker));
        std::remove(marker.c_str());
    }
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

TEST(UnplannedExitDeathTest, TheToolkitsExitWhenItsXServerStopsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = freshDeathTestMarker("display-last-words");
    EXPECT_EXIT(loseTheDisplayWithAThreadWaiting(marker), ::testing::ExitedWithCode(1), "X11 connection broke");
    EXPECT_TRUE(deathTestMarkerExists(marker));
    std::remove(marker.c_str());
}

} // namespace
