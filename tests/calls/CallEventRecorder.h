#pragma once

#include "CommunicatorEvent.h"
#include "CommunicatorEventType.h"
#include "EventDispatcher.h"
#include "EventListener.h"

#include <vector>

// Keeps a copy of every event of the types it subscribed to, in dispatch
// order, and unsubscribes when it goes. Use on the thread that dispatches.
class CallEventRecorder : public EventListener
{
public:
    CallEventRecorder(EventDispatcher *dispatcher, std::vector<const CommunicatorEventType *> types)
        : m_dispatcher(dispatcher)
        , m_types(std::move(types))
    {
        for (const CommunicatorEventType *type : m_types)
            m_dispatcher->Subscribe(this, *type);
    }
    ~CallEventRecorder() override
    {
        for (const CommunicatorEventType *type : m_types)
            m_dispatcher->Unsubscribe(this, *type);
    }

    void OnEvent(const CommunicatorEvent &event) override { m_events.push_back(event); }

    // The events of one type as that event class, in order.
    template <class E> std::vector<E> Of() const { return Of<E>(E::Type); }
    // The same for an event class that views several types.
    template <class E> std::vector<E> Of(const CommunicatorEventType &type) const
    {
        std::vector<E> found;
        for (const CommunicatorEvent &event : m_events) {
            if (event.GetType() == type)
                found.emplace_back(event);
        }
        return found;
    }
    void Clear() { m_events.clear(); }

private:
    EventDispatcher *m_dispatcher;
    std::vector<const CommunicatorEventType *> m_types;
    std::vector<CommunicatorEvent> m_events;
};
