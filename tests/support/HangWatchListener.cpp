#include "HangWatchListener.h"

#include "SpawnWithLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr size_t kLogTailBytes = 12000;

// The end of every log the program wrote into its private data folder: a sign-in
// that stands still shows in the program's log where it stood.
void printLogTails()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    if (!data)
        return;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(data, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error) || entry->path().extension() != ".log")
            continue;
        const std::string text = readTextFile(entry->path().string());
        const size_t from = text.size() > kLogTailBytes ? text.size() - kLogTailBytes : 0;
        std::fprintf(stderr, "The end of %s:\n%s\n", entry->path().c_str(), text.c_str() + from);
    }
}

} // namespace

void HangWatchListener::OnTestStart(const ::testing::TestInfo &test)
{
    m_watch.reset(new HangWatch(Limit, std::string(test.test_suite_name()) + "." + test.name(), printLogTails));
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
