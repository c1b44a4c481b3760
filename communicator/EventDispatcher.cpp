#include "EventDispatcher.h"

#include "CLGenericHashMap.h"
#include "CLList.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"
#include "CLObject.h"
#include "CommunicatorEvent.h"

#include <condition_variable>
#include <cstdint>
#include <thread>

namespace {

// One subscription. The serial tells entries apart even after one is freed
// and its address reused.
class EventEntry : public CLObject
{
public:
    EventEntry(EventListener *listener, EventListener::Callback callback, uint64_t serial)
        : listener(listener)
        , callback(callback)
        , serial(serial)
    { }

    EventListener *listener;
    EventListener::Callback callback;
    // Cleared when the listener unsubscribes while its type is being dispatched.
    bool enabled = true;
    uint64_t serial;
};

// A subscription change held back while its type is being dispatched.
class BusyOperation : public EventEntry
{
public:
    BusyOperation(EventListener *listener, EventListener::Callback callback, uint64_t serial, bool unsubscribe)
        : EventEntry(listener, callback, serial)
        , unsubscribe(unsubscribe ? 1 : 0)
    { }

    // 1: remove the entry with this serial; 0: append a new subscription.
    int32_t unsubscribe;
};

// Everything the dispatcher keeps for one event type. Created by the type's
// first subscription and kept until the dispatcher goes.
class EventSubscriptions : public CLObject
{
public:
    CLList<EventEntry> entries;
    // Dispatches of this type running now, on any thread, nested ones included.
    // While it is not 0 the entry list keeps its nodes: walkers hold them
    // without the lock.
    int dispatching = 0;
    CLList<BusyOperation> pending;
};

// One running dispatch, on the stack of the dispatching thread.
struct DispatchFrame
{
    std::thread::id thread;
    // Serial of the entry being called now; 0 between calls.
    uint64_t calling = 0;
    DispatchFrame *next = nullptr;
};

} // namespace

class EventDispatcherPrivate
{
public:
    EventDispatcherPrivate()
        : registry(16, 0.75f)
    { }

    EventEntry *newEntry(EventListener *listener, EventListener::Callback callback)
    {
        return new EventEntry(listener, callback, ++lastSerial);
    }
    bool calledElsewhere(uint64_t serial) const;
    void applyPending(EventSubscriptions *subscriptions);
    void removeEntry(EventSubscriptions *subscriptions, EventEntry *entry);

    CLMutex lock;
    std::condition_variable_any callReturned;
    int waitingForCalls = 0;
    CLGenericHashMap<CommunicatorEventType, EventSubscriptions> registry;
    EventListener *postHandler = nullptr;
    DispatchFrame *frames = nullptr;
    uint64_t lastSerial = 0;
};

bool EventDispatcherPrivate::calledElsewhere(uint64_t serial) const
{
    std::thread::id self = std::this_thread::get_id();
    for (const DispatchFrame *frame = frames; frame; frame = frame->next) {
        if (frame->calling == serial && frame->thread != self)
            return true;
    }
    return false;
}

void EventDispatcherPrivate::removeEntry(EventSubscriptions *subscriptions, EventEntry *entry)
{
    subscriptions->entries.remove(entry);
    delete entry;
}

// Replays the changes held back while the type was dispatched, in the order
// they were made. Called under the lock once no dispatch of the type runs.
void EventDispatcherPrivate::applyPending(EventSubscriptions *subscriptions)
{
    while (BusyOperation *operation = subscriptions->pending.removeAt(0)) {
        if (operation->unsubscribe) {
            CLList<EventEntry>::Iterator it(subscriptions->entries);
            while (it.hasNext()) {
                EventEntry *entry = it.next();
                if (entry->serial == operation->serial) {
                    subscriptions->entries.removeAndDelete(it);
                    break;
                }
            }
        } else {
            EventEntry *entry = newEntry(operation->listener, operation->callback);
            if (entry && !subscriptions->entries.add(entry))
                delete entry;
        }
        delete operation;
    }
}

EventDispatcher::EventDispatcher()
    : d(new EventDispatcherPrivate)
{ }

EventDispatcher::~EventDispatcher()
{
    delete d;
}

void EventDispatcher::Subscribe(
    EventListener *listener, const CommunicatorEventType &type, EventListener::Callback callback)
{
    CLMutexLocker locker(&d->lock);
    EventSubscriptions *subscriptions = d->registry.get(type);
    if (!subscriptions) {
        subscriptions = new EventSubscriptions;
        if (!subscriptions)
            return;
        if (!d->registry.put(type, subscriptions)) {
            delete subscriptions;
            return;
        }
    }
    if (subscriptions->dispatching) {
        auto *operation = new BusyOperation(listener, callback, 0, false);
        if (operation && !subscriptions->pending.add(operation))
            delete operation;
        return;
    }
    EventEntry *entry = d->newEntry(listener, callback);
    if (entry && !subscriptions->entries.add(entry))
        delete entry;
}

void EventDispatcher::Subscribe(EventListener *listener, const CommunicatorEventType &type)
{
    Subscribe(listener, type, &EventListener::OnEvent);
}

void EventDispatcher::Unsubscribe(EventListener *listener, const CommunicatorEventType &type)
{
    CLMutexLocker locker(&d->lock);
    EventSubscriptions *subscriptions = d->registry.get(type);
    if (!subscriptions)
        return;

    if (!subscriptions->dispatching) {
        for (EventEntry *entry : subscriptions->entries) {
            if (entry->listener == listener) {
                d->removeEntry(subscriptions, entry);
                return;
            }
        }
        return;
    }

    // The type is being dispatched: the walkers hold the list's nodes, so the
    // entry is only disabled now and removed when the last dispatch ends.
    EventEntry *found = nullptr;
    for (EventEntry *entry : subscriptions->entries) {
        if (entry->listener == listener && entry->enabled) {
            found = entry;
            break;
        }
    }
    if (!found) {
        // A subscription made during this dispatch is still queued: drop it,
        // or it would come to life after the listener has left.
        CLList<BusyOperation>::Iterator it(subscriptions->pending);
        while (it.hasNext()) {
            BusyOperation *operation = it.next();
            if (!operation->unsubscribe && operation->listener == listener) {
                subscriptions->pending.removeAndDelete(it);
                return;
            }
        }
        return;
    }

    found->enabled = false;
    uint64_t serial = found->serial;
    auto *operation = new BusyOperation(listener, nullptr, serial, true);
    if (operation && !subscriptions->pending.add(operation))
        delete operation;
    // Without its queued removal the disabled entry merely stays in the list
    // until the dispatcher goes; it is never called again.

    // A dispatch on another thread may be inside this very subscription's
    // callback: wait for it, so that the caller may destroy the listener as
    // soon as this returns.
    ++d->waitingForCalls;
    while (d->calledElsewhere(serial))
        d->callReturned.wait(d->lock);
    --d->waitingForCalls;
}

void EventDispatcher::Dispatch(const CommunicatorEvent &event)
{
    d->lock.lock();
    EventSubscriptions *subscriptions = d->registry.get(event.GetType());
    if (!subscriptions) {
        d->lock.unlock();
        return;
    }
    ++subscriptions->dispatching;
    DispatchFrame frame;
    frame.thread = std::this_thread::get_id();
    frame.next = d->frames;
    d->frames = &frame;

    CLList<EventEntry>::Iterator it(subscriptions->entries);
    while (it.hasNext()) {
        EventEntry *entry = it.next();
        if (!entry->enabled)
            continue;
        EventListener *listener = entry->listener;
        EventListener::Callback callback = entry->callback;
        frame.calling = entry->serial;
        d->lock.unlock();

        (listener->*callback)(event);

        d->lock.lock();
        frame.calling = 0;
        if (d->waitingForCalls)
            d->callReturned.notify_all();
    }

    DispatchFrame **link = &d->frames;
    while (*link != &frame)
        link = &(*link)->next;
    *link = frame.next;
    if (--subscriptions->dispatching == 0)
        d->applyPending(subscriptions);
    d->lock.unlock();
}

void EventDispatcher::Post(const CommunicatorEvent &event)
{
    d->lock.lock();
    EventListener *handler = d->postHandler;
    d->lock.unlock();
    if (handler)
        handler->OnEvent(event);
    else
        Dispatch(event);
}

void EventDispatcher::SetPostHandler(EventListener *handler)
{
    CLMutexLocker locker(&d->lock);
    d->postHandler = handler;
}
