/*
 * Single saves and removals go through the batch versions, and searches run in the background on
 * behalf of a request. A search starts in startRequest, which copies the filter, counts a task in
 * the shared tracker and posts a pool task; the task calls runSearch and then finish, which stores
 * the results and emits the signals. The request's own mutex guards its state, filter and results,
 * and is released before a signal is emitted or the tracker is called.
 */
#include "ContactManagerBackend.h"

#include "CLPoolTask.h"
#include "ContactAsyncRequest_p.h"
#include "ContactRequestTracker.h"

#include <QElapsedTimer>

ContactManagerBackend::ContactManagerBackend()
    : m_requests(new ContactRequestTracker(this))
{ }

ContactManagerBackend::~ContactManagerBackend()
{
    // A repeat after a derived destructor's own call returns at once, since the tracker has no
    // back-end and no running work left.
    shutdownRequests();
}

CLStatusCode ContactManagerBackend::listContacts(QList<CLContact> &out)
{
    return listContacts(out, ContactSearchFilter());
}

CLStatusCode ContactManagerBackend::saveContact(CLContact &contact)
{
    QList<CLContact> batch;
    batch.append(contact);
    QList<CLStatusCode> statuses;
    // The batch holds a copy, so a failed save leaves the caller's contact as it was.
    if (saveContacts(batch, &statuses)) {
        contact = batch.first();
        return CLStatusCode();
    }
    return statuses.size() == 1 ? statuses.first() : CLStatusCode(SC_BUG);
}

CLStatusCode ContactManagerBackend::removeContact(const CLContactId &id)
{
    QList<CLStatusCode> statuses;
    if (removeContacts(QList<CLContactId>() << id, &statuses))
        return CLStatusCode();
    return statuses.size() == 1 ? statuses.first() : CLStatusCode(SC_BUG);
}

bool ContactManagerBackend::startRequest(ContactAsyncRequest *request)
{
    if (!request || request->type() != ContactAsyncRequest::TYPE_SEARCH)
        return false;
    ContactSearchFilter filter;
    {
        std::unique_lock<std::mutex> locker(request->d_ptr->mutex);
        if (request->d_ptr->state == ContactAsyncRequest::STATE_ACTIVE)
            return false;
        filter = static_cast<ContactSearchRequestPrivate *>(request->d_ptr)->filter;
    }
    // Counted before the task is posted, so that shutdown also waits for a search still queued.
    if (!m_requests->taskStarted())
        return false;
    // Active must be set before the task exists; a quick search could otherwise finish first and
    // have its final state overwritten.
    setState(request, ContactAsyncRequest::STATE_ACTIVE);
    // The task holds its own reference because taskFinished may let shutdown return and the
    // back-end be deleted while that call is still ending.
    QSharedPointer<ContactRequestTracker> tracker = m_requests;
    CLPoolTask::Start([this, request, filter, tracker]() mutable {
        QElapsedTimer timer;
        timer.start();
        QList<CLContact> results;
        CLStatusCode status;
        {
            // The task's copy of the filter goes before the request hears back.
            const ContactSearchFilter search = std::move(filter);
            status = runSearch(results, search);
        }
        qDebug("'%s': Took %d ms to load %d contacts", uri().toLocal8Bit().constData(),
            static_cast<int>(timer.elapsed()), results.size());
        finish(request, results, status, ContactAsyncRequest::STATE_FINISHED);
        tracker->taskFinished();
    });
    return true;
}

CLStatusCode ContactManagerBackend::runSearch(QList<CLContact> &out, const ContactSearchFilter &filter)
{
    return listContacts(out, filter);
}

bool ContactManagerBackend::cancelRequest(ContactAsyncRequest *request)
{
    {
        std::unique_lock<std::mutex> locker(request->d_ptr->mutex);
        if (request->d_ptr->state != ContactAsyncRequest::STATE_ACTIVE)
            return false;
        request->d_ptr->state = ContactAsyncRequest::STATE_CANCELED;
    }
    emit request->stateChanged(ContactAsyncRequest::STATE_CANCELED);
    return true;
}

void ContactManagerBackend::requestDestroyed(ContactAsyncRequest *) { }

void ContactManagerBackend::attachRequest(ContactAsyncRequest *request)
{
    if (!request)
        return;
    m_requests->attach(request);
    QSharedPointer<ContactRequestTracker> previous;
    {
        std::unique_lock<std::mutex> locker(request->d_ptr->mutex);
        previous = request->d_ptr->backend;
        request->d_ptr->backend = m_requests;
    }
    // Called without the request's mutex: the old tracker may wait for a delivery, and that
    // delivery needs the same mutex in finish.
    if (previous && previous != m_requests)
        previous->requestDestroyed(request);
}

void ContactManagerBackend::shutdownRequests()
{
    m_requests->shutdown();
}

void ContactManagerBackend::setState(ContactAsyncRequest *request, ContactAsyncRequest::State newState)
{
    {
        std::unique_lock<std::mutex> locker(request->d_ptr->mutex);
        if (request->d_ptr->state == newState)
            return;
        request->d_ptr->state = newState;
    }
    emit request->stateChanged(newState);
}

void ContactManagerBackend::finish(ContactAsyncRequest *request, const QList<CLContact> &results,
    const CLStatusCode &status, ContactAsyncRequest::State newState)
{
    if (!m_requests->beginDelivery(request))
        return;
    ContactAsyncRequest::State oldState;
    {
        std::unique_lock<std::mutex> locker(request->d_ptr->mutex);
        oldState = request->d_ptr->state;
        if (oldState == ContactAsyncRequest::STATE_CANCELED) {
            // Unlocked first, because endDelivery can release a waiting deletion of the request,
            // which would take this mutex with it.
            locker.unlock();
            m_requests->endDelivery(request);
            return;
        }
        if (request->d_ptr->type() == ContactAsyncRequest::TYPE_SEARCH) {
            auto *search = static_cast<ContactSearchRequestPrivate *>(request->d_ptr);
            if (search->results != results)
                search->results = results;
        }
        request->d_ptr->state = newState;
        request->d_ptr->error = status;
    }
    emit request->resultsAvailable();
    // A receiver of resultsAvailable may have deleted the request, so the tracker is asked by
    // pointer before the request is touched again.
    if (newState != oldState && m_requests->isAttached(request))
        emit request->stateChanged(newState);
    m_requests->endDelivery(request);
}
