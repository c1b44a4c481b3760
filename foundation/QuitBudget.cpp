#include "QuitBudget.h"

#include "LogTag.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Trivially destructible: still usable while the process's statics go.
std::atomic<int64_t> g_deadline {0}; // steady-clock nanoseconds; 0 before a quit
std::atomic<int> g_graceMs {-1}; // -1 until the program asks for the end of the process
std::atomic<bool> g_watching {false};
std::atomic<void (*)()> g_lastStep {nullptr};

int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void endProcessAtDeadline(int64_t deadline, int graceMs)
{
    // Made before the wait: the statics may be going when it ends.
    const LogTag tag(u"QuitBudget");
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(deadline)));
    std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
    tag.warning(u"QuitBudget", u"The quit overran its time: the process ends now");
    if (void (*step)() = g_lastStep.load())
        step();
    ::_exit(0);
}

// Once both the budget and the grace are known.
void watchIfArmed()
{
    const int64_t deadline = g_deadline.load();
    const int graceMs = g_graceMs.load();
    if (deadline == 0 || graceMs < 0 || g_watching.exchange(true))
        return;
    try {
        std::thread(&endProcessAtDeadline, deadline, graceMs).detach();
    } catch (const std::system_error &) {
        g_watching = false; // no thread: the waits' own bounds must do
    }
}

} // namespace

void QuitBudget::Start(int ms)
{
    int64_t expected = 0;
    const int64_t deadline = now() + int64_t(std::max(ms, 0)) * 1000000;
    if (g_deadline.compare_exchange_strong(expected, deadline))
        watchIfArmed();
}

bool QuitBudget::IsRunning()
{
    return g_deadline.load() != 0;
}

int QuitBudget::RemainingMs()
{
    const int64_t deadline = g_deadline.load();
    if (deadline == 0)
        return -1;
    const int64_t left = (deadline - now()) / 1000000;
    return int(std::max<int64_t>(left, 0));
}

int QuitBudget::Bound(int ms)
{
    const int left = RemainingMs();
    return left < 0 ? ms : std::min(ms, left);
}

void QuitBudget::SetLastStep(void (*step)())
{
    g_lastStep = step;
}

void QuitBudget::EndProcessAfterOverrun(int graceMs)
{
    g_graceMs = std::max(graceMs, 0);
    watchIfArmed();
}
