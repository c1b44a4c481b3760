#pragma once

#include "ContactManagerBackend.h"

class Communicator;
class LyncContact;
class LyncContactsBackendImpl;

// The contacts of the Lync client, read through the Lync sign-in service
// (kLyncPluginServiceId) and its plug-in; read-only and without storage of its own.
// A complete load keeps the contacts by number, so that a phone-number lookup
// is answered from memory; every other search answers "SC_TIMED_OUT" and runs
// on the plug-in as an asynchronous request. The plug-in's change
// notifications become contact events; the client becoming ready posts a list
// reset a second after its last ready notice, once it has settled.
//
// Threads: the plug-in notifies on its own threads (events are only posted);
// complete loads run on the address-book loader's thread, memory lookups on
// the GUI thread, searches on Qt's pool. A mutex guards the contacts by
// number. The destructor withdraws the plug-in listener and drops a pending
// list reset.
class LyncContactsBackend : public ContactManagerBackend
{
public:
    static const QString Uri; // "contacts:lync"

    explicit LyncContactsBackend(Communicator *communicator);
    ~LyncContactsBackend() override;

    QString uri() const override;
    CLContact getContact(const CLContactId &id, CLStatusCode *status) override;
    // "SC_NOT_IMPLEMENTED".
    CLStatusCode listContactIds(QList<CLContactId> &out) override;
    // From memory: a phone-number filter that a loaded contact has; otherwise "SC_TIMED_OUT".
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override;
    // Every contact of the client while it is ready; always success.
    CLStatusCode listContacts(QList<CLContact> &out) override;
    // Read-only: "SC_NOT_SUPPORTED" or "SC_NOT_IMPLEMENTED" per contact.
    CLStatusCode saveContact(CLContact &contact) override;
    CLStatusCode saveContacts(SaveContactsHelper *progress) override;
    bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) override;
    CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) override;
    int contactsCount(CLStatusCode *status) override;
    CLStatusCode removeContacts(const QString &bulkId) override;
    bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) override;
    // False while the client is not ready.
    bool startRequest(ContactAsyncRequest *request) override;

    // The contact a record of the client stands for.
    static CLContact toContact(const LyncContact &record);

protected:
    // The plug-in's search: exact for a phone-number filter.
    CLStatusCode runSearch(QList<CLContact> &out, const ContactSearchFilter &filter) override;

private:
    LyncContactsBackendImpl *d;
};
