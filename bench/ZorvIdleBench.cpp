// One registered line at rest, then its quit. Prints "registered in N ms" once the
// registrar has answered, stays idle until a line arrives on its input, then quits
// (un-REGISTER and teardown) and prints "quit in N ms". Usage:
// zorv_idle_bench <registrar port>; run by idle.sh, which measures the rest.

#include "zorv.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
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

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <registrar port>\n", argv[0]);
        return 2;
    }
    const std::string uri = std::string("alice@127.0.0.1:") + argv[1];
    const std::u16string sipUri(uri.begin(), uri.end());

    const auto start = std::chrono::steady_clock::now();
    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    if (initialize(&callbacks) != ZORV_SUCCESS)
        return 1;
    if (zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA", 0, nullptr, 0,
            nullptr, nullptr)
        != ZORV_SUCCESS)
        return 1;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_state >= 0; })
            || g_state != DEVICE_CONNECTED)
            return 1;
    }
    std::printf("registered in %.1f ms\n", msSince(start));
    std::fflush(stdout);

    std::string line;
    std::getline(std::cin, line);
    const auto quit = std::chrono::steady_clock::now();
    disconnect();
    zorv_wait_for_teardown(5000);
    std::printf("quit in %.1f ms\n", msSince(quit));
    return 0;
}
