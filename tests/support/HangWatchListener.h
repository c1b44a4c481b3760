#pragma once

#include "HangWatch.h"

#include <gtest/gtest.h>

#include <memory>

// Watches every test of the program: one still running shortly before the test
// runner's own limit has every thread's stack written to stderr, so that a hang
// seen once on a busy machine shows where it stood instead of only a time-out.
class HangWatchListener : public ::testing::EmptyTestEventListener
{
public:
    // A little under the runner's limit on one test (TIMEOUT in the test registration).
    static constexpr std::chrono::seconds Limit{100};

    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;

private:
    std::unique_ptr<HangWatch> m_watch;
};
