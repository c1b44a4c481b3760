/*
 * Brings up the stack, registers one line and turns the callback-driven result into a blocking
 * call. onConnectionState stores each reported state under the mutex and wakes registerAt, which
 * waits on it. That state belongs to the process, not to one object. quit comes last, after
 * registerAt.
 */
#include "ZorvBenchLine.h"

#include "zorv.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_state = -1;

void onConnectionState(int state, int, int)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state = state;
    }
    g_changed.notify_all();
}

} // namespace

ZorvBenchLine::ZorvBenchLine()
    : m_start(std::chrono::steady_clock::now())
{ }

bool ZorvBenchLine::registerAt(const char *port)
{
    const std::string uri = std::string("alice@127.0.0.1:") + port;
    const std::u16string sipUri(uri.begin(), uri.end());
    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    if (initialize(&callbacks) != ZORV_SUCCESS)
        return false;
    if (zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA", 0, nullptr, 0,
            nullptr, nullptr)
        != ZORV_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(g_mutex);
    // -1 means nothing reported yet, so any state from 0 up ends the wait, even one stored before
    // it began. A timeout gives false without comparing.
    return g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_state >= 0; })
        && g_state == DEVICE_CONNECTED;
}

double ZorvBenchLine::msSinceStart() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}

void ZorvBenchLine::quit()
{
    // While registered the teardown ends on a thread of its own: the process
    // exits only after it.
    disconnect();
    zorv_wait_for_teardown(5000);
}
