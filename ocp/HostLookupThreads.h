#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace ocp {

// The threads that look the call server's host up. They run detached from the
// session that asked (its thread may be the GUI's, which must not wait for a name
// server), so the program's end stops and waits for those still running: a lookup
// logs through statics of other libraries, which the end destroys.
class HostLookupThreads
{
public:
    // Runs lookup on a thread of its own. stop is what the lookup looks at to end
    // early: its session sets it when it no longer waits, the program's end sets it
    // too. False when no thread could be made: the lookup did not run. Any thread.
    static bool Run(const std::shared_ptr<std::atomic<bool>> &stop, std::function<void()> lookup);
    // Threads started and not yet ended. Any thread.
    static int Running();
    // Sets the stop flag of every running thread and waits at most limit for them
    // to end; true when none is left. The program's end calls it with kEndWait.
    // On a lookup's own thread (an exit there) it waits for the others only.
    static bool StopAndWait(std::chrono::milliseconds limit);

    // A stopped lookup ends within a fraction of a second; a loaded machine may
    // take longer, but the end is not held up for good.
    static constexpr std::chrono::milliseconds kEndWait {3000};
};

} // namespace ocp
