#pragma once

#include "CLContact.h"
#include "CLContactId.h"
#include "CLStatusCode.h"
#include "ContactAsyncRequest.h"
#include "ContactSearchFilter.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class ContactRequestTracker;
class SaveContactsHelper;

// One source of contacts (the local address book, a directory, the Lync
// client) as the contact manager sees it. Statuses are of the default
// category. A synchronous search that cannot answer without slow work returns
// "SC_TIMED_OUT", upon which the manager offers the caller an asynchronous
// request for the same search.
//
// The base runs searches on Qt's global thread pool: listContacts(out, filter)
// must then be safe to call from a pool thread while the GUI thread uses the
// back-end. Owners call shutdownRequests() before deleting a back-end (the
// concrete destructors do it too); it waits for the searches under way, those
// still queued on the pool included, so never on a thread of that pool.
class ContactManagerBackend
{
public:
    ContactManagerBackend();
    virtual ~ContactManagerBackend();
    ContactManagerBackend(const ContactManagerBackend &) = delete;
    ContactManagerBackend &operator=(const ContactManagerBackend &) = delete;

    virtual QString uri() const = 0;
    virtual CLContact getContact(const CLContactId &id, CLStatusCode *status) = 0;
    virtual CLStatusCode listContactIds(QList<CLContactId> &out) = 0;
    // Appends the matches.
    virtual CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) = 0;
    // Appends every contact: the search with a default filter.
    virtual CLStatusCode listContacts(QList<CLContact> &out);
    // A batch of one; on success the caller's contact carries its new id.
    virtual CLStatusCode saveContact(CLContact &contact);
    virtual CLStatusCode saveContacts(SaveContactsHelper *progress) = 0;
    // Saves in place, appending one status per contact.
    virtual bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) = 0;
    virtual CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) = 0;
    virtual int contactsCount(CLStatusCode *status) = 0;
    virtual CLStatusCode removeContact(const CLContactId &id);
    virtual CLStatusCode removeContacts(const QString &bulkId) = 0;
    virtual bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) = 0;
    // Search requests: the request becomes active and the search runs on the
    // thread pool. False for another kind of request.
    virtual bool startRequest(ContactAsyncRequest *request);
    // An active request becomes cancelled at once and its search delivers nothing.
    virtual bool cancelRequest(ContactAsyncRequest *request);
    virtual void requestDestroyed(ContactAsyncRequest *request);

    // Makes this back-end the one that runs the request.
    void attachRequest(ContactAsyncRequest *request);
    // Requests stop reaching this back-end; waits for the searches under way.
    void shutdownRequests();

protected:
    // The search a started request runs on the pool: the synchronous one by
    // default; a back-end whose synchronous search only answers from memory
    // does the slow one here.
    virtual CLStatusCode runSearch(QList<CLContact> &out, const ContactSearchFilter &filter);
    // Stores the state and signals it when it changed.
    static void setState(ContactAsyncRequest *request, ContactAsyncRequest::State newState);
    // Delivers the results of a search to the request, unless the request is
    // gone or was cancelled meanwhile.
    void finish(ContactAsyncRequest *request, const QList<CLContact> &results, const CLStatusCode &status,
        ContactAsyncRequest::State newState);

private:
    QSharedPointer<ContactRequestTracker> m_requests;
};
