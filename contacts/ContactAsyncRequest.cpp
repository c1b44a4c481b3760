/*
 * Implements the part common to background contact requests: guarded reads of the state and error,
 * and the hand-over of start and cancel to the attached tracker. Each of these two checks the
 * state under the mutex, copies the shared tracker pointer and calls the tracker unlocked. The
 * state is only read here, not changed.
 */
#include "ContactAsyncRequest.h"

#include "ContactAsyncRequest_p.h"
#include "ContactRequestTracker.h"

namespace {

// Queued stateChanged signals carry the state by this name.
[[maybe_unused]] const int kStateMetaType = qRegisterMetaType<ContactAsyncRequest::State>("ContactAsyncRequest::State");

} // namespace

ContactAsyncRequest::ContactAsyncRequest(ContactAsyncRequestPrivate *d, QObject *parent)
    : QObject(parent)
    , d_ptr(d)
{ }

ContactAsyncRequest::~ContactAsyncRequest()
{
    // This must come before the delete, because detaching locks the mutex inside d_ptr.
    detachFromBackend();
    delete d_ptr;
}

void ContactAsyncRequest::detachFromBackend()
{
    // Swapping the pointer out under the mutex makes a second call find null and do nothing.
    QSharedPointer<ContactRequestTracker> backend;
    {
        std::lock_guard<std::mutex> locker(d_ptr->mutex);
        backend.swap(d_ptr->backend);
    }
    if (backend)
        backend->requestDestroyed(this);
}

ContactAsyncRequest::State ContactAsyncRequest::state() const
{
    std::lock_guard<std::mutex> locker(d_ptr->mutex);
    return d_ptr->state;
}

CLStatusCode ContactAsyncRequest::error() const
{
    std::lock_guard<std::mutex> locker(d_ptr->mutex);
    return d_ptr->error;
}

ContactAsyncRequest::Type ContactAsyncRequest::type() const
{
    return d_ptr->type();
}

bool ContactAsyncRequest::start()
{
    QSharedPointer<ContactRequestTracker> backend;
    {
        std::lock_guard<std::mutex> locker(d_ptr->mutex);
        if (d_ptr->state == STATE_ACTIVE)
            return false;
        // The copy keeps the tracker alive through the call even if the request is detached
        // meanwhile.
        backend = d_ptr->backend;
    }
    return backend && backend->start(this);
}

bool ContactAsyncRequest::cancel()
{
    QSharedPointer<ContactRequestTracker> backend;
    {
        std::lock_guard<std::mutex> locker(d_ptr->mutex);
        if (d_ptr->state != STATE_ACTIVE)
            return false;
        backend = d_ptr->backend;
    }
    return backend && backend->cancel(this);
}
