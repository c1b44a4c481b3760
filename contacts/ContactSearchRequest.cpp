/*
 * The filter and results live in the private part shared with the back-end's pool task, so each
 * accessor copies them under the request's mutex.
 */
#include "ContactSearchRequest.h"

#include "ContactAsyncRequest_p.h"

namespace {

// The cast holds because the constructor below hands the base a ContactSearchRequestPrivate.
ContactSearchRequestPrivate *searchPart(ContactAsyncRequestPrivate *d)
{
    return static_cast<ContactSearchRequestPrivate *>(d);
}

} // namespace

ContactSearchRequest::ContactSearchRequest(QObject *parent)
    : ContactAsyncRequest(new ContactSearchRequestPrivate, parent)
{ }

ContactSearchRequest::~ContactSearchRequest()
{
    // Before this part goes: the back-end may still be delivering into it.
    detachFromBackend();
}

ContactSearchFilter ContactSearchRequest::filter() const
{
    std::lock_guard<std::mutex> locker(d_ptr->mutex);
    return searchPart(d_ptr)->filter;
}

void ContactSearchRequest::setFilter(const ContactSearchFilter &filter)
{
    std::lock_guard<std::mutex> locker(d_ptr->mutex);
    searchPart(d_ptr)->filter = filter;
}

QList<CLContact> ContactSearchRequest::results() const
{
    std::lock_guard<std::mutex> locker(d_ptr->mutex);
    return searchPart(d_ptr)->results;
}
