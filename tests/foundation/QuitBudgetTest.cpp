#include "QuitBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Ended
{
    bool exited = false;
    int code = -1;
    long long afterMs = 0;
};

// Runs body in a child process (the budget is process-wide and never ends)
// and waits for the child, killing it after limitMs.
template <typename Body> Ended runInChild(Body body, int limitMs)
{
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(99);
    }
    Ended ended;
    if (child < 0)
        return ended;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        if (done == child) {
            ended.exited = WIFEXITED(status);
            ended.code = ended.exited ? WEXITSTATUS(status) : -1;
            ended.afterMs = elapsed;
            return ended;
        }
        if (elapsed > limitMs) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ended.afterMs = elapsed;
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// Every wait after a quit takes what is left of the one budget: a later quit
// does not start another, and once it is spent the waits get nothing.
TEST(QuitBudgetTest, WaitsAfterAQuitShareWhatIsLeftOfOneBudget)
{
    const Ended ended = runInChild(
        [] {
            const bool before
                = !QuitBudget::IsRunning() && QuitBudget::RemainingMs() == -1 && QuitBudget::Bound(5000) == 5000;
            QuitBudget::Start(400);
            QuitBudget::Start(60000);
            const bool shared = QuitBudget::IsRunning() && QuitBudget::Bound(5000) <= 400
                && QuitBudget::Bound(5000) > 200 && QuitBudget::Bound(10) == 10;
            std::this_thread::sleep_for(std::chrono::milliseconds(450));
            const bool spent = QuitBudget::RemainingMs() == 0 && QuitBudget::Bound(5000) == 0;
            _exit((before ? 0 : 1) | (shared ? 0 : 2) | (spent ? 0 : 4));
        },
        10000);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.code, 0) << "1: before the quit, 2: the shared budget, 4: the spent budget";
}

// In the program a quit ends the process shortly after its budget, whatever
// still holds it; without that request (a test program) the budget only bounds
// the waits and the process ends its own way.
TEST(QuitBudgetTest, AnOverrunningQuitEndsTheProgramAfterTheGrace)
{
    struct Case
    {
        const char *name;
        bool armed;
        bool armedAfterTheQuit;
    } cases[] = {
        {"armed at the start", true, false},
        {"armed after the quit began", true, true},
        {"a test program", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Ended ended = runInChild(
            [&c] {
                if (c.armed && !c.armedAfterTheQuit)
                    QuitBudget::EndProcessAfterOverrun(200);
                QuitBudget::Start(300);
                if (c.armedAfterTheQuit)
                    QuitBudget::EndProcessAfterOverrun(200);
                // A wait that knows no limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(c.armed ? 20000 : 1500));
                _exit(7);
            },
            20000);
        ASSERT_TRUE(ended.exited);
        if (c.armed) {
            EXPECT_EQ(ended.code, 0);
            EXPECT_GE(ended.afterMs, 500);
            EXPECT_LT(ended.afterMs, 5000) << "ended by its own wait, not by the budget";
        } else {
            EXPECT_EQ(ended.code, 7);
        }
    }
}

namespace {

int g_stepPipe = -1;

void writeStepMark()
{
    const char mark = 's';
    (void)!write(g_stepPipe, &mark, 1);
}

} // namespace

// What the quit would have done last (the reset of credentials the user chose
// to forget) is done by the overrun's end too, before the process ends.
TEST(QuitBudgetTest, AnOverrunRunsTheLastStepBeforeTheEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_stepPipe = fds[1];
    const Ended ended = runInChild(
        [] {
            QuitBudget::EndProcessAfterOverrun(50);
            QuitBudget::SetLastStep(&writeStepMark);
            QuitBudget::Start(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(20000));
            _exit(7);
        },
        20000);
    close(fds[1]);
    char mark = 0;
    const ssize_t got = read(fds[0], &mark, 1);
    close(fds[0]);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(mark, 's');
}
