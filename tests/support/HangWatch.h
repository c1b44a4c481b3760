#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Watches a test that must end well within the test runner's time limit: if it is
// still running after the given time, every thread's stack is written to stderr
// (through gdb, when it is installed and may attach), so that a run the runner stops
// shows where it stood. Ends its thread when it goes out of scope.
class HangWatch
{
public:
    HangWatch(std::chrono::seconds limit, std::string what);
    ~HangWatch();
    HangWatch(const HangWatch &) = delete;
    HangWatch &operator=(const HangWatch &) = delete;

    // Every thread's stack of this process on stderr; false when gdb could not be run.
    static bool printThreadStacks();
    // Runs work on a thread of its own and waits for it at most limit. When it has
    // not returned by then the test fails, every thread's stack is written and the
    // program ends at once: nothing can be torn down under a deadlock.
    static void finishWithin(std::chrono::seconds limit, const std::string &what, std::function<void()> work);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};
