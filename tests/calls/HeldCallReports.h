#pragma once

// Makes one report of the SIP layer reach the calls service late, after the
// call it tells of has ended, as a slow thread would.

#include "Call.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Sits in the SIP coordinator's call-state slot in front of the service's
// listener and hands every report on, except:
// - the first call-state report that the state match takes: the thread that
//   delivers it (the zorv event thread) waits in here until Release, so the
//   reports queued behind it stay behind it;
// - the transfer reports that the transfer match takes: they are kept (their
//   thread is the stack's, which must go on) and handed on by Release, on the
//   caller's thread.
//
// Threads: the listener operations on the SIP layer's threads, the others on
// the test's thread; m_lock guards the fields below it. The coordinator calls a
// listener without a lock after reading its slot, so an instance outlives the
// coordinator's (SipCoordinator::DeleteInstance).
class HeldCallReports : public Call::StateCallback
{
public:
    using StateMatch = std::function<bool(int line, int state, bool incoming)>;
    using TransferMatch = std::function<bool(int line, int statusCode, bool final)>;

    HeldCallReports(Call::StateCallback *next, StateMatch state, TransferMatch transfer = nullptr)
        : m_next(next)
        , m_stateMatch(std::move(state))
        , m_transferMatch(std::move(transfer))
    { }
    ~HeldCallReports() override { Release(); }

    int EvalAnswerMode(int line, const char16_t *referenceToken) override
    {
        return m_next->EvalAnswerMode(line, referenceToken);
    }
    void OnCallState(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
        int lastStatus, void *userData) override
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_heldState && !m_released && m_stateMatch && m_stateMatch(line, state, isIncoming != 0)) {
                m_heldState = true;
                m_heldLine = line;
                m_changed.notify_all();
                // Bounded: a test that fails before it releases still ends.
                m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
            }
        }
        m_next->OnCallState(line, state, isIncoming, address, muhgTrigger, lastStatus, userData);
        std::lock_guard<std::mutex> lock(m_lock);
        m_handedOn.push_back({line, state});
    }
    void OnCallTransferState(int line, int statusCode, bool final) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_released && m_transferMatch && m_transferMatch(line, statusCode, final)) {
                m_kept.push_back({line, statusCode, final});
                m_changed.notify_all();
                return;
            }
        }
        m_next->OnCallTransferState(line, statusCode, final);
    }
    void OnCallsQueueState(int queueId) override { m_next->OnCallsQueueState(queueId); }
    void OnCallParkState() override { m_next->OnCallParkState(); }

    // Waits (without serving events) until a call-state report is held or a
    // transfer report kept; false when none came within the time.
    bool WaitUntilHeld(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [this] { return m_heldState || !m_kept.empty(); });
    }
    // The line of the held call-state report, -1 before one.
    int HeldLine()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_heldLine;
    }
    // Whether a call-state report of the line in that state has been handed on
    // (the listener has taken it).
    bool HandedOn(int line, int state)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_handedOn.begin(), m_handedOn.end(), std::make_pair(line, state)) != m_handedOn.end();
    }
    // The line of the first call-state report in that state handed on; -1 before one.
    int LineHandedOn(int state)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::pair<int, int> &report : m_handedOn) {
            if (report.second == state)
                return report.first;
        }
        return -1;
    }
    // Lets the held report go on and hands the kept ones on; from then on every
    // report passes.
    void Release()
    {
        std::vector<Kept> kept;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
            kept.swap(m_kept);
            m_changed.notify_all();
        }
        for (const Kept &report : kept)
            m_next->OnCallTransferState(report.line, report.statusCode, report.final);
    }

private:
    struct Kept
    {
        int line;
        int statusCode;
        bool final;
    };

    Call::StateCallback *m_next;
    const StateMatch m_stateMatch;
    const TransferMatch m_transferMatch;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_heldState = false; // m_lock
    int m_heldLine = -1; // m_lock
    bool m_released = false; // m_lock
    std::vector<Kept> m_kept; // m_lock
    std::vector<std::pair<int, int>> m_handedOn; // m_lock: line and state of each call-state report
};
