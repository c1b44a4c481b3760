#pragma once

#include "CommunicatorEventType.h"
#include "EventListener.h"

class CommunicatorEvent;
class EventDispatcherPrivate;

// The event bus of the core: listeners subscribe to event types, posters post
// events. Without a post handler an event is dispatched at once on the posting
// thread; with one, the handler (the GUI bridge) carries it to its own thread
// and dispatches it there.
//
// Threads: every operation may be called from any thread. One lock guards the
// registry, the pending changes and the post handler; it is never held while a
// listener or the post handler runs, so callbacks may subscribe, unsubscribe
// and post.
//
// During a dispatch of a type, subscriptions to that type are queued and
// unsubscriptions only disable their entry; both take effect when the last
// dispatch of that type (nested or on another thread) ends. Changes for other
// types take effect at once.
//
// Once Unsubscribe returns, the dispatcher no longer calls that subscription:
// when another thread is calling it right now, Unsubscribe waits for that call
// to return. A callback therefore must not wait for a thread that may be
// unsubscribing it. A callback that unsubscribes itself does not wait.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher &) = delete;
    EventDispatcher &operator=(const EventDispatcher &) = delete;

    // Adds a subscription at the end of the type's list. Subscribing twice
    // gives two subscriptions, so the listener is called twice per event.
    void Subscribe(EventListener *listener, const CommunicatorEventType &type, EventListener::Callback callback);
    // The same with the listener's OnEvent.
    void Subscribe(EventListener *listener, const CommunicatorEventType &type);
    // The same with an operation of the listener's own class.
    template <class L>
    void Subscribe(L *listener, const CommunicatorEventType &type, void (L::*callback)(const CommunicatorEvent &))
    {
        Subscribe(static_cast<EventListener *>(listener), type, static_cast<EventListener::Callback>(callback));
    }

    // Removes the listener's first subscription to the type; nothing when it has none.
    void Unsubscribe(EventListener *listener, const CommunicatorEventType &type);

    // Calls the enabled subscribers of the event's type, in subscription order,
    // on the calling thread.
    void Dispatch(const CommunicatorEvent &event);
    // Hands the event to the post handler, or dispatches it when there is none.
    // The caller keeps the event; a handler that needs it later copies it.
    void Post(const CommunicatorEvent &event);
    // Installs the post handler (not owned); null removes it.
    void SetPostHandler(EventListener *handler);

private:
    EventDispatcherPrivate *d;
};
