#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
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
