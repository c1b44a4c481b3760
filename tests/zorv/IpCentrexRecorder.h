#pragma once

// The IP Centrex subscriptions' state changes as the stack reports them, read from
// inside the hook (while a terminated entry is still readable); tests wait for them
// within a bound.

#include "pjsua_ipcentrex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Bounded wait until the condition holds, polled every 20 ms.
template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Adds a monitored buddy of the package (which subscribes at once); its index, or -1.
inline int addMonitoredBuddy(int package, std::string uri)
{
    pjsua_buddy_config config;
    pjsua_buddy_config_default(&config);
    config.uri = pj_str(uri.data());
    config.subscribe = PJ_TRUE;
    int index = -1;
    return pjsua_ipcentrex_buddy_add(package, &config, &index) == PJ_SUCCESS ? index : -1;
}

struct IpCentrexReport
{
    int package;
    int buddy;
    int state;
    std::string status;
};

class IpCentrexRecorder
{
public:
    static void install()
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            reports().clear();
        }
        pjsua_ipcentrex_callbacks table {&onState};
        pjsua_ipcentrex_set_callbacks(&table);
    }

    static std::vector<IpCentrexReport> all()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return reports();
    }

    // Waits for a report of that state; true when one came.
    static bool waitForState(int state, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(lock, std::chrono::milliseconds(milliseconds), [state] {
            for (const IpCentrexReport &report : reports()) {
                if (report.state == state)
                    return true;
            }
            return false;
        });
    }

private:
    static void onState(int package, int buddy)
    {
        pjsua_ipcentrex_buddy_info info {};
        IpCentrexReport report {package, buddy, -1, {}};
        if (pjsua_ipcentrex_buddy_get_info(package, buddy, &info) == PJ_SUCCESS) {
            report.state = info.state;
            report.status = info.status;
        }
        std::lock_guard<std::mutex> lock(mutex());
        reports().push_back(report);
        condition().notify_all();
    }

    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &condition()
    {
        static std::condition_variable c;
        return c;
    }
    static std::vector<IpCentrexReport> &reports()
    {
        static std::vector<IpCentrexReport> r;
        return r;
    }
};
