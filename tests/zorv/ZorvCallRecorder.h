/*
 * Copies what the call callbacks deliver into one process-wide record that tests query and wait
 * on. The callbacks append under a mutex, and the state and transfer callbacks then wake the
 * waiters. The waits look at all events since reset, so one that came before the wait still
 * counts. A test calls reset, then install on its callback table before handing that to the stack,
 * and can find its own call by the userData pointer.
 */
#pragma once

// The call callbacks of zorv recorded for tests: call states, transfer states and the
// answer-mode questions, with bounded waits.

#include "zorv.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct CallStateEvent
{
    int line;
    int state;
    int isIncoming;
    std::u16string address;
    // Keeps a null pointer apart from an empty string, as both leave muhg empty.
    bool hasMuhg;
    std::u16string muhg;
    int lastStatus;
    void *userData;
};

struct TransferStateEvent
{
    int line;
    int statusCode;
    int final;
};

class ZorvCallRecorder
{
public:
    // Adds the call entries to a callback table.
    static void install(zorv_softphone_callbacks &table, bool withAnswerMode)
    {
        // The table's other entries stay as they are. Without answer mode its entry is cleared,
        // even if the table had one.
        table.on_call_state = &onCallState;
        table.on_transfer_call_state = &onTransferState;
        table.eval_answermode_cb = withAnswerMode ? &onAnswerMode : nullptr;
    }

    static void reset(int answerModeResult = 1)
    {
        std::lock_guard<std::mutex> lock(mutex());
        data() = Data();
        // Set after the record is replaced, since a fresh Data holds the default 1.
        data().answerModeResult = answerModeResult;
    }

    // Waits for an event matching `match` among all recorded so far.
    static bool waitForState(const std::function<bool(const CallStateEvent &)> &match, int milliseconds = 8000)
    {
        // match runs with the mutex held, so it must not call states(), count() or the like: the
        // mutex is not recursive and the thread would block itself.
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            for (const CallStateEvent &event : data().states) {
                if (match(event))
                    return true;
            }
            return false;
        });
    }
    static bool waitForState(int line, int state, int milliseconds = 8000)
    {
        return waitForState([=](const CallStateEvent &e) { return e.line == line && e.state == state; }, milliseconds);
    }
    // Waits for the count-th event (1-based) of that line and state.
    static bool waitForStateCount(int line, int state, size_t count, int milliseconds = 8000)
    {
        // A line can serve several calls, so a caller takes count() first and waits for one more:
        // with 1 DISCONNECTED recorded it waits for 2.
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [=] { return countLocked(line, state) >= count; });
    }
    static bool waitForTransfers(size_t count, int milliseconds = 8000)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [=] { return data().transfers.size() >= count; });
    }

    static std::vector<CallStateEvent> states()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().states;
    }
    static std::vector<TransferStateEvent> transfers()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().transfers;
    }
    static std::vector<std::u16string> answerModeTokens()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return data().tokens;
    }
    // The line of the first event that carried userData; -1 when none yet.
    static int lineOf(void *userData)
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const CallStateEvent &event : data().states) {
            if (event.userData == userData)
                return event.line;
        }
        return -1;
    }
    static size_t count(int line, int state)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return countLocked(line, state);
    }

private:
    struct Data
    {
        std::vector<CallStateEvent> states;
        std::vector<TransferStateEvent> transfers;
        std::vector<std::u16string> tokens;
        int answerModeResult = 1;
    };

    // The caller must hold the mutex: count() takes it, and the wait predicate runs under it.
    static size_t countLocked(int line, int state)
    {
        size_t n = 0;
        for (const CallStateEvent &event : data().states)
            n += event.line == line && event.state == state;
        return n;
    }
    static std::mutex &mutex()
    {
        // Created on first use and shared by all source files that include this header.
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

    static void onCallState(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhg,
        int lastStatus, void *userData)
    {
        {
            // The strings are copied so that the record does not depend on the callback's pointers
            // later. The lock ends before the notify, so a woken waiter need not block on it.
            std::lock_guard<std::mutex> lock(mutex());
            data().states.push_back({line, state, isIncoming, address ? address : u"", muhg != nullptr,
                muhg ? muhg : u"", lastStatus, userData});
        }
        condition().notify_all();
    }
    static void onTransferState(int line, int statusCode, int final)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            data().transfers.push_back({line, statusCode, final});
        }
        condition().notify_all();
    }
    static int onAnswerMode(int, const char16_t *token)
    {
        // Nobody is woken here, since none of the waits looks at the tokens.
        std::lock_guard<std::mutex> lock(mutex());
        data().tokens.emplace_back(token ? token : u"");
        return data().answerModeResult;
    }
};
