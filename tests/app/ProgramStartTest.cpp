#include "ProgramStart.h"

#include <gtest/gtest.h>

// The splash stays 1500 ms after it appeared when the start was quicker than a
// second, and closes at once otherwise.
TEST(ProgramStartTest, TheSplashStaysLongerOnlyAfterAQuickStart)
{
    struct Case
    {
        int elapsedMs;
        int delayMs;
    };
    const Case cases[] = {{0, 1500}, {400, 1100}, {999, 501}, {1000, 0}, {1200, 0}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.elapsedMs);
        EXPECT_EQ(ProgramStart::splashDelayAfter(test.elapsedMs), test.delayMs);
    }
}
