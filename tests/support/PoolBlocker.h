#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Holds a pool at one thread, busy with work that waits for the blocker's end
// (or Release), so that what is started on the pool stays queued meanwhile: a
// Communicator's bootstrappers, whose requested states (5 and 6) can then be
// seen and acted on, or a contact search. The thread goes on after ten seconds
// whatever happens; the pool's thread count comes back with the destructor.
// Threads: the test's.
class PoolBlocker
{
public:
    explicit PoolBlocker(QThreadPool *pool)
        : m_pool(pool)
        , m_gate(std::make_shared<Gate>())
        , m_maxThreads(pool->maxThreadCount())
    {
        m_pool->setMaxThreadCount(1);
        m_pool->start(new Blocker(m_gate));
        std::unique_lock<std::mutex> locker(m_gate->lock);
        m_gate->changed.wait_for(locker, std::chrono::seconds(5), [this] { return m_gate->running; });
    }
    ~PoolBlocker()
    {
        Release();
        m_pool->setMaxThreadCount(m_maxThreads);
    }
    PoolBlocker(const PoolBlocker &) = delete;
    PoolBlocker &operator=(const PoolBlocker &) = delete;

    // Lets the pool's thread go on to the queued work.
    void Release()
    {
        std::lock_guard<std::mutex> locker(m_gate->lock);
        m_gate->released = true;
        m_gate->changed.notify_all();
    }

private:
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
    };

    // Shares the gate, so that it outlives whichever side ends last.
    class Blocker : public QRunnable
    {
    public:
        explicit Blocker(std::shared_ptr<Gate> gate)
            : m_gate(std::move(gate))
        {
            m_built.store(true, std::memory_order_release);
        }
        void run() override
        {
            // Pairs with the constructor: the sanitizer cannot see the pool's own hand-over.
            m_built.load(std::memory_order_acquire);
            std::unique_lock<std::mutex> locker(m_gate->lock);
            m_gate->running = true;
            m_gate->changed.notify_all();
            m_gate->changed.wait_for(locker, std::chrono::seconds(10), [this] { return m_gate->released; });
        }

    private:
        std::shared_ptr<Gate> m_gate;
        std::atomic<bool> m_built {false};
    };

    QThreadPool *const m_pool;
    std::shared_ptr<Gate> m_gate;
    const int m_maxThreads;
};
