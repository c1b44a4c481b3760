/*
 * Records what the zorv stack reports through its callbacks, so that a test thread can wait for it
 * and then inspect copies. callbacks() gives the table to pass to the stack; the four hooks set
 * here append to one shared Data under a mutex and wake the waiters. Waits look at everything
 * since the last reset(), which therefore belongs before the stack is started with the table.
 */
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
    // Tells a null body from an empty one, since both leave the text empty.
    bool hasBody;
    std::u16string body;
    int last;
};

// What the queue hook read with calls_queue_get_info from inside the hook.
struct QueueReport
{
    int queueId;
    int result;
    std::u16string uri;
    int monitoring;
    int code;
    // Numbers and priorities run in parallel: entry i of both comes from the same call.
    std::vector<std::u16string> numbers;
    std::vector<int> priorities;
};

struct ParkReport
{
    int result;
    std::vector<std::u16string> labels;
    std::vector<int> states;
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
        // Starts from the ZorvRecorder's table so that its other hooks keep working; only the four
        // entries below are replaced.
        zorv_softphone_callbacks table = ZorvRecorder::callbacks();
        table.on_notify_cb = &onNotify;
        table.on_blf_state_cb = &onBlf;
        table.on_calls_queue_state = &onQueue;
        table.on_callpark_state_cb = &onPark;
        return table;
    }

    static void reset()
    {
        ZorvRecorder::reset();
        std::lock_guard<std::mutex> lock(mutex());
        data() = Data();
    }

    // The count is a total, not a number of new parts: after two parts, waiting for 2 returns at
    // once and waiting for 3 needs one more. False when the time runs out first.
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
        // Looks through all reports since the reset, so one that arrived before the wait, or was
        // followed by others, still counts.
        return condition().wait_for(lock, std::chrono::milliseconds(milliseconds), [=] {
            for (const BlfReport &report : data().blf) {
                if (report.state == state && report.terminated == terminated)
                    return true;
            }
            return false;
        });
    }

    static bool waitForQueue(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().queues.size() >= count; });
    }

    static bool waitForPark(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().parks.size() >= count; });
    }

    static std::vector<QueueReport> queues()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().queues;
    }

    static std::vector<ParkReport> parks()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().parks;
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
        std::vector<QueueReport> queues;
        std::vector<ParkReport> parks;
    };

    // Function-local statics give every source file that includes this header the same objects,
    // with no definition needed in a .cpp file.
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

    // Appends under the mutex and notifies after releasing it, so a woken waiter need not block on
    // this thread; the text is copied into the event.
    static void onNotify(const char16_t *body, int last)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().parts.push_back({body != nullptr, body ? std::u16string(body) : std::u16string(), last});
        }
        condition().notify_all();
    }

    // The object side reads the new state from inside the hook, on the stack's thread.
    static void onQueue(int queueId)
    {
        QueueReport report {queueId, 0, {}, 0, 0, {}, {}};
        zorv_queue_info *info = nullptr;
        // Called without the recorder's mutex, which is held only for the append below, so a test
        // thread reading the records is not held up by the stack.
        report.result = calls_queue_get_info(queueId, &info);
        // Without info the report is still stored, with its result and empty fields, so a waiter
        // wakes and can see the failure.
        if (info) {
            report.uri = info->uri;
            report.monitoring = info->monitoring;
            report.code = info->code;
            for (zorv_queue_call *call = info->calls; call; call = call->next) {
                report.numbers.emplace_back(call->number);
                report.priorities.push_back(call->priority);
            }
            calls_queue_free_info(info);
        }
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().queues.push_back(report);
        }
        condition().notify_all();
    }

    static void onPark()
    {
        ParkReport report {0, {}, {}};
        zorv_callpark_info *info = nullptr;
        report.result = zorv_callpark_get_info(&info);
        if (info) {
            for (zorv_parked_call *call = info->calls; call; call = call->next) {
                report.labels.emplace_back(call->label);
                report.states.push_back(call->state);
            }
            zorv_callpark_free_info(info);
        }
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().parks.push_back(report);
        }
        condition().notify_all();
    }

    static void onBlf(int id, int terminated, int state, void *userData)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            // The fields are set by position; terminated and state are both ints, so swapping them
            // would still compile.
            data().blf.push_back({id, terminated, state, userData});
        }
        condition().notify_all();
    }
};
