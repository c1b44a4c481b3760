// Time from placing a call to its INVITE being handed to the socket: the GUI's
// CallsOperations::MakeCall on the SIP call back-end, zorv's make_standard_call beneath
// it and the stack's own pjsua_call_make_call, alternating on the same stack in one run.
// Usage: zorv_call_bench <network port> [calls]; run by calls.sh (sipp registers the
// line and answers every INVITE with 486).
//
// With --cpu: the process CPU time of one established call on the fake sound devices,
// a zorv call and a pjsua call in turn, each held for a fixed time while sipp echoes
// its RTP. Usage: zorv_call_bench --cpu <network port> [seconds per call] [rounds].
// The zorv call is also measured with call reports on (its media traced), with the
// memory its trace holds at the end; and the trace of a 10-minute call is built by
// feeding its records (50 packets a second each way, an RTCP report every 5 s)
// through the trace, as the media would.

#include "CallsOperations.h"
#include "FakeAudioDevices.h"
#include "InviteStamp.h"
#include "ZorvCallsService.h"
#include "call_trace.h"
#include "zorv.h"
#include "zorv_audio.h"

#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_changed;
int g_connection = -1;

void onConnectionState(int state, int, int)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connection = state;
    }
    g_changed.notify_all();
}

void onCallState(int, int, int, const char16_t *, const char16_t *, int, void *) { }

bool waitForNoCalls()
{
    for (int i = 0; i < 500; ++i) {
        if (pjsua_call_get_count() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Milliseconds from start to the INVITE stamp, or -1.
double timeOne(const std::function<bool()> &place)
{
    invitestamp::sentAt() = 0;
    long long start = invitestamp::nowNs();
    if (!place()) {
        std::fprintf(stderr, "not placed\n");
        return -1;
    }
    for (int i = 0; i < 1000 && invitestamp::sentAt() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    long long sent = invitestamp::sentAt();
    if (!waitForNoCalls())
        std::fprintf(stderr, "call still up\n");
    // A closed media socket's slot in the stack's I/O queue is free again only after
    // a delay (500 ms); calls in a quicker row would run out of slots.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return sent ? (sent - start) / 1e6 : -1;
}

void report(const char *name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("%-26s n=%zu median %.3f ms  mean %.3f ms  p90 %.3f ms\n", name, times.size(), times[times.size() / 2],
        sum / times.size(), times[times.size() * 9 / 10]);
}

// ---- CPU of an established call ----

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool waitForEstablished(pjsua_call_id call)
{
    for (int i = 0; i < 500; ++i) {
        pjsua_call_info info;
        if (pjsua_call_get_info(call, &info) == PJ_SUCCESS && info.state == PJSIP_INV_STATE_CONFIRMED
            && info.media_status == PJSUA_CALL_MEDIA_ACTIVE)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const char kSpeaker[] = "bench speaker";
const char kMicrophone[] = "bench microphone";

struct Window
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double toneShare = 0; // of the echoed microphone tone at the speaker, first second
    double percent() const { return wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0; }
};

// The process CPU time over `seconds`, once the call (if any) had a moment to settle.
Window measure(FakeAudioDevices &devices, double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    devices.clearRecordings();
    Window w;
    const double cpuStart = processCpuSeconds();
    const auto wallStart = Clock::now();
    // The first second shows the audio going round; after that the echo canceller
    // learns that sipp's echo is one and silences the loop, while it still runs.
    const double proof = std::min(1.0, seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(proof));
    w.toneShare = devices.toneShare(kSpeaker, FakeAudioDevices::kCaptureToneHz);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - proof));
    w.cpuSeconds = processCpuSeconds() - cpuStart;
    w.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    return w;
}

// Places a call with `place` (its id, or PJSUA_INVALID_ID), measures it and hangs up.
bool measureCall(FakeAudioDevices &devices, double seconds, const std::function<pjsua_call_id()> &place,
    std::vector<Window> &windows, const std::function<void(pjsua_call_id)> &beforeHangUp = nullptr)
{
    const pjsua_call_id call = place();
    if (call == PJSUA_INVALID_ID || !waitForEstablished(call)) {
        std::fprintf(stderr, "call not established\n");
        pjsua_call_hangup_all();
        waitForNoCalls();
        return false;
    }
    windows.push_back(measure(devices, seconds));
    if (beforeHangUp)
        beforeHangUp(call);
    pjsua_call_hangup(call, 0, nullptr, nullptr);
    if (!waitForNoCalls())
        std::fprintf(stderr, "call still up\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // media sockets free again
    return true;
}

void reportCpu(const char *name, const std::vector<Window> &windows, double idlePercent)
{
    double cpu = 0, wall = 0;
    std::string shares;
    for (const Window &w : windows) {
        cpu += w.cpuSeconds;
        wall += w.wallSeconds;
        char share[16];
        std::snprintf(share, sizeof share, " %.2f", w.toneShare);
        shares += share;
    }
    std::printf("%-22s n=%zu  CPU %.2f%% of one core (%.2f%% above idle)  echoed-tone share per call:%s\n", name,
        windows.size(), 100.0 * cpu / wall, 100.0 * cpu / wall - idlePercent, shares.c_str());
}

double totalPercent(const std::vector<Window> &windows)
{
    double cpu = 0, wall = 0;
    for (const Window &w : windows) {
        cpu += w.cpuSeconds;
        wall += w.wallSeconds;
    }
    return wall > 0 ? 100.0 * cpu / wall : 0;
}

// The memory a trace holds after the records of a call of `seconds`, fed as its media
// would feed them.
size_t simulatedTraceBytes(double seconds)
{
    call_trace_ctx *ctx = call_trace_ctx_create();
    if (!ctx)
        return 0;
    const unsigned packets = static_cast<unsigned>(seconds * 50);
    for (unsigned i = 0; i < packets; ++i) {
        call_trace_rtp sent {};
        sent.dir = CALL_TRACE_DIR_ENC;
        sent.rtp_seq = i & 0xffff;
        call_trace_add_rtp(ctx, sent);
        call_trace_rtp received = sent;
        received.dir = CALL_TRACE_DIR_DEC;
        call_trace_add_rtp(ctx, received);
        if (i % 250 == 249) {
            call_trace_rtcp report {};
            call_trace_add_rtcp(ctx, report);
        }
    }
    const size_t bytes = call_trace_ctx_bytes(ctx);
    call_trace_ctx_destroy(ctx);
    return bytes;
}

void reportTraceMemory(const std::vector<size_t> &measured, double seconds)
{
    const size_t full = sizeof(call_trace_ctx) + CALL_TRACE_RTP_CAPACITY * sizeof(call_trace_rtp)
        + CALL_TRACE_RTCP_CAPACITY * sizeof(call_trace_rtcp) + CALL_TRACE_PROC_CAPACITY * sizeof(call_trace_proc)
        + CALL_TRACE_IFACES_CAPACITY * sizeof(call_trace_ifaces);
    for (size_t bytes : measured)
        std::printf("trace memory, traced call of %.0f s: %zu bytes (%.1f%% of the full rings)\n", seconds, bytes,
            100.0 * bytes / full);
    const double spans[] = {10, 600, 1200};
    for (double span : spans) {
        const size_t bytes = simulatedTraceBytes(span);
        std::printf("trace memory, %4.0f s of records fed: %zu bytes (%.1f%% of the full rings)\n", span, bytes,
            100.0 * bytes / full);
    }
    std::printf("full rings allocated up front: %zu bytes\n", full);
}

// The devices outlive the stack: a stream still open at the end needs its factory.
int runCpu(FakeAudioDevices &devices, const std::string &port, double seconds, int rounds)
{
    if (!devices.install()) {
        std::fprintf(stderr, "fake sound devices refused\n");
        return 1;
    }
    // No silence detection: every frame goes out, so both calls do the same work.
    set_vad(false);
    const std::u16string speaker(kSpeaker, kSpeaker + sizeof kSpeaker - 1);
    const std::u16string microphone(kMicrophone, kMicrophone + sizeof kMicrophone - 1);
    if (zorv_set_speaker_and_micro_devices(speaker.c_str(), microphone.c_str()) != ZORV_SUCCESS) {
        std::fprintf(stderr, "fake sound devices not chosen\n");
        return 1;
    }
    const std::string target = "sip:bob@127.0.0.1:" + port;
    const std::u16string wideTarget(target.begin(), target.end());
    auto placeZorv = [&]() -> pjsua_call_id {
        if (make_standard_call(wideTarget.c_str(), nullptr) != ZORV_SUCCESS)
            return PJSUA_INVALID_ID;
        // The call takes the first free line, which is the only one in use.
        pjsua_call_id ids[4];
        unsigned count = 4;
        for (int i = 0; i < 200; ++i) {
            count = 4;
            if (pjsua_enum_calls(ids, &count) == PJ_SUCCESS && count == 1)
                return ids[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return PJSUA_INVALID_ID;
    };
    auto placePjsua = [&]() -> pjsua_call_id {
        pj_str_t uri = pj_str(const_cast<char *>(target.c_str()));
        pjsua_call_id id = PJSUA_INVALID_ID;
        if (pjsua_call_make_call(pjsua_acc_get_default(), &uri, nullptr, nullptr, nullptr, &id) != PJ_SUCCESS)
            return PJSUA_INVALID_ID;
        return id;
    };

    std::vector<Window> idle, zorvCalls, pjsuaCalls, tracedCalls;
    std::vector<size_t> traceBytes;
    auto placeTraced = [&]() -> pjsua_call_id {
        enable_call_report(1);
        return placeZorv();
    };
    auto readTrace = [&](pjsua_call_id call) {
        call_trace_slot_with(call, [&](call_trace_ctx *ctx) { traceBytes.push_back(call_trace_ctx_bytes(ctx)); });
        enable_call_report(0);
    };
    for (int round = 0; round < rounds; ++round) {
        idle.push_back(measure(devices, seconds));
        if (!measureCall(devices, seconds, placeZorv, zorvCalls)
            || !measureCall(devices, seconds, placeTraced, tracedCalls, readTrace)
            || !measureCall(devices, seconds, placePjsua, pjsuaCalls))
            return 1;
    }
    const double idlePercent = totalPercent(idle);
    std::printf("idle (registered)      n=%zu  CPU %.2f%% of one core\n", idle.size(), idlePercent);
    reportCpu("make_standard_call", zorvCalls, idlePercent);
    reportCpu("pjsua_call_make_call", pjsuaCalls, idlePercent);
    const double zorvNet = totalPercent(zorvCalls) - idlePercent;
    const double pjsuaNet = totalPercent(pjsuaCalls) - idlePercent;
    std::printf("ratio zorv/pjsua: %.2f (above idle: %.2f)\n", totalPercent(zorvCalls) / totalPercent(pjsuaCalls),
        pjsuaNet > 0 ? zorvNet / pjsuaNet : 0.0);
    reportCpu("zorv, call reports on", tracedCalls, idlePercent);
    const double tracedNet = totalPercent(tracedCalls) - idlePercent;
    std::printf("ratio traced/untraced: %.3f (above idle: %.3f)\n", totalPercent(tracedCalls) / totalPercent(zorvCalls),
        zorvNet > 0 ? tracedNet / zorvNet : 0.0);
    reportTraceMemory(traceBytes, seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool cpu = argc > 1 && std::string(argv[1]) == "--cpu";
    if (cpu) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--cpu] <network port> [calls | seconds per call] [rounds]\n", argv[0]);
        return 2;
    }
    int calls = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string port = argv[1];
    std::string account = "alice@127.0.0.1:" + port;
    std::u16string accountUri(account.begin(), account.end());

    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    // zorv wires a call's audio only for a program that hears about its calls.
    callbacks.on_call_state = &onCallState;
    if (initialize(&callbacks) != ZORV_SUCCESS || (!cpu && pjsua_set_null_snd_dev() != PJ_SUCCESS))
        return 1;
    if (!invitestamp::registerModule())
        return 1;
    if (zorv_register(u"alice", accountUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA", 0, nullptr,
            0, nullptr, nullptr)
        != ZORV_SUCCESS)
        return 1;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_connection >= 0; })
            || g_connection != DEVICE_CONNECTED)
            return 1;
    }

    if (cpu) {
        const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
        FakeAudioDevices devices {{{kMicrophone, 1, 0}, {kSpeaker, 0, 1}}};
        const int result = seconds > 0 && rounds > 0 ? runCpu(devices, port, seconds, rounds) : 2;
        std::fflush(stdout);
        disconnect();
        zorv_wait_for_teardown(5000);
        return result;
    }

    std::string target = "sip:bob@127.0.0.1:" + port;
    std::u16string wideTarget(target.begin(), target.end());
    // The back-end alone, as the GUI reaches it: no other services (so no dial plan
    // and no error log), and its call-state reports are not routed to it here.
    ZorvCallsService service(nullptr);
    CallsOperations &operations = service;
    const CLString number(wideTarget.c_str());
    std::vector<double> serviceTimes;
    std::vector<double> zorvTimes;
    std::vector<double> pjsuaTimes;
    for (int i = 0; i < calls; ++i) {
        double s = timeOne([&] { return operations.MakeCall(number, 1); });
        if (s >= 0)
            serviceTimes.push_back(s);
        double z = timeOne([&] { return make_standard_call(wideTarget.c_str(), nullptr) == ZORV_SUCCESS; });
        double p = timeOne([&] {
            pj_str_t uri = pj_str(target.data());
            pj_status_t status
                = pjsua_call_make_call(pjsua_acc_get_default(), &uri, nullptr, nullptr, nullptr, nullptr);
            if (status != PJ_SUCCESS) {
                char text[120];
                pj_strerror(status, text, sizeof text);
                std::fprintf(stderr, "pjsua_call_make_call: %s\n", text);
            }
            return status == PJ_SUCCESS;
        });
        if (z >= 0)
            zorvTimes.push_back(z);
        if (p >= 0)
            pjsuaTimes.push_back(p);
    }
    if (serviceTimes.empty() || zorvTimes.empty() || pjsuaTimes.empty()) {
        std::fprintf(stderr, "no INVITE seen\n");
        return 1;
    }
    report("CallsOperations::MakeCall", serviceTimes);
    report("make_standard_call", zorvTimes);
    report("pjsua_call_make_call", pjsuaTimes);
    std::sort(serviceTimes.begin(), serviceTimes.end());
    std::sort(zorvTimes.begin(), zorvTimes.end());
    std::sort(pjsuaTimes.begin(), pjsuaTimes.end());
    const double serviceMedian = serviceTimes[serviceTimes.size() / 2];
    const double zorvMedian = zorvTimes[zorvTimes.size() / 2];
    const double pjsuaMedian = pjsuaTimes[pjsuaTimes.size() / 2];
    std::printf("ratio of medians zorv/pjsua: %.2f\n", zorvMedian / pjsuaMedian);
    std::printf("ratio of medians MakeCall/pjsua: %.2f  MakeCall/zorv: %.2f\n", serviceMedian / pjsuaMedian,
        serviceMedian / zorvMedian);
    std::fflush(stdout);
    disconnect();
    zorv_wait_for_teardown(5000);
    return 0;
}
