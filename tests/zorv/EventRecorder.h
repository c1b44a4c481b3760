#pragma once

// The zorv recorder's callbacks plus the feature NOTIFY parts and busy-lamp reports,
// recorded for the event tests, which wait (bounded) for what they expect.

#include "ZorvRecorder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct NotifyPartEvent
{
    bool hasBody;
    std::u16string body;
    int last;
};

struct BlfReport
{
    int id;
    int terminated;
    int state;
    void *userData;
};

class EventRecorder
{
public:
    static zorv_softphone_callbacks callbacks()
    {
        zorv_softphone_callbacks table = ZorvRecorder::callbacks();
        table.on_notify_cb = &onNotify;
        table.on_blf_state_cb = &onBlf;
        return table;
    }

    static void reset()
    {
        ZorvRecorder::reset();
        std::lock_guard<std::mutex> lock(mutex());
        data() = Data();
    }

    static bool waitForParts(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().parts.size() >= count; });
    }

    static bool waitForBlf(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().blf.size() >= count; });
    }

    // Waits for a busy-lamp report with that state and termination flag.
    static bool waitForBlfState(int state, int terminated, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(lock, std::chrono::milliseconds(milliseconds), [=] {
            for (const BlfReport &report : data().blf) {
                if (report.state == state && report.terminated == terminated)
                    return true;
            }
            return false;
        });
    }

    static std::vector<NotifyPartEvent> parts()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().parts;
    }

    static std::vector<BlfReport> blf()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().blf;
    }

private:
    struct Data
    {
        std::vector<NotifyPartEvent> parts;
        std::vector<BlfReport> blf;
    };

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
    static Data &data()
    {
        static Data d;
        return d;
    }

    static void onNotify(const char16_t *body, int last)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().parts.push_back({body != nullptr, body ? std::u16string(body) : std::u16string(), last});
        }
        condition().notify_all();
    }

    static void onBlf(int id, int terminated, int state, void *userData)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().blf.push_back({id, terminated, state, userData});
        }
        condition().notify_all();
    }
};
