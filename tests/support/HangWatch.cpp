/*
 * Guards tests against hanging: a helper thread sleeps on a condition variable until its owner is
 * destroyed or the limit passes, and on a timeout has gdb attach to this very process. The
 * destructor sets the flag under the lock, wakes the thread and joins it. finishWithin turns this
 * round: the work runs on another thread, and the program ends if that is late.
 */
#include "HangWatch.h"

#include "SpawnWithLog.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

HangWatch::HangWatch(std::chrono::seconds limit, std::string what)
{
    m_thread = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock<std::mutex> locker(m_lock);
        // The predicate covers a destructor that ran before this wait began. On a timeout the lock
        // stays held while the stacks are written, so a destructor arriving then waits for the
        // report.
        if (m_changed.wait_for(locker, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "%s: still running after %lld s; the threads:\n", what.c_str(),
            static_cast<long long>(limit.count()));
        if (!printThreadStacks())
            std::fprintf(stderr, "(gdb could not be run)\n");
    });
}

HangWatch::~HangWatch()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_done = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

bool HangWatch::printThreadStacks()
{
    // Where the kernel restricts tracing to ancestors, this process lets its child in.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::string path = (std::filesystem::temp_directory_path() / "hangwatch-XXXXXX").string();
    const int file = mkstemp(path.data());
    if (file < 0)
        return false;
    close(file);
    const pid_t gdb
        = spawnWithLog({"gdb", "-p", std::to_string(getpid()), "-batch", "-nx", "-ex", "thread apply all bt"}, path);
    bool ran = false;
    if (gdb > 0) {
        // Bounded: a gdb that cannot finish must not outlast the test runner's limit.
        int status = 0;
        // 300 polls of 100 ms give gdb about 30 s.
        for (int i = 0; i < 300 && waitpid(gdb, &status, WNOHANG) == 0; ++i)
            usleep(100 * 1000);
        // If the loop reaped gdb already, this returns -1, not 0, so the kill is skipped and the
        // status stands.
        if (waitpid(gdb, &status, WNOHANG) == 0) {
            kill(gdb, SIGKILL);
            waitpid(gdb, &status, 0);
        }
        ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const std::string text = readTextFile(path);
    std::fwrite(text.data(), 1, text.size(), stderr);
    unlink(path.c_str());
    return ran && !text.empty();
}

void HangWatch::finishWithin(std::chrono::seconds limit, const std::string &what, std::function<void()> work)
{
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return;
    }
    ADD_FAILURE() << what << ": still running after " << limit.count() << " s";
    printThreadStacks();
    // _Exit may leave stdio buffers unwritten. A normal return would block in the future's
    // destructor until the work ended.
    std::fflush(nullptr);
    std::_Exit(1);
}
