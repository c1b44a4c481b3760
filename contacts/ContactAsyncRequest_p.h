#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"
#include "ContactAsyncRequest.h"
#include "ContactSearchFilter.h"

#include <QList>
#include <QSharedPointer>

#include <mutex>

class ContactRequestTracker;

// The hidden part of a request; mutex guards every field here and in the
// derived parts (a standard mutex, which ThreadSanitizer sees).
class ContactAsyncRequestPrivate
{
public:
    virtual ~ContactAsyncRequestPrivate() = default;
    virtual ContactAsyncRequest::Type type() const { return ContactAsyncRequest::TYPE_INVALID; }

    mutable std::mutex mutex;
    ContactAsyncRequest::State state = ContactAsyncRequest::STATE_INACTIVE;
    CLStatusCode error;
    // The attached back-end's request bookkeeping; outlives the back-end.
    QSharedPointer<ContactRequestTracker> backend;
};

class ContactSearchRequestPrivate : public ContactAsyncRequestPrivate
{
public:
    ContactAsyncRequest::Type type() const override { return ContactAsyncRequest::TYPE_SEARCH; }

    ContactSearchFilter filter;
    QList<CLContact> results;
};
