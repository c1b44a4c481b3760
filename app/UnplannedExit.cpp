#include "UnplannedExit.h"

#include "LogTag.h"

#include <atomic>
#include <cstdlib>

#include <stdlib.h>
#include <unistd.h>

namespace {

const LogTag kTag(u"UnplannedExit");

std::atomic<bool> g_armed {false};
std::atomic<bool> g_hooked {false};
// Never destroyed: the exit that reads it destroys the statics.
std::function<void()> *g_lastWords = new std::function<void()>;

void endAtOnce(int status, void *)
{
    if (!g_armed.exchange(false))
        return;
    kTag.warning(u"UnplannedExit",
        CLString::format(u"The process is ending without a quit (exit code %d): the sign-out is skipped", status));
    if (*g_lastWords)
        (*g_lastWords)();
    ::_exit(status);
}

// exit() destroys the calling thread's own objects before any static and before
// any exit handler runs; only then are the handlers called, newest first. Hooked
// from here, the end comes before every static, whenever it was made.
struct FirstAtExit
{
    ~FirstAtExit()
    {
        if (g_armed && ::on_exit(&endAtOnce, nullptr) != 0)
            kTag.warning(u"UnplannedExit", u"Could not hook the process's exit: the statics go first");
    }
};

} // namespace

void UnplannedExit::Arm(std::function<void()> lastWords)
{
    *g_lastWords = std::move(lastWords);
    static thread_local FirstAtExit first;
    (void)first;
    // For an exit on another thread: hooked after the statics made so far, so that it runs before they go.
    if (!g_hooked.exchange(true) && ::on_exit(&endAtOnce, nullptr) != 0)
        kTag.warning(u"UnplannedExit::Arm", u"Could not hook the process's exit");
    g_armed = true;
}

void UnplannedExit::Disarm()
{
    g_armed = false;
}
