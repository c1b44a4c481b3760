#pragma once

#include "DirectoryContactsBackend.h"

class Communicator;
class LDAPContactRepository;
class LdapContactsBackendImpl;

// The back-end of one company directory. It never answers from the server:
// it keeps a copy of the directory in a cache database of its own, refreshed
// on the contact service's "LdapUpdater" timer (skipped when the directory's
// update attribute shows no change), and answers every query from that copy.
// The user's favourites and preferred numbers of directory contacts live in
// the per-user database, keyed by the entry's distinguished name, so that
// they survive refreshes.
//
// A directory bound with the user's own sign-in password ("${PASSWORD}") is
// bound only over "ldaps", whose server certificate is verified by host name.
//
// Threads: Initialize and the refreshes on the updater; queries on the GUI
// thread and on the thread pool at once (they hold the read lock, the swap of
// a new cache the write lock); stop on any thread.
class LdapContactsBackend : public DirectoryContactsBackend
{
public:
    // caFile: the authorities a secure server must chain to; empty for the
    // system's own.
    LdapContactsBackend(
        Communicator *communicator, const LDAPContactRepository *repository, const QString &caFile = QString());
    // Takes itself off the updater first, waiting for a refresh under way.
    ~LdapContactsBackend() override;

    // The most contacts one search answers (a list answers every entry):
    // typing narrows a search long before a user reads that far.
    static constexpr int SearchResultLimit = 200;

    CLStatusCode Initialize(CLTimer *updater) override;
    void stop() override;
    CLStatusCode synchronizeContacts(CLTimer *updater) override;

    // The length of a "minute" of the refresh schedule, in milliseconds: the
    // update interval and the retry delay count in these. Before Initialize.
    void setMinuteLength(int milliseconds);
    // The current cache file; empty before one was built or reopened.
    QString cacheLocation() const;

    QString uri() const override;
    CLContact getContact(const CLContactId &id, CLStatusCode *status) override;
    CLStatusCode listContactIds(QList<CLContactId> &out) override;
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override;
    CLStatusCode listContacts(QList<CLContact> &out) override;
    CLStatusCode saveContact(CLContact &contact) override;
    CLStatusCode saveContacts(SaveContactsHelper *progress) override;
    bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) override;
    CLStatusCode setFavoriteContact(const CLContactId &id, bool favorite) override;
    int contactsCount(CLStatusCode *status) override;
    CLStatusCode removeContacts(const QString &bulkId) override;
    bool removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses) override;

private:
    CLStatusCode readContacts(QList<CLContact> &out, const ContactSearchFilter *filter);

    LdapContactsBackendImpl *d;
};
