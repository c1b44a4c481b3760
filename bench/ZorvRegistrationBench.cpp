// Time from process start (initialize) to CONNECTED against a registrar, and the
// peak RSS of the process. Usage: zorv_registration_bench <registrar port>; run by registration.sh.

#include "zorv.h"

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <registrar port>\n", argv[0]);
        return 2;
    }
    std::string uri = std::string("alice@127.0.0.1:") + argv[1];
    std::u16string sipUri(uri.begin(), uri.end());

    auto start = std::chrono::steady_clock::now();
    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    if (initialize(&callbacks) != ZORV_SUCCESS)
        return 1;
    if (zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA", 0, nullptr, 0,
            nullptr, nullptr)
        != ZORV_SUCCESS)
        return 1;
    bool connected;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        connected = g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_state >= 0; })
            && g_state == DEVICE_CONNECTED;
    }
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "zorv: %s in %.1f ms, peak RSS %ld KiB\n", connected ? "CONNECTED" : "not connected", elapsed, usage.ru_maxrss);
    std::fflush(stdout);
    // While registered the teardown ends on a thread of its own: the process exits
    // only after it.
    disconnect();
    zorv_wait_for_teardown(5000);
    return connected ? 0 : 1;
}
