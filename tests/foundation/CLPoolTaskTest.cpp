#include "CLPoolTask.h"
#include "RaceProbe.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Calls `onFree` where it is freed: shows the thread that freed a capture, and when.
struct FreeWatch
{
    explicit FreeWatch(std::function<void()> onFree)
        : onFree(std::move(onFree))
    { }
    ~FreeWatch() { onFree(); }
    std::function<void()> onFree;
};

} // namespace

TEST(CLPoolTaskTest, RunsWorkOnAPoolThreadThenDoneOnTheContextsThreadAfterTheWorksCapturesAreFreed)
{
    RaceProbeApplication();
    QObject context;
    QThread *worked = nullptr;
    QThread *freed = nullptr;
    QThread *done = nullptr;
    bool freedBeforeDone = false;
    auto capture = std::make_shared<FreeWatch>([&freed] { freed = QThread::currentThread(); });
    ASSERT_TRUE(
        CLPoolTask::Start([&worked, capture = std::move(capture)] { worked = QThread::currentThread(); }, &context,
            [&] {
                done = QThread::currentThread();
                freedBeforeDone = freed != nullptr;
            }));
    ASSERT_TRUE(RaceProbeDeliverUntil([&] { return done != nullptr; }));
    EXPECT_NE(worked, nullptr);
    EXPECT_NE(worked, QThread::currentThread());
    EXPECT_EQ(freed, worked) << "the work's captures are freed on its pool thread";
    EXPECT_TRUE(freedBeforeDone);
    EXPECT_EQ(done, QThread::currentThread());
}

TEST(CLPoolTaskTest, DropsDoneWhenItsContextGoesFirstAndFreesItOnTheContextsThread)
{
    RaceProbeApplication();
    auto context = std::make_unique<QObject>();
    QThread *freed = nullptr;
    bool ran = false;
    auto capture = std::make_shared<FreeWatch>([&freed] { freed = QThread::currentThread(); });
    ASSERT_TRUE(CLPoolTask::Start([] {}, context.get(), [&ran, capture = std::move(capture)] { ran = true; }));
    context.reset();
    ASSERT_TRUE(RaceProbeDeliverUntil([&] { return freed != nullptr; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(freed, QThread::currentThread());
}

TEST(CLPoolTaskTest, RefusesWhatItCannotRunOrDeliver)
{
    RaceProbeApplication();
    QObject context;
    QThread other;
    QObject elsewhere;
    elsewhere.moveToThread(&other);
    const std::function<void()> nothing;
    const auto work = [] {};
    EXPECT_FALSE(CLPoolTask::Start(nothing));
    EXPECT_FALSE(CLPoolTask::Start(nothing, &context, work));
    EXPECT_FALSE(CLPoolTask::Start(work, nullptr, work));
    EXPECT_FALSE(CLPoolTask::Start(work, &context, nothing));
    EXPECT_FALSE(CLPoolTask::Start(work, &elsewhere, work)) << "done would run on a thread the caller does not own";
}

#if defined(__SANITIZE_THREAD__)

namespace {

// The frames a report must name, kept out of line.
__attribute__((noinline)) void ReadInWork(const int *value, int *seen)
{
    *seen = *value;
}

__attribute__((noinline)) void WriteWhenFreed(int *value)
{
    *value = 2;
}

struct WritesWhenFreed
{
    explicit WritesWhenFreed(int *value)
        : value(value)
    { }
    ~WritesWhenFreed() { WriteWhenFreed(value); }
    int *value;
};

enum class Plant {
    WrittenBeforeTheStart, // the work reads it
    WrittenAfterTheStart, // the work reads it
    FreedCaptureWritesAfterTheStart, // so does the start's thread
    DoneReadsTheWorksWrites, // and the freed capture's
};

// In a process of its own: hands work to the pool and waits, delivering, for
// its done call; the starting thread writes around the start as planted. Ends
// the process; ThreadSanitizer's exit status tells whether it reported a race.
[[noreturn]] void StartAndExit(Plant plant)
{
    RaceProbeApplication();
    QObject context;
    auto value = std::make_unique<int>(0);
    auto seen = std::make_unique<int>(-1);
    bool done = false;
    const auto reachDone = [&done] { done = true; };
    switch (plant) {
    case Plant::WrittenBeforeTheStart:
        *value = 1;
        CLPoolTask::Start([&] { ReadInWork(value.get(), seen.get()); }, &context, reachDone);
        break;
    case Plant::WrittenAfterTheStart:
        CLPoolTask::Start([&] { ReadInWork(value.get(), seen.get()); }, &context, reachDone);
        *value = 1;
        break;
    case Plant::FreedCaptureWritesAfterTheStart: {
        auto capture = std::make_shared<WritesWhenFreed>(value.get());
        CLPoolTask::Start([capture = std::move(capture)] {}, &context, reachDone);
        *value = 1;
        break;
    }
    case Plant::DoneReadsTheWorksWrites: {
        auto capture = std::make_shared<WritesWhenFreed>(value.get());
        CLPoolTask::Start([&, capture = std::move(capture)] { *seen = 1; }, &context,
            [&] {
                *seen += *value;
                done = true;
            });
        break;
    }
    }
    std::exit(RaceProbeDeliverUntil([&] { return done; }) ? 0 : 3);
}

} // namespace

// With this program's suppressions (those of every test program) in force: the
// work, the freeing of its captures and the done call are ordered after what the
// starting thread wrote before the start, and done after the work; what the
// starting thread writes after the start races with the work and its captures,
// and the checker reports it at this file's lines.
TEST(CLPoolTaskTest, ARaceOfTheWorkOrItsCapturesIsReportedAndTheHandOversAreNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        Plant plant;
        const char *reportedAt; // nullptr: no report
    } kCases[] = {
        {"written before the start, read by the work", Plant::WrittenBeforeTheStart, nullptr},
        {"written after the start, read by the work", Plant::WrittenAfterTheStart, "ReadInWork"},
        {"written after the start and by a capture freed on the pool", Plant::FreedCaptureWritesAfterTheStart,
            "WriteWhenFreed"},
        {"written by the work and a freed capture, read by done", Plant::DoneReadsTheWorksWrites, nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RaceProbeExpect([&] { StartAndExit(c.plant); },
            c.reportedAt ? std::string(kRaceProbeDataRace) + ".*" + c.reportedAt + ".*CLPoolTaskTest.cpp"
                         : std::string());
    }
}

#endif
