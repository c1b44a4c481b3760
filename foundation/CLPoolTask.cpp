#include "CLPoolTask.h"

#include "CLHandOver.h"
#include "CLQueuedCall.h"

#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace {

// Where the end of a task with a done call goes. Made on the context's thread
// and freed there once its call ran or was dropped: the pool thread can always
// post to it, whenever the context goes.
class Delivery : public QObject
{
public:
    Delivery(QObject *context, std::function<void()> done)
        : m_context(context)
        , m_done(std::move(done))
    { }

    // On the context's thread.
    void Deliver()
    {
        if (m_context)
            m_done();
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_done;
};

// Freed by the pool after it ran.
class PoolTask : public QRunnable
{
public:
    PoolTask(std::function<void()> work, std::shared_ptr<Delivery> delivery)
        : m_work(std::move(work))
        , m_delivery(std::move(delivery))
    { }

    void run() override
    {
        // Before anything of the task is read: all of it was written on the starting thread.
        CLHandOver::TakeOver(this);
        m_work();
        m_work = nullptr;
        if (!m_delivery)
            return;
        QObject *receiver = m_delivery.get();
        CLQueuedCall::Post(receiver, [delivery = std::move(m_delivery)] { delivery->Deliver(); });
    }

private:
    std::function<void()> m_work;
    std::shared_ptr<Delivery> m_delivery;
};

bool StartTask(QThreadPool *pool, std::function<void()> work, std::shared_ptr<Delivery> delivery)
{
    auto *task = new PoolTask(std::move(work), std::move(delivery));
    CLHandOver::Publish(task);
    pool->start(task);
    return true;
}

} // namespace

bool CLPoolTask::Start(std::function<void()> work)
{
    if (!work)
        return false;
    return StartTask(QThreadPool::globalInstance(), std::move(work), nullptr);
}

bool CLPoolTask::Start(QThreadPool *pool, std::function<void()> work)
{
    if (!pool || !work)
        return false;
    return StartTask(pool, std::move(work), nullptr);
}

bool CLPoolTask::Start(std::function<void()> work, QObject *context, std::function<void()> done)
{
    if (!work || !context || !done || context->thread() != QThread::currentThread())
        return false;
    return StartTask(
        QThreadPool::globalInstance(), std::move(work), std::make_shared<Delivery>(context, std::move(done)));
}
