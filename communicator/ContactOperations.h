#pragma once

#include "CLStatusCode.h"

#include <QList>
#include <QString>

class CLContact;
class CLContactId;
class ContactAsyncRequest;
class ContactManagerBackend;
class ContactSearchRequest;
class QObject;
class SaveContactsHelper;

// What the contact service (kAddressBookServiceId) offers the GUI: reading, searching, saving
// and removing contacts across its back-ends. It lives here, with forward
// declarations only, so that the Communicator can hand it out without knowing
// the contact classes; their definitions come with the contact service.
// Statuses are of the default category.
//
// Threads: called from the GUI thread; the service guards its back-end lists
// with a read-write lock and the back-ends guard themselves.
class ContactOperations
{
public:
    virtual ~ContactOperations() = default;

    virtual QList<QString> listBackendUris() = 0;
    virtual CLStatusCode registerBackend(ContactManagerBackend *backend) = 0;
    virtual CLStatusCode unregisterBackend(ContactManagerBackend *backend) = 0;
    virtual ContactManagerBackend *getBackend(const QString &uri, CLStatusCode *status) = 0;
    virtual CLStatusCode synchronizeContacts(const QString &uri) = 0;
    virtual CLStatusCode synchronizeContacts() = 0;
    virtual CLContact getContact(const CLContactId &id, CLStatusCode *status) = 0;
    virtual CLStatusCode findContactsByNumber(
        const QString &number, QList<CLContact> *results, QList<ContactSearchRequest *> *requests, QObject *parent)
        = 0;
    virtual CLStatusCode listContacts(QList<CLContact> &results, const QList<CLContactId> &ids) = 0;
    virtual CLStatusCode listContacts(QList<CLContact> &results, const QString &uri) = 0;
    virtual CLStatusCode listContacts(QList<CLContact> &results) = 0;
    virtual CLStatusCode saveContact(CLContact &contact) = 0;
    virtual CLStatusCode saveContacts(SaveContactsHelper *progress) = 0;
    virtual bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) = 0;
    virtual CLStatusCode startRequest(ContactAsyncRequest *request, const QString &uri) = 0;
    virtual CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) = 0;
    virtual int contactsCount(CLStatusCode *status) = 0;
    virtual CLStatusCode removeContact(const CLContactId &id) = 0;
    virtual CLStatusCode removeContacts(const QString &bulkId) = 0;
    virtual bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) = 0;
};
