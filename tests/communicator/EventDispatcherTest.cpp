/*
 * Pins down what the event dispatcher does when subscriptions change while an event is being
 * delivered, by reentrant calls on one thread and by calls from other threads. The reentrant cases
 * are data: a Scene owns the dispatcher and numbered listeners, each call is logged and may
 * trigger scripted actions, and the final log is compared with an expected string. The table is
 * run once with posts delivered directly and once with posts queued by a handler and dispatched
 * afterwards. The threaded tests hold a callback open, or change subscriptions from several
 * threads while another one dispatches.
 */
#include "EventDispatcher.h"
#include "CommunicatorEvent.h"
#include "CommunicatorEventTypes.h"
#include "EventListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests use these two only as distinct identities, written A and B in the tables and logs.
const CommunicatorEventType &typeA = CommunicatorEventTypes::ServiceResultEvent;
const CommunicatorEventType &typeB = CommunicatorEventTypes::AsyncTaskEvent;

char letterOf(const CommunicatorEventType &type)
{
    // The question mark makes an event of an unexpected type show up in the log instead of passing
    // for A or B.
    return type == typeA ? 'A' : type == typeB ? 'B' : '?';
}

const CommunicatorEventType &typeOf(char letter)
{
    // Everything but 'A' yields typeB, so the tables must keep to the two letters.
    return letter == 'A' ? typeA : typeB;
}

// Stands in for the GUI bridge: keeps a copy of each posted event, to be
// dispatched later from the "event loop".
class QueueingPostHandler : public EventListener
{
public:
    // A copy is needed because the posted event is often a temporary that is gone before the queue
    // is drained.
    void OnEvent(const CommunicatorEvent &event) override { queue.emplace_back(event); }

    void drain(EventDispatcher &dispatcher)
    {
        // Events that listeners post during the drain are appended and handled in the same loop.
        // The limit of 100 ends a script that keeps posting for ever instead of hanging the test.
        for (int guard = 0; !queue.empty() && guard < 100; ++guard) {
            CommunicatorEvent next = queue.front();
            queue.pop_front();
            dispatcher.Dispatch(next);
        }
    }

    std::deque<CommunicatorEvent> queue;
};

enum class Act {
    Subscribe,
    Unsubscribe,
    UnsubscribeAndDelete,
    Post,
};

// What listener `by` does the first time it receives an event of type `on`.
struct Action
{
    int by;
    char on;
    Act act;
    int target; // listener index (Post: unused)
    // The type to subscribe, unsubscribe or post, which may differ from the type in `on` that
    // triggers the action.
    char type;
};

class Scene;

// Logs "<number><type>" per call and runs its scripted actions once. Subscribes
// through a callback of its own class, as the services do.
class ScriptedListener : public EventListener
{
public:
    ScriptedListener(Scene *scene, int number)
        : scene(scene)
        , number(number)
    { }
    void Receive(const CommunicatorEvent &event);

    Scene *scene;
    // Counts from 1, as the scripts and the log do; the position in the scene's vector is one
    // less.
    int number;
    // One flag for each type, A first, so a listener can act once on an A and once more on a B.
    bool acted[2] = {false, false};
};

class Scene
{
public:
    Scene(int listenerCount, bool withPostHandler)
    {
        for (int i = 0; i < listenerCount; ++i)
            listeners.emplace_back(new ScriptedListener(this, i + 1));
        if (withPostHandler)
            dispatcher.SetPostHandler(&handler);
    }

    void subscribe(int index, char type)
    {
        // The listener must still exist: after UnsubscribeAndDelete its slot holds null.
        dispatcher.Subscribe(listeners[index - 1].get(), typeOf(type), &ScriptedListener::Receive);
    }

    void post(char type)
    {
        dispatcher.Post(CommunicatorEvent(typeOf(type)));
        // Without a post handler the queue is empty and this does nothing, so the same script runs
        // in both modes.
        handler.drain(dispatcher);
    }

    void act(ScriptedListener *listener, const CommunicatorEventType &type)
    {
        int slot = type == typeA ? 0 : 1;
        if (listener->acted[slot])
            return;
        // Set before the actions run, because a nested post of the same type comes back here for
        // the same listener and would otherwise recurse without end.
        listener->acted[slot] = true;
        // Actions run in table order, which matters where one listener both unsubscribes and
        // subscribes the same target.
        for (const Action &action : actions) {
            if (action.by != listener->number || typeOf(action.on) != type)
                continue;
            switch (action.act) {
            case Act::Subscribe:
                subscribe(action.target, action.type);
                break;
            case Act::Unsubscribe:
                dispatcher.Unsubscribe(listeners[action.target - 1].get(), typeOf(action.type));
                break;
            // The target is destroyed while a dispatch may still have it ahead, so a dispatcher
            // that failed to skip it would call a dead object. It must not be the acting listener,
            // whose number the loop goes on reading.
            case Act::UnsubscribeAndDelete:
                dispatcher.Unsubscribe(listeners[action.target - 1].get(), typeOf(action.type));
                listeners[action.target - 1].reset();
                break;
            case Act::Post:
                dispatcher.Post(CommunicatorEvent(typeOf(action.type)));
                break;
            }
        }
    }

    EventDispatcher dispatcher;
    QueueingPostHandler handler;
    std::vector<std::unique_ptr<ScriptedListener>> listeners;
    std::vector<Action> actions;
    std::string log;
};

void ScriptedListener::Receive(const CommunicatorEvent &event)
{
    if (!scene->log.empty())
        scene->log += ' ';
    // Logged before the actions run, so nested calls appear after the call that caused them. When
    // listener 1 posts another A, direct delivery gives "1A 1A 2A 2A": the inner dispatch finishes
    // before the outer one reaches listener 2.
    scene->log += std::to_string(number) + letterOf(event.GetType());
    scene->act(this, event.GetType());
}

struct ReentrantCase
{
    const char *name;
    // Subscribed in this order, which is also the order in which the listeners are expected to be
    // called.
    std::vector<std::pair<int, char>> subscriptions;
    std::vector<Action> actions;
    // One letter for each post. Most cases post twice, so that the second dispatch shows the
    // lasting effect of a change made during the first.
    const char *posts;
    const char *expected;
    // With a post handler a nested post is dispatched after the outer dispatch.
    const char *expectedWithHandler;
};

// clang-format off
const ReentrantCase reentrantCases[] = {
    {"listener unsubscribes itself",
     {{1, 'A'}, {2, 'A'}}, {{1, 'A', Act::Unsubscribe, 1, 'A'}}, "AA",
     "1A 2A 2A", nullptr},
    {"listener unsubscribes a later one of the same type, which is skipped",
     {{1, 'A'}, {2, 'A'}}, {{1, 'A', Act::Unsubscribe, 2, 'A'}}, "AA",
     "1A 1A", nullptr},
    {"listener unsubscribes and deletes a later one of the same type",
     {{1, 'A'}, {2, 'A'}, {3, 'A'}}, {{1, 'A', Act::UnsubscribeAndDelete, 2, 'A'}}, "AA",
     "1A 3A 1A 3A", nullptr},
    {"listener unsubscribes an earlier one of the same type",
     {{1, 'A'}, {2, 'A'}}, {{2, 'A', Act::Unsubscribe, 1, 'A'}}, "AA",
     "1A 2A 2A", nullptr},
    {"subscription to the same type waits for the next event",
     {{1, 'A'}, {2, 'A'}}, {{1, 'A', Act::Subscribe, 3, 'A'}}, "AA",
     "1A 2A 1A 2A 3A", nullptr},
    {"subscription to another type takes part at once",
     {{1, 'A'}}, {{1, 'A', Act::Subscribe, 3, 'B'}}, "AB",
     "1A 3B", nullptr},
    {"unsubscription from another type takes effect at once",
     {{1, 'A'}, {3, 'B'}}, {{1, 'A', Act::Unsubscribe, 3, 'B'}}, "AB",
     "1A", nullptr},
    {"unsubscribe then subscribe again during one dispatch leaves the listener subscribed",
     {{1, 'A'}, {2, 'A'}}, {{1, 'A', Act::Unsubscribe, 2, 'A'}, {1, 'A', Act::Subscribe, 2, 'A'}}, "AA",
     "1A 1A 2A", nullptr},
    {"subscribe then unsubscribe during one dispatch leaves nothing behind",
     {{1, 'A'}}, {{1, 'A', Act::Subscribe, 3, 'A'}, {1, 'A', Act::Unsubscribe, 3, 'A'}}, "AA",
     "1A 1A", nullptr},
    {"nested post of another type",
     {{1, 'A'}, {2, 'A'}, {3, 'B'}}, {{1, 'A', Act::Post, 0, 'B'}}, "A",
     "1A 3B 2A", "1A 2A 3B"},
    {"nested post of the same type",
     {{1, 'A'}, {2, 'A'}}, {{1, 'A', Act::Post, 0, 'A'}}, "A",
     "1A 1A 2A 2A", "1A 2A 1A 2A"},
    {"outer unsubscription stays pending through a nested dispatch",
     {{1, 'A'}, {2, 'A'}, {3, 'B'}}, {{1, 'A', Act::UnsubscribeAndDelete, 2, 'A'}, {1, 'A', Act::Post, 0, 'B'}}, "AA",
     "1A 3B 1A", "1A 3B 1A"},
    {"nested listener unsubscribes and deletes one the outer dispatch has yet to call",
     {{1, 'A'}, {2, 'A'}, {3, 'B'}}, {{1, 'A', Act::Post, 0, 'B'}, {3, 'B', Act::UnsubscribeAndDelete, 2, 'A'}}, "AA",
     "1A 3B 1A", "1A 2A 3B 1A"},
    {"nested listener subscribes to the type of the outer dispatch",
     {{1, 'A'}, {2, 'A'}, {3, 'B'}}, {{1, 'A', Act::Post, 0, 'B'}, {3, 'B', Act::Subscribe, 4, 'A'}}, "AA",
     "1A 3B 2A 1A 2A 4A", "1A 2A 3B 1A 2A 4A"},
    {"outer subscription to another type is live in the nested dispatch",
     {{1, 'A'}, {3, 'B'}}, {{1, 'A', Act::Subscribe, 2, 'B'}, {1, 'A', Act::Post, 0, 'B'}}, "A",
     "1A 3B 2B", "1A 3B 2B"},
};
// clang-format on

} // namespace

TEST(EventDispatcherTest, ReentrantChangesWithAndWithoutAPostHandler)
{
    for (bool withHandler : {false, true}) {
        for (const ReentrantCase &c : reentrantCases) {
            SCOPED_TRACE(std::string(c.name) + (withHandler ? " (post handler)" : " (no post handler)"));
            // Four listeners cover the highest number in the table. A new scene for each case
            // resets the subscriptions, the log and the flags that limit the actions.
            Scene scene(4, withHandler);
            for (const auto &subscription : c.subscriptions)
                scene.subscribe(subscription.first, subscription.second);
            scene.actions = c.actions;
            // Take listener 3 subscribing listener 4 to A from a nested B. Delivered directly, the
            // first post gives "1A 3B 2A", as 4 has to wait for the next A; the second gives "1A
            // 2A 4A".
            for (const char *post = c.posts; *post; ++post)
                scene.post(*post);
            // A null second expectation means that both modes must produce the same log.
            const char *expected = withHandler && c.expectedWithHandler ? c.expectedWithHandler : c.expected;
            EXPECT_EQ(scene.log, expected);
        }
    }
}

TEST(EventDispatcherTest, PostWithoutHandlerCallsEverySubscriberBeforeReturningAndWithHandlerCallsNone)
{
    Scene scene(2, false);
    scene.subscribe(1, 'A');
    scene.subscribe(2, 'A');
    scene.dispatcher.Post(CommunicatorEvent(typeA));
    EXPECT_EQ(scene.log, "1A 2A");

    scene.log.clear();
    scene.dispatcher.SetPostHandler(&scene.handler);
    // Posts to the dispatcher itself, as the scene's own post would drain the queue and hide that
    // nobody was called.
    scene.dispatcher.Post(CommunicatorEvent(typeA));
    EXPECT_EQ(scene.log, "");
    ASSERT_EQ(scene.handler.queue.size(), 1u);
    EXPECT_EQ(scene.handler.queue.front().GetType(), typeA);

    // Direct delivery resumes. The B has no subscriber and the A queued earlier is not drained, so
    // the log holds only the calls of the last post.
    scene.dispatcher.SetPostHandler(nullptr);
    scene.dispatcher.Post(CommunicatorEvent(typeB));
    scene.dispatcher.Post(CommunicatorEvent(typeA));
    EXPECT_EQ(scene.log, "1A 2A");
}

TEST(EventDispatcherTest, DoubleSubscriptionCallsTwiceAndOneUnsubscribeLeavesOne)
{
    Scene scene(1, false);
    scene.subscribe(1, 'A');
    scene.subscribe(1, 'A');
    scene.post('A');
    EXPECT_EQ(scene.log, "1A 1A");
    scene.log.clear();
    // Removes one of the two equal subscriptions, not both.
    scene.dispatcher.Unsubscribe(scene.listeners[0].get(), typeA);
    scene.post('A');
    EXPECT_EQ(scene.log, "1A");
}

TEST(EventDispatcherTest, UnsubscribingWhatWasNeverSubscribedChangesNothing)
{
    Scene scene(2, false);
    scene.subscribe(1, 'A');
    // Three kinds of miss: a listener subscribed only to another type, a listener with no
    // subscription, and a type without subscribers.
    scene.dispatcher.Unsubscribe(scene.listeners[0].get(), typeB);
    scene.dispatcher.Unsubscribe(scene.listeners[1].get(), typeA);
    scene.dispatcher.Unsubscribe(scene.listeners[1].get(), CommunicatorEventTypes::PresenceEvent);
    scene.post('A');
    EXPECT_EQ(scene.log, "1A");
}

TEST(EventDispatcherTest, DefaultSubscriptionReachesOnEvent)
{
    struct Counting : EventListener
    {
        void OnEvent(const CommunicatorEvent &event) override { types.push_back(letterOf(event.GetType())); }
        std::string types;
    } listener;
    EventDispatcher dispatcher;
    // With no callback given, the event goes to the virtual OnEvent.
    dispatcher.Subscribe(&listener, typeB);
    dispatcher.Post(CommunicatorEvent(typeA));
    dispatcher.Post(CommunicatorEvent(typeB));
    EXPECT_EQ(listener.types, "B");
}

namespace {

// A listener whose callback blocks until released, to hold a dispatch open.
class BlockingListener : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent &) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the other methods can take it while the callback is held.
        // The predicate also covers a release that came before the wait.
        changed.wait(lock, [this] { return released; });
        inside = false;
        returned = true;
    }

    // Call this before release: once the callback moves on, `inside` is false again and a later
    // wait might not end.
    void waitUntilInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        // Notified with the mutex still held. The callback cannot continue before the unlock, so
        // the listener is not deleted while its condition variable is in use here.
        changed.notify_all();
    }
    bool hasReturned()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return returned;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    bool returned = false;
};

} // namespace

TEST(EventDispatcherTest, UnsubscribeFromAnotherThreadWaitsForTheRunningCallback)
{
    EventDispatcher dispatcher;
    auto *listener = new BlockingListener;
    dispatcher.Subscribe(listener, typeA);
    std::thread gui([&] { dispatcher.Dispatch(CommunicatorEvent(typeA)); });
    listener->waitUntilInside();

    std::atomic<bool> unsubscribed {false};
    // A plain bool is enough, as it is read only after the writing thread has been joined.
    bool callbackHadReturned = false;
    std::thread service([&] {
        dispatcher.Unsubscribe(listener, typeA);
        // Has to be asked between Unsubscribe and the deletion: it records whether the callback
        // was over when Unsubscribe returned.
        callbackHadReturned = listener->hasReturned();
        unsubscribed = true;
        // The service may now destroy its listener.
        delete listener;
    });
    // Gives an Unsubscribe that does not wait the time to return too early. A slow thread start
    // only leaves the flag false, so it cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unsubscribed);
    listener->release();
    service.join();
    gui.join();
    EXPECT_TRUE(callbackHadReturned);

    // Gone from the list as well: a call now would touch the deleted listener.
    dispatcher.Dispatch(CommunicatorEvent(typeA));
}

TEST(EventDispatcherTest, ServiceThreadsChangeSubscriptionsWhileEventsAreDispatched)
{
    struct Counter : EventListener
    {
        void OnEvent(const CommunicatorEvent &) override { ++calls; }
        // Atomic because callbacks run on the dispatching thread and, for posts of B, on the
        // service threads.
        std::atomic<int> calls {0};
    };
    EventDispatcher dispatcher;
    Counter steady;
    dispatcher.Subscribe(&steady, typeA);
    std::atomic<bool> stop {false};
    std::vector<std::thread> services;
    for (int t = 0; t < 4; ++t) {
        services.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Each round subscribes a fresh listener and unsubscribes it
                // before destroying it, to both the dispatched type and another.
                auto listener = std::make_unique<Counter>();
                // Alternates by round, and neighbouring threads are out of step, so both lists
                // keep changing during the run.
                const CommunicatorEventType &type = (i + t) % 2 ? typeA : typeB;
                dispatcher.Subscribe(listener.get(), type);
                // With no post handler this delivers on the service thread itself, so dispatches
                // of B overlap with each other and with those of A.
                dispatcher.Post(CommunicatorEvent(typeB));
                // Must come before the end of the round, where the unique_ptr destroys the
                // listener.
                dispatcher.Unsubscribe(listener.get(), type);
            }
        });
    }
    std::thread gui([&] {
        while (!stop)
            dispatcher.Dispatch(CommunicatorEvent(typeA));
    });
    for (auto &service : services)
        service.join();
    // Set only after the service threads have finished, so that dispatching goes on for as long as
    // they change subscriptions.
    stop = true;
    gui.join();

    // Only the steady listener is left.
    int before = steady.calls;
    Counter probe;
    dispatcher.Subscribe(&probe, typeA);
    dispatcher.Dispatch(CommunicatorEvent(typeA));
    // Exactly one more call shows that the steady subscription was neither lost nor doubled, and
    // the probe shows that the list still takes new listeners.
    EXPECT_EQ(steady.calls, before + 1);
    EXPECT_EQ(probe.calls, 1);
}
