#pragma once

#include "ContactManagerBackend.h"

class Communicator;
class LocalContactsBackendImpl;

// The user's own address book in the per-user database (tables Contacts,
// ContactPhones and ContactEmails, through the storage service): the one
// back-end that accepts new contacts and imports. Every committed change is
// announced with a contact event. Nothing is kept in memory.
//
// Search texts never become SQL: they travel as bound parameters, and LIKE
// patterns escape "\", "%" and "_", so a search finds literally what was typed.
//
// Threads: called from the GUI thread and, for searches, from Qt's thread
// pool. One mutex serialises this back-end's database work, each change with
// its whole transaction, so a search never sees half a change; events are
// posted on the calling thread after the mutex is released.
class LocalContactsBackend : public ContactManagerBackend
{
public:
    static const QString Uri; // "contacts:local"

    explicit LocalContactsBackend(Communicator *communicator);
    ~LocalContactsBackend() override;

    QString uri() const override;
    CLContact getContact(const CLContactId &id, CLStatusCode *status) override;
    CLStatusCode listContactIds(QList<CLContactId> &out) override;
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override;
    CLStatusCode listContacts(QList<CLContact> &out) override;
    // An existing contact is replaced with all its phones and e-mails (and
    // leaves its import batch); a new one is added as a batch of one.
    CLStatusCode saveContact(CLContact &contact) override;
    CLStatusCode saveContacts(SaveContactsHelper *progress) override;
    bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) override;
    // "SC_NOT_FOUND" when no stored contact has the id.
    CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) override;
    // Not counted here: 0 and "SC_NOT_IMPLEMENTED".
    int contactsCount(CLStatusCode *status) override;
    CLStatusCode removeContacts(const QString &bulkId) override;
    bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) override;

private:
    LocalContactsBackendImpl *d;
};
