// The event thread "zorv_event_thread": connection-state, call-state, call-report and
// NOTIFY callbacks leave the stack's threads through this queue, so that the object
// side may block or call back into zorv.

#include "zorv_p.h"

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace zorv_internal;

namespace {

enum EventKind {
    ConnectionStateEvent = 0,
    CallStateEvent = 1,
    CallsQueueStateEvent = 2,
    CallQualityReportEvent = 3,
    NotifyEvent = 4,
    CallParkStateEvent = 5,
};

struct EventNode
{
    int kind = 0;
    int numbers[4] = {};
    std::u16string texts[2];
    bool hasText[2] = {};
    void *userData = nullptr;
};

// The queue, guarded by "zorv_event_queue_mutex", and the manual-reset event
// "zorv_event" (a flag under the same mutex with a condition). Both outlive every
// stack life, so a stack thread may post while disconnect stops the thread.
std::mutex g_queueMutex;
std::condition_variable g_wakeUp;
bool g_signalled = false; // g_queueMutex
bool g_stop = true; // g_queueMutex
std::deque<EventNode> g_queue; // g_queueMutex
pj_pool_t *g_pool = nullptr; // API lock
pj_thread_t *g_thread = nullptr; // API lock

void deliver(const EventNode &node)
{
    ZorvState &s = state();
    const zorv_softphone_callbacks &cb = s.callbacks;
    switch (node.kind) {
    case ConnectionStateEvent:
        if (cb.on_connection_state)
            cb.on_connection_state(node.numbers[0], node.numbers[1], s.callbackContext);
        break;
    case CallStateEvent:
        if (cb.on_call_state) {
            void *userData = node.userData;
            // The object side may have attached its data after the event was queued.
            if (!userData && pjsua_call_is_active(node.numbers[0]))
                userData = pjsua_call_get_user_data(node.numbers[0]);
            cb.on_call_state(node.numbers[0], node.numbers[1], node.numbers[2], node.texts[0].c_str(),
                node.hasText[1] ? node.texts[1].c_str() : nullptr, node.numbers[3], userData);
        }
        break;
    case CallsQueueStateEvent:
        if (cb.on_calls_queue_state)
            cb.on_calls_queue_state(node.numbers[0]);
        break;
    case CallQualityReportEvent:
        if (cb.on_call_quality_report_cb)
            cb.on_call_quality_report_cb(
                node.numbers[0], node.hasText[0] ? node.texts[0].c_str() : nullptr, s.callbackContext);
        break;
    case NotifyEvent:
        if (cb.on_notify_cb)
            cb.on_notify_cb(node.hasText[0] ? node.texts[0].c_str() : nullptr, node.numbers[0]);
        break;
    case CallParkStateEvent:
        if (cb.on_callpark_state_cb)
            cb.on_callpark_state_cb();
        break;
    default:
        break;
    }
}

int eventLoop(void *)
{
    for (;;) {
        std::deque<EventNode> batch;
        {
            std::unique_lock<std::mutex> lock(g_queueMutex);
            g_wakeUp.wait(lock, [] { return g_signalled; });
            if (g_stop)
                break;
            batch.swap(g_queue);
            // Reset under the mutex: a post after the unlock sets the event again.
            g_signalled = false;
        }
        for (const EventNode &node : batch)
            deliver(node);
    }
    return 0;
}

void post(EventNode &&node)
{
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        if (g_stop)
            return; // dropped after the stop
        g_queue.push_back(std::move(node));
        g_signalled = true;
    }
    g_wakeUp.notify_one();
}

// A node with one number and one text that may be null.
void postNumberAndText(int kind, int number, const char16_t *text)
{
    EventNode node;
    node.kind = kind;
    node.numbers[0] = number;
    if (text) {
        node.texts[0] = text;
        node.hasText[0] = true;
    }
    post(std::move(node));
}

} // namespace

namespace zorv_internal {

pj_status_t startEventThread()
{
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_stop = false;
        g_signalled = false;
        g_queue.clear();
    }
    g_pool = pjsua_pool_create("zorv_events", 512, 512);
    if (!g_pool)
        return PJ_ENOMEM;
    return pj_thread_create(g_pool, "zorv_event_thread", &eventLoop, nullptr, 0, 0, &g_thread);
}

void stopEventThread()
{
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_stop = true;
        g_signalled = true;
        g_queue.clear(); // not delivered
    }
    g_wakeUp.notify_one();
    if (g_thread) {
        if (pj_thread_join(g_thread) != PJ_SUCCESS)
            zorvLog(2, "disconnect: unable to join the event thread");
        pj_thread_destroy(g_thread);
        g_thread = nullptr;
    }
    if (g_pool) {
        pj_pool_release(g_pool);
        g_pool = nullptr;
    }
}

void postConnectionState(int connectionState, int lastStatus)
{
    EventNode node;
    node.kind = ConnectionStateEvent;
    node.numbers[0] = connectionState;
    node.numbers[1] = lastStatus;
    post(std::move(node));
}

void postNotify(const char16_t *body, int value)
{
    postNumberAndText(NotifyEvent, value, body);
}

void postCallReport(int line, const char16_t *file)
{
    postNumberAndText(CallQualityReportEvent, line, file);
}

// events: queue and call-park changes, when queue_feature_events asks for the event thread.
void postQueueState(int queueId)
{
    EventNode node;
    node.kind = CallsQueueStateEvent;
    node.numbers[0] = queueId;
    post(std::move(node));
}

void postCallParkState()
{
    EventNode node;
    node.kind = CallParkStateEvent;
    post(std::move(node));
}

} // namespace zorv_internal

// ---- calls ----------------------------------------------------------------------

namespace zorv_internal {

void postCallState(int line, int callState, int isIncoming, const std::u16string &address, const char16_t *muhg,
    int lastStatus, void *userData)
{
    EventNode node;
    node.kind = CallStateEvent;
    node.numbers[0] = line;
    node.numbers[1] = callState;
    node.numbers[2] = isIncoming;
    node.numbers[3] = lastStatus;
    node.texts[0] = address;
    node.hasText[0] = true;
    if (muhg) {
        node.texts[1] = muhg;
        node.hasText[1] = true;
    }
    node.userData = userData;
    post(std::move(node));
}

} // namespace zorv_internal
