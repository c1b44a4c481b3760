#include "CLQueuedCall.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define CL_QUEUED_CALL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CL_QUEUED_CALL_TSAN 1
#endif
#endif

#ifdef CL_QUEUED_CALL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

const QEvent::Type kEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// The hand-over edge for race checkers, on the event's own address: everything the
// posting thread wrote before the release is seen by the thread that acquires.
void Publish(void *handedOver)
{
#ifdef CL_QUEUED_CALL_TSAN
    __tsan_release(handedOver);
#else
    (void)handedOver;
#endif
}

void TakeOver(void *handedOver)
{
#ifdef CL_QUEUED_CALL_TSAN
    __tsan_acquire(handedOver);
#else
    (void)handedOver;
#endif
}

class QueuedCallEvent : public QEvent
{
public:
    explicit QueuedCallEvent(std::function<void()> call)
        : QEvent(kEventType)
        , m_call(std::move(call))
    { }
    // Also where a dropped call is freed, on the thread that drops it.
    ~QueuedCallEvent() override { TakeOver(this); }

    void Run() { m_call(); }

private:
    std::function<void()> m_call;
};

// Every event a thread is given passes here before its receiver sees it; only
// queued calls are taken (and then not given to the receiver). Any event is
// taken over before its type is read: a queued call's type was written on the
// posting thread.
bool RunQueuedCall(void **notification)
{
    auto *event = static_cast<QEvent *>(notification[1]);
    TakeOver(event);
    if (event->type() != kEventType)
        return false;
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
    Publish(event);
    QCoreApplication::postEvent(context, event);
    return true;
}
