// What the leak suppressions every test program gets (tests/support/SanitizerOptions.cpp)
// leave LeakSanitizer to report: fontconfig's own loss as it loads its configuration
// stays silent from a home of any length, as the program's fonts are added too; a
// leak of ours made through fontconfig, or beside its load, stays reported. Run with
// the slow unwinder, as the built program is under a test, so that the stacks name
// fontconfig's calls.
#include "TranslationCatalogues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The compiled-in fonts; outside any namespace, as the macro declares a function.
static void initResources()
{
    Q_INIT_RESOURCE(lumadesk);
}

#if defined(__SANITIZE_ADDRESS__)

extern "C" const char *LumadeskAsanOptions()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// The lengths of data folder (XDG_DATA_HOME) tried: fontconfig loses a block at some
// of them only (98, 100, 162 and 164 characters under one test), so a test home's,
// which grows with the checkout's path and the process id, may hit one anywhere.
constexpr int kShortestHome = 50;
constexpr int kLongestHome = 180;
constexpr int kLengthStep = 5;
constexpr int kLengthsSeenLosing[] = {98, 100, 162, 164};

// Points the data folder at a folder whose path is `length` characters long, made
// under the current folder and named through /proc/self/cwd: any length from 16 up,
// however deep the checkout lies.
void UseDataHomeOfLength(int length)
{
    std::string path = "/proc/self/cwd/";
    path.append(static_cast<std::size_t>(length) - path.size(), 'd');
    mkdir(path.c_str(), 0700);
    setenv("XDG_DATA_HOME", path.c_str(), 1);
}

enum class Load {
    ConfigurationsFromHomesOfEveryLength, // fontconfig's own, as any text or font loads it
    ProgramFontsAdded, // as the program starts
    OurPatternNeverFreed, // made by fontconfig for us, then dropped: ours
    OurBlockLostBesideTheLoads, // dropped in the same call that loads the configurations
};

// The frames a report must name, kept out of line.
__attribute__((noinline)) void DropAPatternOfOurs()
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Sans:bold"));
    pattern = nullptr;
    (void)pattern;
}

__attribute__((noinline)) void DropABlockOfOurs()
{
    void *block = std::malloc(192);
    std::memset(block, 1, 192);
    block = nullptr;
    (void)block;
}

// In a process of its own, from a folder of the test home: loads and ends the
// process, whose leak check at its exit tells what it found.
[[noreturn]] void LoadAndExit(Load load)
{
    if (chdir(QDir::homePath().toLocal8Bit().constData()) != 0)
        std::exit(3);
    // Kept past the leak check at the exit, as the program keeps its configuration:
    // only what fontconfig lost on the way is unreachable.
    static auto *kept = new std::vector<FcConfig *>();
    switch (load) {
    case Load::ConfigurationsFromHomesOfEveryLength:
        for (int length = kShortestHome; length <= kLongestHome; length += kLengthStep) {
            UseDataHomeOfLength(length);
            kept->push_back(FcInitLoadConfigAndFonts());
        }
        for (int length : kLengthsSeenLosing) {
            UseDataHomeOfLength(length);
            kept->push_back(FcInitLoadConfigAndFonts());
        }
        break;
    case Load::OurBlockLostBesideTheLoads:
        for (int length : kLengthsSeenLosing) {
            UseDataHomeOfLength(length);
            kept->push_back(FcInitLoadConfigAndFonts());
        }
        DropABlockOfOurs();
        break;
    case Load::ProgramFontsAdded: {
        static int argc = 1;
        static char name[] = "LeakSuppressionsTest";
        static char *argv[] = {name, nullptr};
        UseDataHomeOfLength(98);
        static auto *application = new QGuiApplication(argc, argv);
        (void)application;
        initResources();
        TranslationCatalogues::loadFonts();
        break;
    }
    case Load::OurPatternNeverFreed:
        DropAPatternOfOurs();
        break;
    }
    std::exit(0);
}

bool LeakReported(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

} // namespace

TEST(LeakSuppressionsTest, FontconfigsOwnLossIsNotReportedFromAnyHomeAndALeakOfOursThroughItIs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        Load load;
        const char *reportedAt; // empty: nothing reported
    } kCases[] = {
        {"fontconfig's configurations, from data homes of 50 to 180 characters", Load::ConfigurationsFromHomesOfEveryLength,
            ""},
        {"the program's fonts added", Load::ProgramFontsAdded, ""},
        {"a pattern of ours made by fontconfig and never freed", Load::OurPatternNeverFreed,
            "LeakSanitizer: detected memory leaks.*FcNameParse.*DropAPatternOfOurs"},
        {"a block of ours lost beside those loads", Load::OurBlockLostBesideTheLoads,
            "LeakSanitizer: detected memory leaks.*DropABlockOfOurs"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (*c.reportedAt)
            EXPECT_EXIT(LoadAndExit(c.load), LeakReported, c.reportedAt);
        else
            EXPECT_EXIT(LoadAndExit(c.load), ::testing::ExitedWithCode(0), "");
    }
}

#endif
