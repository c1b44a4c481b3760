// The cost of the SOCKS5 relay on loopback: registration and click-to-answer of an
// INVITE through the relay beside the direct path, alternating on one stack; with
// --cpu, the process CPU time of an established call through the relay beside a
// direct one (sipp echoes the RTP). Run by socks.sh, which starts danted and sipp.
// Usage: zorv_socks_bench <network port> <socks port> [rounds]
//        zorv_socks_bench --cpu <answering port> <socks port> [seconds per call] [rounds]

#include "zorv.h"

#include <pjsua-lib/pjsua.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_changed;
// -1 in either state means no report since the last reset. Both are reset before the request whose
// answer is awaited, and g_mutex guards them.
int g_connection = -1;
int g_callState = -1;

// zorv's last log lines, shown when a step fails.
std::vector<std::string> g_log; // g_mutex

void onLog(int, const char16_t *text, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Each UTF-16 unit is narrowed to one char, so only ASCII text comes through unchanged.
    g_log.emplace_back(text, text + std::char_traits<char16_t>::length(text));
    // The 41st line pushes out the oldest, which keeps the last 40.
    if (g_log.size() > 40)
        g_log.erase(g_log.begin());
}

void dumpLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string &line : g_log)
        std::fprintf(stderr, "  %s\n", line.c_str());
}

void onConnectionState(int state, int, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connection = state;
    g_changed.notify_all();
}

void onCallState(int, int state, int, const char16_t *, const char16_t *, int, void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callState = state;
    g_changed.notify_all();
}

// The predicate runs with g_mutex held, so it may read the shared states but must not lock the
// mutex itself. On a timeout the result is the predicate's last value.
template <typename Predicate> bool waitFor(Predicate done, int ms = 10000)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::milliseconds(ms), done);
}

std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

bool registerLine(const std::string &port, const std::string &socksPort, bool relay)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The previous pass left DEVICE_DISCONNECTED here. Without the reset the wait below would
        // end at once on that old state.
        g_connection = -1;
    }
    const std::u16string uri = wide("alice@127.0.0.1:" + port);
    const std::u16string socks = wide(socksPort);
    // Both paths pass the same proxy address and port; only the relay flag differs, so the rest of
    // the registration is identical.
    if (zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", relay ? 1 : 0,
            u"127.0.0.1", static_cast<unsigned>(std::atoi(socksPort.c_str())), u"", u"")
        != ZORV_SUCCESS)
        return false;
    return waitFor([] { return g_connection != -1; }) && g_connection == DEVICE_CONNECTED;
}

bool unregisterLine()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connection = -1;
    }
    // Unlike registerLine, which stops at the first report, this waits for one particular state
    // and ignores others until the ten seconds are up.
    return unregister() == ZORV_SUCCESS && waitFor([] { return g_connection == DEVICE_DISCONNECTED; });
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: 1, 2, 3, 4 has index 2 and yields 3. No values yield 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int openDescriptors()
{
    int count = 0;
    // F_GETFD fails on a number that is not open, so each success counts one descriptor. Those
    // numbered 4096 and up are not seen.
    for (int fd = 0; fd < 4096; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// User plus system time of the whole process, the stack's threads included. 1 s and 250000 us come
// out as 1250 ms.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

int timing(const std::string &port, const std::string &socksPort, int rounds)
{
    std::vector<double> registration[2], invite[2];
    const std::u16string target = wide("sip:bob@127.0.0.1:" + port);
    for (int round = 0; round < rounds; ++round) {
        // 0 is the direct path and 1 the relay, also as index into the result arrays. Taking both
        // in every round spreads any drift of the machine over the two.
        for (int relay = 0; relay < 2; ++relay) {
            const auto started = Clock::now();
            if (!registerLine(port, socksPort, relay)) {
                std::fprintf(stderr, "registration failed (%s)\n", relay ? "relay" : "direct");
                return 1;
            }
            registration[relay].push_back(ms(Clock::now() - started));
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                // The last call ended in DISCONNECTED, which would satisfy the wait below before
                // the new call had been answered.
                g_callState = -1;
            }
            const auto clicked = Clock::now();
            const int placed = make_standard_call(target.c_str(), nullptr);
            // The refused INVITE ends the call, so DISCONNECTED marks the final answer. The time
            // runs until this thread has woken, not just until the answer arrives.
            if (placed != ZORV_SUCCESS || !waitFor([] { return g_callState == DISCONNECTED; })) {
                std::fprintf(stderr, "call failed (%s, round %d): %d, %d descriptors open\n",
                    relay ? "relay" : "direct", round, placed, openDescriptors());
                dumpLog();
                return 1;
            }
            invite[relay].push_back(ms(Clock::now() - clicked));
            if (!unregisterLine())
                return 1;
            // The stack hands a closed socket's I/O slot back only half a second
            // later (PJ_IOQUEUE_KEY_FREE_DELAY); a faster loop runs out of slots.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    }
    std::printf("registration (REGISTER, 200): direct %.2f ms, relay %.2f ms, relay adds %.2f ms (medians of %d)\n",
        median(registration[0]), median(registration[1]), median(registration[1]) - median(registration[0]), rounds);
    std::printf("click to final answer (INVITE, 486): direct %.2f ms, relay %.2f ms, relay adds %.2f ms\n",
        median(invite[0]), median(invite[1]), median(invite[1]) - median(invite[0]));
    return 0;
}

int cpu(const std::string &port, const std::string &socksPort, int seconds, int rounds)
{
    std::vector<double> perSecond[2];
    const std::u16string target = wide("sip:bob@127.0.0.1:" + port);
    for (int round = 0; round < rounds; ++round) {
        for (int relay = 0; relay < 2; ++relay) {
            if (!registerLine(port, socksPort, relay))
                return 1;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_callState = -1;
            }
            if (make_standard_call(target.c_str(), nullptr) != ZORV_SUCCESS
                || !waitFor([] { return g_callState == CONNECTED; }))
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // media settled
            const double before = cpuMs();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            // CPU milliseconds per second of wall time: 150 ms over 5 s gives 30 ms/s, or 3% of
            // one core. The stack's idle work is included on both paths.
            perSecond[relay].push_back((cpuMs() - before) / seconds);
            pjsua_call_hangup_all();
            // Lets the call finish before the line is un-registered, so its end does not fall into
            // the next pass.
            waitFor([] { return g_callState == DISCONNECTED; });
            if (!unregisterLine())
                return 1;
        }
    }
    // The ratio's divisor is held at 0.001 or more, so a direct median of 0 does not divide by
    // zero.
    std::printf(
        "CPU of an established call: direct %.2f ms/s, relay %.2f ms/s, ratio %.2f (medians of %d, %d s each)\n",
        median(perSecond[0]), median(perSecond[1]), median(perSecond[1]) / std::max(median(perSecond[0]), 0.001),
        rounds, seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool cpuMode = argc > 1 && std::string(argv[1]) == "--cpu";
    // Index of the first port. With --cpu the ports are argv[2] and argv[3], so argc must be at
    // least 4; without it, at least 3.
    const int first = cpuMode ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--cpu] <sip port> <socks port> [seconds] [rounds]\n", argv[0]);
        return 2;
    }
    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    callbacks.on_call_state = &onCallState;
    callbacks.log = &onLog;
    // The null device needs the running stack, hence the order. It clocks the media without sound
    // hardware, so no real device's cost enters the figures.
    if (initialize(&callbacks) != ZORV_SUCCESS || pjsua_set_null_snd_dev() != PJ_SUCCESS)
        return 1;
    if (const char *log = std::getenv("ZORV_SOCKS_BENCH_STACK_LOG")) {
        const std::string path(log);
        zorv_set_log_file(std::u16string(path.begin(), path.end()).c_str(), 4);
    }
    int result;
    // After the ports, --cpu takes seconds per call and rounds (5 and 3 by default), while timing
    // takes only rounds (20).
    if (cpuMode)
        result = cpu(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5, argc > 5 ? std::atoi(argv[5]) : 3);
    else
        result = timing(argv[1], argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    // Failed runs come through here too, so the line is torn down either way. Flushing first puts
    // the results out before the teardown, which may take up to five seconds.
    std::fflush(stdout);
    disconnect();
    zorv_wait_for_teardown(5000);
    return result;
}
