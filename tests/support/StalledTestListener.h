#pragma once

#include <gtest/gtest.h>

// Watches every test of the program: one still running shortly before the test
// runner's own limit has every thread's stack and the end of the program's logs
// written to stderr, so that a hang seen once on a busy machine shows where it
// stood instead of only a time-out.
//
// The watch is an alarm signal, not a thread: tests fork children that go on
// running this program's code, and a thread that happened to hold a lock of the
// allocator at the fork would leave that lock taken in the child for good.
class StalledTestListener : public ::testing::EmptyTestEventListener
{
public:
    // The runner's limit on one test (TIMEOUT in the test registration).
    static constexpr unsigned RunnerLimitSeconds = LUMADESK_TEST_TIMEOUT_SECONDS;
    // gdb's own bound: it needed up to 35 s to attach and walk the threads on a
    // machine loaded far beyond its cores; past it gdb is asked to detach and quit.
    static constexpr unsigned GdbSeconds = 45;
    // The whole report, gdb and the log tails; past it the report's processes
    // are ended and the tails printed on their own, within TailsSeconds.
    static constexpr unsigned ReportSeconds = GdbSeconds + 8;
    static constexpr unsigned TailsSeconds = 5;
    // When the report starts: early enough to end before the runner's limit.
    static constexpr unsigned LimitSeconds = RunnerLimitSeconds - ReportSeconds - TailsSeconds - 5;
    static_assert(RunnerLimitSeconds > ReportSeconds + TailsSeconds + 5 + 60, "tests need a minute at least");

    StalledTestListener();

    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;
};
