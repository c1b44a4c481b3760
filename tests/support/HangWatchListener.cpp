#include "HangWatchListener.h"

#include <string>

void HangWatchListener::OnTestStart(const ::testing::TestInfo &test)
{
    m_watch.reset(new HangWatch(Limit, std::string(test.test_suite_name()) + "." + test.name()));
}

void HangWatchListener::OnTestEnd(const ::testing::TestInfo &)
{
    m_watch.reset();
}

namespace {

// Joined at load, before any test runs; the runner owns it from then on.
const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchListener);
    return true;
}();

} // namespace
