#pragma once

#include <QList>

class Communicator;
class ContactManagerBackend;
class DirectoryContactsBackend;
class LDAPContactRepository;

// Makes the contact manager's back-ends other than the local address book:
// the Lync client's and one per company directory. The subsystems that bring
// those back-ends install their factory before the services are created;
// tests hand the manager a scripted one.
//
// Threads: createLyncBackend runs on the service sequence, the directory
// operations on the manager's "LdapUpdater" thread.
class ContactBackendFactory
{
public:
    virtual ~ContactBackendFactory();

    // Null when there is no Lync back-end.
    virtual ContactManagerBackend *createLyncBackend(Communicator *communicator);
    // The directories of the current operator profile, owned by the profile;
    // none for the built-in test account, which never leaves its mock back-ends.
    virtual QList<const LDAPContactRepository *> directoryRepositories(Communicator *communicator);
    // The current profile's directories, whoever signed in.
    static QList<const LDAPContactRepository *> profileDirectories(Communicator *communicator);
    // The directory's cache-backed back-end; null when it cannot be made.
    virtual DirectoryContactsBackend *createDirectoryBackend(
        Communicator *communicator, const LDAPContactRepository &repository);

    // The installed factory, or the plain one: the Lync client's back-end (not
    // ready while no plug-in runs), the profile's directories.
    static ContactBackendFactory *installed();
    // Not owned; null goes back to the plain one. Call before the services are created.
    static void install(ContactBackendFactory *factory);
};
