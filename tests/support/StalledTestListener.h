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
    // Under the runner's limit on one test (TIMEOUT in the test registration),
    // with time left for the report.
    static constexpr unsigned LimitSeconds = 90;

    StalledTestListener();

    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;
};
