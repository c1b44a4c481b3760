/*
 * Checks the bridge that an EventDispatcher hands its posted events to, with a recorder subscribed
 * at the other end. Posting only queues an event; the recorder sees it once the thread that owns
 * the application object processes its Qt events. One test follows ten events from a worker thread
 * to that point, the other destroys the bridge while events still wait and counts the payloads
 * freed.
 */
#include "QtCommunicatorEventListener.h"

#include "CommunicatorEvent.h"
#include "CommunicatorEventTypes.h"
#include "CountingObject.h"
#include "EventDispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

// Built on the first call, so the thread of the first test to run becomes the GUI thread; later
// calls return the same object.
QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "QtCommunicatorEventListenerTest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// An event that carries its sequence number and an object whose destruction is counted.
class NumberedEvent : public CommunicatorEvent
{
public:
    explicit NumberedEvent(int number)
        : CommunicatorEvent(CommunicatorEventTypes::VoicemailEvent)
    {
        Put(0, new CLInteger(number));
        Put(1, new CountingObject(number));
    }
    // Rewraps a received event, which arrives as the base type, so that number() can read it.
    explicit NumberedEvent(const CommunicatorEvent &event)
        : CommunicatorEvent(event)
    { }
    int number() const { return GetInteger(0, -1); }
};

class Recorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent &event) override
    {
        numbers.push_back(NumberedEvent(event).number());
        threads.push_back(QThread::currentThread());
    }
    std::vector<int> numbers;
    std::vector<QThread *> threads;
};

} // namespace

TEST(QtCommunicatorEventListenerTest, EventsPostedFromAWorkerAreDispatchedOnTheGuiThreadInOrder)
{
    application();
    EventDispatcher dispatcher;
    QtCommunicatorEventListener bridge(&dispatcher);
    Recorder recorder;
    dispatcher.Subscribe(&recorder, CommunicatorEventTypes::VoicemailEvent);
    dispatcher.SetPostHandler(&bridge);

    std::thread worker([&dispatcher] {
        for (int number = 0; number < 10; ++number)
            dispatcher.Post(NumberedEvent(number));
    });
    // Joining first makes reading the recorder free of a data race, and this thread has run no
    // event loop yet, so the list must still be empty.
    worker.join();
    EXPECT_TRUE(recorder.numbers.empty()) << "nothing is dispatched on the posting thread";

    QElapsedTimer elapsed;
    elapsed.start();
    // Stops at ten events or at the time limit; a shortfall then fails the comparison below
    // instead of hanging.
    while (recorder.numbers.size() < 10 && elapsed.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(recorder.numbers, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (QThread *thread : recorder.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // Detaches both locals while they still exist, since the dispatcher, declared first, is
    // destroyed last.
    dispatcher.SetPostHandler(nullptr);
    dispatcher.Unsubscribe(&recorder, CommunicatorEventTypes::VoicemailEvent);
}

TEST(QtCommunicatorEventListenerTest, EventsStillQueuedAtDestructionAreFreedWithTheirPayload)
{
    application();
    EventDispatcher dispatcher;
    Recorder recorder;
    dispatcher.Subscribe(&recorder, CommunicatorEventTypes::VoicemailEvent);
    // The counter runs on across tests, so only the difference counts: 10 before must become 15
    // after.
    const int destroyedBefore = CountingObject::destroyed;
    {
        auto bridge = std::make_unique<QtCommunicatorEventListener>(&dispatcher);
        dispatcher.SetPostHandler(bridge.get());
        for (int number = 0; number < 5; ++number)
            dispatcher.Post(NumberedEvent(number));
        EXPECT_EQ(CountingObject::destroyed, destroyedBefore) << "the queued copies keep the payload alive";
        dispatcher.SetPostHandler(nullptr);
    }
    EXPECT_EQ(CountingObject::destroyed, destroyedBefore + 5);
    // Gives any event that outlived the bridge its chance to reach the recorder, which is still
    // subscribed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.numbers.empty());
    dispatcher.Unsubscribe(&recorder, CommunicatorEventTypes::VoicemailEvent);
}
