#pragma once

#include "CommunicatorService.h"
#include "ContactOperations.h"

class ContactBackendFactory;
class ContactManagerImpl;
class ServiceManager;

// The contact service (kAddressBookServiceId, "Address-Book"): at sign-in it creates the
// contact back-ends (the local address book when the operator profile enables
// it, the Lync client's, and one per company directory on its "LdapUpdater"
// thread) and routes every ContactOperations call to the back-end that owns
// the contact, or to all of them. It posts no contact events; the back-ends do.
//
// Threads: the operations come from the GUI thread, Start and Stop from the
// service sequence, the directory start-up from the "LdapUpdater" thread and
// searches run on Qt's pool. A read-write lock guards the back-end pointers,
// list and map (readers: the operations; writers: Start, Stop, the start-up
// task, registerBackend, unregisterBackend). It is never held while a
// directory downloads or while Stop waits for the updater thread.
class ContactManager : public CommunicatorService, public ContactOperations
{
public:
    // factory null: the installed one (ContactBackendFactory::installed()); not owned.
    explicit ContactManager(ServiceManager *owner, ContactBackendFactory *factory = nullptr);
    ~ContactManager() override;

    // Success, nothing to prepare.
    CLStatusCode Setup() override;
    // "SC_PENDING" while the directory back-ends are made; their start-up
    // posts the service's result.
    CLStatusCode Start() override;
    // Stops the updater first, then deletes every back-end once its searches ended.
    CLStatusCode Stop() override;

    QList<QString> listBackendUris() override;
    CLStatusCode registerBackend(ContactManagerBackend *backend) override;
    CLStatusCode unregisterBackend(ContactManagerBackend *backend) override;
    ContactManagerBackend *getBackend(const QString &uri, CLStatusCode *status) override;
    CLStatusCode synchronizeContacts(const QString &uri) override;
    CLStatusCode synchronizeContacts() override;
    CLContact getContact(const CLContactId &id, CLStatusCode *status) override;
    CLStatusCode findContactsByNumber(const QString &number, QList<CLContact> *results,
        QList<ContactSearchRequest *> *requests, QObject *parent) override;
    CLStatusCode listContacts(QList<CLContact> &results, const QList<CLContactId> &ids) override;
    CLStatusCode listContacts(QList<CLContact> &results, const QString &uri) override;
    CLStatusCode listContacts(QList<CLContact> &results) override;
    CLStatusCode saveContact(CLContact &contact) override;
    CLStatusCode saveContacts(SaveContactsHelper *progress) override;
    bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) override;
    CLStatusCode startRequest(ContactAsyncRequest *request, const QString &uri) override;
    CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) override;
    int contactsCount(CLStatusCode *status) override;
    CLStatusCode removeContact(const CLContactId &id) override;
    CLStatusCode removeContacts(const QString &bulkId) override;
    bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) override;

private:
    ContactManagerImpl *d;
};
