#include "CLQueuedCall.h"

#include "CLHandOver.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace {

const QEvent::Type kEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class QueuedCallEvent : public QEvent
{
public:
    explicit QueuedCallEvent(std::function<void()> call)
        : QEvent(kEventType)
        , m_call(std::move(call))
    { }
    // Also where a dropped call is freed, on the thread that drops it.
    ~QueuedCallEvent() override { CLHandOver::TakeOver(this); }

    void Run() { m_call(); }

private:
    std::function<void()> m_call;
};

// Every event a thread is given passes here before its receiver sees it; only
// queued calls are taken (and then not given to the receiver). Most events are
// Qt's own, made on another thread under Qt's lock: their type is read without
// the checker, and only a queued call is taken over.
bool RunQueuedCall(void **notification)
{
    auto *event = static_cast<QEvent *>(notification[1]);
    QEvent::Type type;
    {
        const CLHandOver::Unchecked unchecked;
        type = event->type();
    }
    if (type != kEventType)
        return false;
    CLHandOver::TakeOver(event);
    static_cast<QueuedCallEvent *>(event)->Run();
    *static_cast<bool *>(notification[2]) = true;
    return true;
}

// At load, before any thread can deliver an event: Qt's list of these hooks has no lock.
const bool kRunnerInstalled = QInternal::registerCallback(QInternal::EventNotifyCallback, RunQueuedCall);

} // namespace

bool CLQueuedCall::Post(QObject *context, std::function<void()> call)
{
    if (!context || !call || !kRunnerInstalled)
        return false;
    auto *event = new QueuedCallEvent(std::move(call));
    // Keyed by the event: taken over where it is delivered or freed.
    CLHandOver::Publish(event);
    {
        // Qt files the event in the receiving thread's queue under its own lock,
        // growing the queue or moving its tail up past events of lower priority
        // (a widget's update request) in functions without a name a checker can
        // read; the receiving thread does the same with its own posts. Nothing of
        // ours is read or written there but the event, handed over above.
        const CLHandOver::Unchecked unchecked;
        QCoreApplication::postEvent(context, event);
    }
    return true;
}
