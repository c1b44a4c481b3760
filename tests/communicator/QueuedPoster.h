#pragma once

#include "CommunicatorEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

// Stands in for the GUI bridge in tests: events posted on any thread are kept
// in order and dispatched on the main thread, by RunEventsUntil. The hand-over
// goes through the poster's own lock rather than Qt's event queue, whose
// locking ThreadSanitizer cannot see. Build, use and destroy posters on the
// main thread; a poster must outlive the dispatcher's owner, since a post on
// another thread may still reach it.
class QueuedPoster : public EventListener
{
public:
    explicit QueuedPoster(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->SetPostHandler(this);
        Live().push_back(this);
    }
    ~QueuedPoster() override { Live().erase(std::find(Live().begin(), Live().end(), this)); }

    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_queue.emplace_back(event);
    }

    // Dispatches what was posted so far, in order, on the calling thread.
    void Drain()
    {
        for (;;) {
            std::unique_lock<std::mutex> locker(m_lock);
            if (m_queue.empty())
                return;
            CommunicatorEvent next = m_queue.front();
            m_queue.pop_front();
            locker.unlock();
            m_dispatcher->Dispatch(next);
        }
    }

    static void DrainAll()
    {
        const std::vector<QueuedPoster *> posters = Live();
        for (QueuedPoster *poster : posters)
            poster->Drain();
    }

private:
    static std::vector<QueuedPoster *> &Live()
    {
        static std::vector<QueuedPoster *> posters;
        return posters;
    }

    EventDispatcher *m_dispatcher;
    std::mutex m_lock;
    std::deque<CommunicatorEvent> m_queue;
};

// The one application object of a test program, made on first use on the main thread.
inline QCoreApplication *TestApplication()
{
    static int argc = 1;
    static char name[] = "communicator-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application
        = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return application;
}

// Runs the main thread's event loop and dispatches the posted events until
// done() holds, at most timeoutMs.
template <typename Condition> bool RunEventsUntil(Condition done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QueuedPoster::DrainAll();
        if (done())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
