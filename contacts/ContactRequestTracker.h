#pragma once

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <mutex>

class ContactAsyncRequest;
class ContactManagerBackend;
class QThread;

// The bookkeeping between one back-end and the requests attached to it,
// shared by both so that either may go first: a request deleted while its
// search runs is never delivered into, and a back-end is never called after
// it shut down.
//
// Threads: any. The mutex guards every field; it is never held while the
// back-end runs or a signal is emitted, so calls into the back-end are counted
// and shutdown waits for them and for the running tasks.
class ContactRequestTracker
{
public:
    explicit ContactRequestTracker(ContactManagerBackend *backend);

    void attach(ContactAsyncRequest *request);
    // The back-end's startRequest / cancelRequest; false once it shut down.
    bool start(ContactAsyncRequest *request);
    bool cancel(ContactAsyncRequest *request);
    // Forgets the request; waits while another thread delivers into it.
    void requestDestroyed(ContactAsyncRequest *request);

    // A background task of the back-end begins; false once it shut down.
    bool taskStarted();
    void taskFinished();

    // While true the request stays alive (its deletion waits), so its signals
    // may be emitted; every true is followed by endDelivery.
    bool beginDelivery(ContactAsyncRequest *request);
    // Whether the request was deleted during the delivery (by a receiver on this thread).
    bool isAttached(ContactAsyncRequest *request);
    void endDelivery(ContactAsyncRequest *request);

    // No further calls reach the back-end; returns once the calls and tasks
    // under way have ended, those still queued on Qt's global pool included.
    // Never call it from one of those tasks, nor from any thread of that pool,
    // where the tasks it waits for may be queued behind it.
    void shutdown();

private:
    // Calls the back-end outside the mutex, counted so that shutdown waits for it.
    bool callBackend(ContactAsyncRequest *request, bool (ContactManagerBackend::*call)(ContactAsyncRequest *));

    std::mutex m_mutex;
    std::condition_variable m_changed;
    ContactManagerBackend *m_backend;
    QSet<ContactAsyncRequest *> m_requests;
    QHash<ContactAsyncRequest *, QThread *> m_deliveries;
    int m_calls = 0;
    int m_tasks = 0;
};
