#pragma once

#include "CLMutex.h"
#include "CLPointer.h"

#include <new>

// A CLPointer whose chain shares a mutex, so that copies may be made and
// dropped on several threads at once. The mutex guards the chain only: the
// shared object itself is read and written without a lock.
template <class T> class CLSyncPointer : public CLPointer<T>
{
public:
    // A binary semaphore: not recursive, so the chain code never takes it twice.
    class CLSyncPointerMutex : public CLMutex, public CLPointer<T>::CLPointerMutex
    {
    public:
        bool lock() override { return CLMutex::lock(); }
        bool unlock() override { return CLMutex::unlock(); }
    };

    // A null pointer that already holds a mutex of its own.
    CLSyncPointer() { createMutex(); }
    explicit CLSyncPointer(T *object)
        : CLPointer<T>(object)
    {
        createMutex();
    }
    // A copy takes the source's mutex; it creates none.
    CLSyncPointer(const CLSyncPointer &other)
        : CLPointer<T>(other)
    { }
    CLSyncPointer &operator=(const CLSyncPointer &other)
    {
        CLPointer<T>::operator=(other);
        return *this;
    }

    // Without memory for the mutex the chain stays unsynchronised; the pointer
    // classes have no error path.
    void createMutex()
    {
        if (!this->hasMutex())
            this->setMutex(new (std::nothrow) CLSyncPointerMutex);
    }
};
