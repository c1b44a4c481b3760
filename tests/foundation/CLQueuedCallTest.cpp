#include "CLQueuedCall.h"
#include "RaceProbe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Destroyed where its owner is freed: shows which thread freed a dropped call.
struct FreedOn
{
    explicit FreedOn(std::vector<QThread *> *threads)
        : threads(threads)
    { }
    ~FreedOn() { threads->push_back(QThread::currentThread()); }
    std::vector<QThread *> *threads;
};

} // namespace

TEST(CLQueuedCallTest, RunsCallsOnTheContextsThreadInPostingOrderAndDropsThoseOfADeletedContext)
{
    RaceProbeApplication();
    QObject context;
    std::vector<int> order;
    std::vector<QThread *> threads;
    std::vector<QThread *> freedOn;
    auto dropped = std::make_unique<QObject>();
    bool droppedRan = false;
    std::thread worker([&] {
        for (int number = 0; number < 5; ++number) {
            EXPECT_TRUE(CLQueuedCall::Post(&context, [&, number] {
                order.push_back(number);
                threads.push_back(QThread::currentThread());
            }));
        }
        auto freed = std::make_shared<FreedOn>(&freedOn);
        EXPECT_TRUE(CLQueuedCall::Post(dropped.get(), [&droppedRan, freed] { droppedRan = true; }));
    });
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs on the posting thread";
    dropped.reset();
    ASSERT_TRUE(RaceProbeDeliverUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4}));
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_FALSE(droppedRan);
    EXPECT_EQ(freedOn, (std::vector<QThread *> {QThread::currentThread()})) << "freed with its deleted context";

    EXPECT_FALSE(CLQueuedCall::Post(nullptr, [] {}));
    EXPECT_FALSE(CLQueuedCall::Post(&context, nullptr));
}

// A signal to queue, for the checker's tests below. Outside the anonymous
// namespace: moc's members of an unused class there would be warned about.
class QueuedSignalEmitter : public QObject
{
    Q_OBJECT
signals:
    void ping();
};

#if defined(__SANITIZE_THREAD__)

namespace {

class PingReceiver : public QObject
{
public:
    explicit PingReceiver(std::function<void()> onPing)
        : onPing(std::move(onPing))
    { }
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        onPing();
        return true;
    }
    std::function<void()> onPing;
};

enum class Hand { QueuedCall, InvokeMethod, QueuedSignal, PostedEvent };

// In a process of its own: a worker posts a handler that reads `value` to this
// thread, the handler runs here, and the worker writes `value` before or after
// its post, then waits until the handler has read: the worker's end, which the
// checker takes for a hand-over, comes after both accesses, and neither leaves
// the checker's history before the other is made. Ends the process;
// ThreadSanitizer's exit status tells whether it reported a race.
[[noreturn]] void HandOverAndExit(Hand hand, bool writeAfterPost)
{
    RaceProbeApplication();
    auto value = std::make_unique<int>(0);
    int seen = -1; // this thread's only
    RaceProbeGate read;
    const std::function<void()> handler = [&] {
        seen = *value;
        read.open();
    };
    QueuedSignalEmitter emitter;
    PingReceiver receiver(handler);
    QObject::connect(&emitter, &QueuedSignalEmitter::ping, &receiver, handler, Qt::QueuedConnection);

    std::thread worker([&] {
        if (!writeAfterPost)
            *value = 1;
        switch (hand) {
        case Hand::QueuedCall:
            CLQueuedCall::Post(&receiver, handler);
            break;
        case Hand::InvokeMethod:
            QMetaObject::invokeMethod(&receiver, handler, Qt::QueuedConnection);
            break;
        case Hand::QueuedSignal:
            emit emitter.ping();
            break;
        case Hand::PostedEvent:
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
            break;
        }
        if (writeAfterPost)
            *value = 1;
        read.waitOpen();
    });
    const bool ran = RaceProbeDeliverUntil([&] { return seen != -1; });
    worker.join();
    std::exit(ran ? 0 : 3);
}

} // namespace

// Proves both halves of the queued calls' hand-over for ThreadSanitizer, with this
// program's suppressions (those of every test program) in force: what a worker
// wrote before posting a call is ordered before the call, and a handler's race
// with what the worker writes after posting is still reported, whichever way
// the handler was queued. Qt's own queue, unannotated, is reported even for a
// write before the post: its lock is invisible to the checker.
TEST(CLQueuedCallTest, AHandlersRaceWithThePosterIsReportedAndAHandOverIsNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        Hand hand;
        bool writeAfterPost;
        bool expectReport;
    } kCases[] = {
        {"queued call, written before the post", Hand::QueuedCall, false, false},
        {"queued call, written after the post", Hand::QueuedCall, true, true},
        {"Qt's functor call, written before the post", Hand::InvokeMethod, false, true},
        {"Qt's functor call, written after the post", Hand::InvokeMethod, true, true},
        {"queued signal, written after the emission", Hand::QueuedSignal, true, true},
        {"posted event, written after the post", Hand::PostedEvent, true, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.expectReport)
            EXPECT_EXIT(HandOverAndExit(c.hand, c.writeAfterPost), RaceProbeReported, kRaceProbeDataRace);
        else
            EXPECT_EXIT(HandOverAndExit(c.hand, c.writeAfterPost), ::testing::ExitedWithCode(0), "");
    }
}

#endif

#include "CLQueuedCallTest.moc"
