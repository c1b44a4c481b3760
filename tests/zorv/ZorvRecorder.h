/*
 * Collects what zorv reports through its callback table in one store for the whole process and
 * lets test threads wait for it. A test calls reset, hands the table from callbacks to initialize,
 * waits for a count of events or a log text, and then reads. Each handler appends under the one
 * mutex, releases it and wakes the waiters, which check the store again. The readers return copies
 * made under that lock, so a test can walk them while more callbacks arrive. Without a reset,
 * entries of an earlier test would count toward the next wait.
 */
#pragma once

// Softphone callbacks for the zorv tests: everything zorv reports is recorded, and
// tests wait (bounded) for what they expect.

#include "zorv.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct ConnectionEvent
{
    int state;
    // A SIP code such as 200, or a stack status such as PJSIP_EFAILEDCREDENTIAL.
    int lastStatus;
};

struct ResolverAnswer
{
    void *token;
    int answered;
    // Tells a null array from one with no entries, since both leave addresses empty.
    bool nullAddresses;
    std::vector<std::u16string> addresses;
};

class ZorvRecorder
{
public:
    static zorv_softphone_callbacks callbacks()
    {
        // Value-initialized, so the callbacks not set below are null rather than garbage.
        zorv_softphone_callbacks table {};
        table.log = &onLog;
        table.on_connection_state = &onConnectionState;
        table.on_unsolicited_mwi = &onMwi;
        table.on_resolver_query_cb = &onResolverAnswer;
        return table;
    }

    static void reset()
    {
        std::lock_guard<std::mutex> lock(mutex());
        data() = Data();
    }

    static bool waitForConnectionEvents(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        // The count is the total since reset, so the second event is awaited with 2, not 1. The
        // condition is checked before sleeping, so events that came earlier count too; a time-out
        // gives false.
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().connectionEvents.size() >= count; });
    }

    static bool waitForMwi(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().mwiBodies.size() >= count; });
    }

    static bool waitForResolverAnswers(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return data().resolverAnswers.size() >= count; });
    }

    static std::vector<ResolverAnswer> resolverAnswers()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().resolverAnswers;
    }

    static std::vector<ConnectionEvent> connectionEvents()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().connectionEvents;
    }

    static std::vector<std::u16string> logs()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().logs;
    }

    static std::vector<std::u16string> mwiBodies()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().mwiBodies;
    }

    static bool logged(const std::u16string &text)
    {
        for (const std::u16string &line : logs()) {
            if (line.find(text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // Waits until a log line holds text.
    static bool waitForLog(const std::u16string &text, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(lock, std::chrono::milliseconds(milliseconds), [&text] {
            // Reads the store directly: the wait holds the mutex here, and calling logs() would
            // lock it a second time on the same thread.
            for (const std::u16string &line : data().logs) {
                if (line.find(text) != std::u16string::npos)
                    return true;
            }
            return false;
        });
    }

private:
    struct Data
    {
        std::vector<ConnectionEvent> connectionEvents;
        std::vector<std::u16string> logs;
        std::vector<std::u16string> mwiBodies;
        std::vector<ResolverAnswer> resolverAnswers;
    };

    static std::mutex &mutex()
    {
        // A local static is built on first use, safely even when two threads come at once, and is
        // one object for every source file that includes this header.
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

    static void onLog(int, const char16_t *text, int)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().logs.emplace_back(text);
        }
        // Notified after the inner block has released the mutex, so a woken waiter does not run
        // straight into a held lock.
        condition().notify_all();
    }

    static void onConnectionState(int state, int lastStatus, int)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().connectionEvents.push_back({state, lastStatus});
        }
        condition().notify_all();
    }

    static void onResolverAnswer(void *token, int answered, const char16_t **addresses, int count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            ResolverAnswer answer {token, answered, addresses == nullptr, {}};
            // Each address is copied into the answer, so nothing recorded points into the caller's
            // array once the callback has returned.
            for (int i = 0; i < count; ++i)
                answer.addresses.emplace_back(addresses[i]);
            data().resolverAnswers.push_back(answer);
        }
        condition().notify_all();
    }

    static void onMwi(const char16_t *body)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().mwiBodies.emplace_back(body);
        }
        condition().notify_all();
    }
};
