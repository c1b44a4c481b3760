#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>

// For tests that show what ThreadSanitizer reports and what it leaves alone,
// with the suppressions of every test program in force: each probe runs in a
// process of its own (a death test, style "threadsafe") and ends it, and the
// checker's exit status tells whether it reported.

// What the checker prints first for a data race.
constexpr char kRaceProbeDataRace[] = "WARNING: ThreadSanitizer: data race";

// The exit status of a process in which the checker reported (its default exitcode).
inline bool RaceProbeReported(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 66;
}

// The program's application object, made at first use.
inline QCoreApplication &RaceProbeApplication()
{
    static int argc = 1;
    static char name[] = "RaceProbe";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Delivers what was posted to this thread, bounded, until `done` holds.
// Without a wait for a wake-up: the thread then takes each event without the
// read of its wake-up descriptor that race checkers see as a hand-over.
inline bool RaceProbeDeliverUntil(const std::function<bool()> &done, int waitMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < waitMs) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    return done();
}

// Holds a thread of a probe until another has made its access: what orders the
// two threads for the checker from then on (the gate's own lock, the held thread's
// end) comes after both accesses, and the held thread, idle, keeps its own last
// accesses in the checker's history, which a thread that ends or goes on working
// loses. Bounded: a gate never opened lets its thread go after `waitMs`.
class RaceProbeGate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen(int waitMs = 10000)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::milliseconds(waitMs), [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false; // guarded by m_lock
};

// Runs `probe`, which ends its process, in a process of its own (a death test):
// when `reportedAt` is empty, the checker must have reported nothing; otherwise
// a data race whose report matches that pattern.
inline void RaceProbeExpect(const std::function<void()> &probe, const std::string &reportedAt)
{
    if (reportedAt.empty())
        EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "");
    else
        EXPECT_EXIT(probe(), RaceProbeReported, reportedAt);
}
