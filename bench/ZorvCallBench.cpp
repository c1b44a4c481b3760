// Time from placing a call to its INVITE being handed to the socket: the GUI's
// CallsOperations::MakeCall on the SIP call back-end, zorv's make_standard_call beneath
// it and the stack's own pjsua_call_make_call, alternating on the same stack in one run. Usage: zorv_call_bench
// <network port> [calls]; run by calls.sh (sipp registers the line and answers every INVITE with 486).

#include "CallsOperations.h"
#include "ZorvCallsService.h"
#include "zorv.h"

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

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_changed;
int g_connection = -1;
std::atomic<long long> g_inviteSentAt {0};

void onConnectionState(int state, int, int)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connection = state;
    }
    g_changed.notify_all();
}

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Last before the transport sends (the message is printed by then).
pj_status_t onTxRequest(pjsip_tx_data *tdata)
{
    if (tdata->msg->line.req.method.id == PJSIP_INVITE_METHOD)
        g_inviteSentAt = nowNs();
    return PJ_SUCCESS;
}

pjsip_module g_stamp
    = {nullptr, nullptr, {const_cast<char *>("mod-invite-stamp"), 16}, -1, PJSIP_MOD_PRIORITY_TRANSPORT_LAYER - 1,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &onTxRequest, nullptr, nullptr};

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
    g_inviteSentAt = 0;
    long long start = nowNs();
    if (!place()) {
        std::fprintf(stderr, "not placed\n");
        return -1;
    }
    for (int i = 0; i < 1000 && g_inviteSentAt == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    long long sent = g_inviteSentAt;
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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <network port> [calls]\n", argv[0]);
        return 2;
    }
    int calls = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string port = argv[1];
    std::string account = "alice@127.0.0.1:" + port;
    std::u16string accountUri(account.begin(), account.end());

    zorv_softphone_callbacks callbacks {};
    callbacks.on_connection_state = &onConnectionState;
    if (initialize(&callbacks) != ZORV_SUCCESS || pjsua_set_null_snd_dev() != PJ_SUCCESS)
        return 1;
    if (pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_stamp) != PJ_SUCCESS)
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
