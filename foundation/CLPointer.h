#pragma once

// Shared ownership without a counter: every pointer that shares an object is
// linked to the others in a doubly linked chain of co-owners, and the one that
// leaves the chain last deletes the object.
//
// Threads: a plain CLPointer chain belongs to one thread. A chain with a mutex
// (see CLSyncPointer) may be copied and released on several threads at once;
// the mutex guards the links (prev, next) of the whole chain, never the shared
// object itself. Each pointer is used by one thread at a time: copying from a
// pointer while another thread releases that very pointer is the caller's bug.
template <class T> class CLPointer
{
public:
    // The lock a chain shares. Not recursive.
    class CLPointerMutex
    {
    public:
        virtual ~CLPointerMutex() = default;
        virtual bool lock() = 0;
        virtual bool unlock() = 0;
    };

    CLPointer() = default;
    explicit CLPointer(T *object)
        : m_object(object)
    { }
    CLPointer(const CLPointer &other) { attach(other); }
    virtual ~CLPointer() { release(); }

    CLPointer &operator=(const CLPointer &other)
    {
        // Releasing first would delete an object this pointer alone owns before
        // re-attaching to it.
        if (&other == this)
            return *this;
        release();
        attach(other);
        return *this;
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    bool isNull() const { return m_object == nullptr; }

    // Whether another pointer shares the object; read under the chain's lock.
    bool isShared() const
    {
        CLPointerMutex *mutex = m_mutex;
        if (mutex)
            mutex->lock();
        bool shared = m_prev || m_next;
        if (mutex)
            mutex->unlock();
        return shared;
    }
    bool hasMutex() const { return m_mutex != nullptr; }

    // Joins other's chain, directly after other. Only on a pointer that holds
    // nothing; attaching to a null pointer links nothing and takes no mutex.
    void attach(const CLPointer &other)
    {
        CLPointerMutex *mutex = other.m_mutex;
        if (mutex)
            mutex->lock();
        if (other.m_object) {
            m_object = other.m_object;
            m_mutex = other.m_mutex;
            m_next = other.m_next;
            m_prev = &other;
            other.m_next = this;
            if (m_next)
                m_next->m_prev = this;
        }
        if (mutex)
            mutex->unlock();
    }

    // Leaves the chain; the last owner deletes the object and the mutex.
    void release()
    {
        CLPointerMutex *mutex = m_mutex;
        if (mutex)
            mutex->lock();
        if (!m_prev && !m_next) {
            T *object = m_object;
            m_object = nullptr;
            delete object;
            if (mutex) {
                m_mutex = nullptr;
                mutex->unlock();
                delete mutex;
            }
            return;
        }
        if (m_prev)
            m_prev->m_next = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        m_prev = nullptr;
        m_next = nullptr;
        m_object = nullptr;
        m_mutex = nullptr;
        if (mutex)
            mutex->unlock();
    }

protected:
    // Gives the chain the mutex if this pointer has none. Called on pointers
    // that are not linked yet, so in practice only this one receives it.
    void setMutex(CLPointerMutex *mutex)
    {
        if (m_mutex || !mutex)
            return;
        m_mutex = mutex;
        for (const CLPointer *p = m_next; p && p != this; p = p->m_next)
            p->m_mutex = mutex;
    }

private:
    T *m_object = nullptr;
    mutable const CLPointer *m_prev = nullptr;
    mutable const CLPointer *m_next = nullptr;
    mutable CLPointerMutex *m_mutex = nullptr;
};
