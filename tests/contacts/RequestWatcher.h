/*
 * Collects the state changes and result notices of an asynchronous request, so that a test thread
 * can wait for them. Both handlers write under the mutex that the waiting and reading methods take
 * as well. The handlers hold a plain pointer to the watcher and are tied to the lifetime of the
 * request, so the watcher must outlive the request's last signal.
 */
#pragma once

#include "ContactAsyncRequest.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Records a request's signals as they come (directly, on the emitting thread)
// and lets the test wait for a state.
class RequestWatcher
{
public:
    explicit RequestWatcher(ContactAsyncRequest *request)
    {
        QObject::connect(
            request, &ContactAsyncRequest::stateChanged, request,
            [this](ContactAsyncRequest::State state) {
                std::lock_guard<std::mutex> locker(m_lock);
                m_states.push_back(state);
                m_changed.notify_all();
            },
            Qt::DirectConnection);
        QObject::connect(
            request, &ContactAsyncRequest::resultsAvailable, request,
            [this]() {
                std::lock_guard<std::mutex> locker(m_lock);
                ++m_results;
            },
            Qt::DirectConnection);
    }

    bool waitFor(ContactAsyncRequest::State state)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // Looks through all recorded states, not just the latest, so a state passed before the
        // wait began counts too. After ten seconds without it the result is false.
        return m_changed.wait_for(locker, std::chrono::seconds(10), [&] {
            for (ContactAsyncRequest::State seen : m_states) {
                if (seen == state)
                    return true;
            }
            return false;
        });
    }
    std::vector<ContactAsyncRequest::State> states() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_states;
    }
    int results() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_results;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ContactAsyncRequest::State> m_states;
    int m_results = 0;
};
