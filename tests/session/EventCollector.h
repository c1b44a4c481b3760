#pragma once

#include "EventListener.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Keeps the events of one kind as typed views, in order; they may arrive on any thread.
template <class Event> class EventCollector : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.emplace_back(event);
        m_arrived.notify_all();
    }
    // Waits (bounded) for the count'th event.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_arrived.wait_for(locker, limit, [&] { return m_events.size() >= count; });
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<Event> m_events;
};
