/*
 * Creates the contact back-ends at start, routes each contact operation to the right ones and
 * tears them down at stop. Start makes the local and Lync back-ends at once and leaves the
 * directories to a task on the updater timer, which adds each one to the list after its first
 * initialisation succeeds. Operations hold the shared lock while they use a back-end, so Stop,
 * which empties the pointers under the exclusive lock, waits for them before it deletes anything.
 * Lookups by URI try the local back-end, then the directories, then the registered map, which also
 * holds the Lync back-end.
 */
#include "ContactManager.h"

#include "CLTimer.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactBackendFactory.h"
#include "ContactSearchRequest.h"
#include "DirectoryContactsBackend.h"
#include "EventDispatcher.h"
#include "LDAPContactRepository.h"
#include "LocalContactsBackend.h"
#include "LogTag.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"

#include <QElapsedTimer>
#include <QMap>

#include <atomic>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace {

const LogTag kTag(CLString(u"ContactManager"));

// Reports a failed allocation through the result as SC_NO_MEMORY together with a null service,
// instead of an exception.
Service *createContactManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) ContactManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the contact entry of the service table whenever the contact service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kAddressBookServiceId, &createContactManager);

// A time-out or an unsupported listing does not count as a failure, so listContacts goes on to the
// next back-end after either.
bool isFailure(const CLStatusCode &status)
{
    return !status.isSuccess() && status != CLStatusCode(SC_TIMED_OUT) && status != CLStatusCode(SC_NOT_SUPPORTED);
}

// Ends the requests before the object goes. Null is accepted, and Stop relies on that when there
// is no local back-end.
void deleteBackend(ContactManagerBackend *backend)
{
    if (!backend)
        return;
    backend->shutdownRequests();
    delete backend;
}

} // namespace

// The hidden part, and the task that makes the directory back-ends on the updater.
class ContactManagerImpl : public CLTimer::Task
{
public:
    ContactManagerImpl(ContactManager *service, ContactBackendFactory *factory)
        : service(service)
        , factory(factory ? factory : ContactBackendFactory::installed())
    { }

    Communicator *communicator() const { return service->GetCommunicator(); }

    // With the lock held (either way).
    ContactManagerBackend *ownerOf(const QString &uri) const
    {
        // Local and directory back-ends win over a registered one with the same URI, since
        // registerBackend checks for duplicates only within the map.
        if (ContactManagerBackend *directory = directoryOf(uri))
            return directory;
        return registered.value(uri, nullptr);
    }
    // Covers the local back-end as well as the directories, but not the registered ones;
    // saveContact and setFavoriteContact use it for that reason.
    ContactManagerBackend *directoryOf(const QString &uri) const
    {
        if (localBackend && localBackend->uri() == uri)
            return localBackend;
        for (DirectoryContactsBackend *backend : ldapBackends) {
            if (backend->uri() == uri)
                return backend;
        }
        return nullptr;
    }

    void run(CLTimer *timer) override;

    ContactManager *service;
    ContactBackendFactory *factory;
    std::shared_mutex lock;
    CLTimer *ldapUpdater = nullptr;
    LocalContactsBackend *localBackend = nullptr;
    ContactManagerBackend *lyncBackend = nullptr;
    QList<DirectoryContactsBackend *> ldapBackends;
    // Keyed by URI. The Lync back-end is in here and in lyncBackend; the manager deletes it
    // through lyncBackend, and the other entries are not owned.
    QMap<QString, ContactManagerBackend *> registered;
    // The directories the start-up task works through.
    QList<const LDAPContactRepository *> repositories;
    // The directory being initialised, so that Stop can tell it to stop.
    DirectoryContactsBackend *initializing = nullptr;
    // Atomic because Stop sets it before it takes the lock, while the start-up task reads it
    // between its steps.
    std::atomic<bool> stopping {false};
};

// Makes, initialises and publishes the directories one after another. A directory that fails is
// logged and deleted and the loop goes on: with three directories of which the second fails,
// ldapBackends ends up with the first and the third.
void ContactManagerImpl::run(CLTimer *timer)
{
    static const CLString operation(u"ContactManagerImpl::Run");
    QList<const LDAPContactRepository *> directories;
    {
        std::shared_lock<std::shared_mutex> locker(lock);
        // Works on a copy, so the loop can run without the lock through long downloads.
        directories = repositories;
    }
    for (const LDAPContactRepository *repository : directories) {
        if (stopping)
            break;
        DirectoryContactsBackend *backend = factory->createDirectoryBackend(communicator(), *repository);
        if (!backend) {
            kTag.warning(operation,
                CLString::format(u"Failed to init repository: %s", CLString(u"no back-end for the directory")));
            continue;
        }
        {
            std::unique_lock<std::shared_mutex> locker(lock);
            // Published before Initialize, so that Stop can reach this back-end while it is not
            // yet in ldapBackends.
            initializing = backend;
        }
        // The first download may take long: no lock is held meanwhile.
        const CLStatusCode status = stopping ? CLStatusCode(SC_ABORTED) : backend->Initialize(timer);
        bool kept = false;
        {
            std::unique_lock<std::shared_mutex> locker(lock);
            initializing = nullptr;
            // The flag is read again because Stop may have begun during the download; a back-end
            // finished that late is discarded even if its initialisation succeeded.
            if (status.isSuccess() && !stopping) {
                ldapBackends.append(backend);
                kept = true;
            }
        }
        if (!kept) {
            kTag.warning(
                operation, CLString::format(u"Failed to init repository: %s", CLString(status.message()).toUnicode()));
            deleteBackend(backend);
        }
    }
    // This completes the SC_PENDING that Start returned. It is posted with a success status even
    // when directories failed or the loop ended early, so a listener learns that start-up is over,
    // not how many directories work.
    if (communicator() && communicator()->GetEventDispatcher())
        communicator()->GetEventDispatcher()->Post(ServiceResultEvent(kAddressBookServiceId, CLStatusCode(), true));
}

ContactManager::ContactManager(ServiceManager *owner, ContactBackendFactory *factory)
    : CommunicatorService(kAddressBookServiceId, owner, -1)
    , d(new ContactManagerImpl(this, factory))
{ }

ContactManager::~ContactManager()
{
    // After an earlier Stop this call finds empty pointers and lists and deletes nothing more. It
    // must precede the delete of d, which the updater's task runs on.
    Stop();
    delete d;
}

CLStatusCode ContactManager::Setup()
{
    return CLStatusCode();
}

// Returns success at once when there are no directories, and no result event follows then. With at
// least one directory it returns SC_PENDING, and the updater's task posts the event.
CLStatusCode ContactManager::Start()
{
    static const CLString operation(u"ContactManager::Start");
    auto *configuration
        = GetCommunicator() ? GetCommunicator()->GetService<ConfigurationManager>(kConfigurationServiceId) : nullptr;
    // Without a configuration service the local address book stays off.
    const bool localEnabled = configuration && configuration->GetBool(CM_PROP_CONTACTLIST_LOCAL, false, nullptr);
    // Both factory calls come before the lock is taken, so contact operations are not blocked
    // while the factory works.
    ContactManagerBackend *lync = d->factory->createLyncBackend(GetCommunicator());
    const QList<const LDAPContactRepository *> directories = d->factory->directoryRepositories(GetCommunicator());

    std::unique_lock<std::shared_mutex> locker(d->lock);
    // Stop leaves the flag set. Without this reset the start-up task would break out before its
    // first directory.
    d->stopping = false;
    // Back-ends of an earlier start are replaced (Stop normally took them already).
    if (localEnabled) {
        deleteBackend(d->localBackend);
        d->localBackend = new LocalContactsBackend(GetCommunicator());
    }
    if (lync) {
        // The map entry goes first, because its key is read from the back-end that the next step
        // deletes.
        if (d->lyncBackend)
            d->registered.remove(d->lyncBackend->uri());
        deleteBackend(d->lyncBackend);
        d->lyncBackend = lync;
        d->registered.insert(lync->uri(), lync);
    }
    d->repositories = directories;
    if (directories.isEmpty()) {
        kTag.trace(operation, CLString(u"No remote repositories configured"));
        return CLStatusCode();
    }
    delete d->ldapUpdater;
    d->ldapUpdater = new CLTimer(CLString(u"LdapUpdater"));
    // The task begins by taking the shared lock, so it waits until Start has returned and released
    // the exclusive one. It therefore sees the complete repositories list.
    if (!d->ldapUpdater->schedule(d, 0)) {
        kTag.error(operation, CLString(u"Failed to schedule asynchronous operation"));
        return CLStatusCode(SC_UNKNOWN);
    }
    return CLStatusCode(SC_PENDING);
}

// Works in three phases: signal the directories and wait for the updater, take all back-ends out
// of the shared fields under the exclusive lock, then delete them without the lock. Changing the
// order could leave the task or an operation with a deleted back-end.
CLStatusCode ContactManager::Stop()
{
    // Set before anything else, so the start-up task begins no further directory while this method
    // gathers the current ones.
    d->stopping = true;
    QList<DirectoryContactsBackend *> directories;
    CLTimer *updater;
    {
        std::shared_lock<std::shared_mutex> locker(d->lock);
        directories = d->ldapBackends;
        // The directory still initialising is not in ldapBackends yet, so it has to be added by
        // hand.
        if (d->initializing)
            directories.append(d->initializing);
        updater = d->ldapUpdater;
    }
    // Telling the directories to stop comes before the wait for the updater, which may be busy in
    // one of them.
    for (DirectoryContactsBackend *directory : directories)
        directory->stop();
    // No task of the updater may run on a back-end that is being deleted, and
    // the start-up task takes the lock: wait for it without holding the lock.
    if (updater)
        updater->stop(true);

    QList<ContactManagerBackend *> doomed;
    {
        // The exclusive lock is granted only after the operations in progress have released their
        // shared one. Later operations find no back-ends, which is why the deletion can follow
        // outside the lock.
        std::unique_lock<std::shared_mutex> locker(d->lock);
        doomed.append(d->localBackend);
        d->localBackend = nullptr;
        if (d->lyncBackend) {
            // Taken out before the check below, so that the warning concerns only back-ends
            // registered by others.
            d->registered.remove(d->lyncBackend->uri());
            doomed.append(d->lyncBackend);
            d->lyncBackend = nullptr;
        }
        // Read again after the wait, because the task may have added a directory since the first
        // copy was made.
        for (DirectoryContactsBackend *directory : qAsConst(d->ldapBackends))
            doomed.append(directory);
        d->ldapBackends.clear();
        d->repositories.clear();
        if (!d->registered.isEmpty())
            kTag.warning(CLString(u"ContactManager::Stop"), CLString(u"Not all registered backends were unregistered"));
        // Back-ends that others registered are only forgotten here, not deleted.
        d->registered.clear();
        updater = d->ldapUpdater;
        d->ldapUpdater = nullptr;
    }
    // Searches under way end before their back-end goes.
    for (ContactManagerBackend *backend : doomed)
        deleteBackend(backend);
    // The timer goes after the back-ends, since synchronizeContacts hands it to the directories.
    delete updater;
    return CLStatusCode();
}

QList<QString> ContactManager::listBackendUris()
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    QList<QString> uris;
    if (d->localBackend)
        uris.append(d->localBackend->uri());
    // A range loop over a non-const QList may detach it, which would be a write while other
    // readers hold the same shared lock; qAsConst prevents that.
    for (DirectoryContactsBackend *backend : qAsConst(d->ldapBackends))
        uris.append(backend->uri());
    // The map's keys include the URI of the Lync back-end, so it needs no line of its own.
    uris.append(d->registered.keys());
    std::sort(uris.begin(), uris.end());
    return uris;
}

// The manager does not take ownership. The caller has to unregister the back-end before deleting
// it, because the map keeps the bare pointer.
CLStatusCode ContactManager::registerBackend(ContactManagerBackend *backend)
{
    if (!backend || backend->uri().isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    std::unique_lock<std::shared_mutex> locker(d->lock);
    if (d->registered.contains(backend->uri()))
        return CLStatusCode(SC_ALREADY_EXISTS);
    d->registered.insert(backend->uri(), backend);
    return CLStatusCode();
}

CLStatusCode ContactManager::unregisterBackend(ContactManagerBackend *backend)
{
    if (!backend)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    std::unique_lock<std::shared_mutex> locker(d->lock);
    auto found = d->registered.find(backend->uri());
    if (found == d->registered.end())
        return CLStatusCode(SC_NOT_FOUND);
    // Another object registered under the same URI must not be removed by mistake, so the pointer
    // has to match as well.
    if (found.value() != backend)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    d->registered.erase(found);
    return CLStatusCode();
}

// Looks only in the registered map: the URI of the local back-end or of a directory gives null and
// SC_NOT_FOUND.
ContactManagerBackend *ContactManager::getBackend(const QString &uri, CLStatusCode *status)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    ContactManagerBackend *backend = d->registered.value(uri, nullptr);
    if (status)
        *status = backend ? CLStatusCode() : CLStatusCode(SC_NOT_FOUND);
    return backend;
}

// An empty URI means every directory in turn, up to the first one that fails. A given URI returns
// the status of its own directory. Success is also the answer when no directory was asked.
CLStatusCode ContactManager::synchronizeContacts(const QString &uri)
{
    kTag.debug(CLString(u"ContactManager::synchronizeContacts"), CLString(uri));
    std::shared_lock<std::shared_mutex> locker(d->lock);
    for (DirectoryContactsBackend *backend : qAsConst(d->ldapBackends)) {
        if (!uri.isEmpty() && backend->uri() != uri)
            continue;
        // The timer is not null here: only its task fills ldapBackends, and Stop clears both under
        // one exclusive lock.
        const CLStatusCode status = backend->synchronizeContacts(d->ldapUpdater);
        if (!uri.isEmpty() || !status.isSuccess())
            return status;
    }
    return CLStatusCode();
}

CLStatusCode ContactManager::synchronizeContacts()
{
    return synchronizeContacts(QString());
}

// A null status is allowed. An unknown back-end gives an empty contact, which the listing by ids
// uses to recognise a miss.
CLContact ContactManager::getContact(const CLContactId &id, CLStatusCode *status)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    ContactManagerBackend *backend = d->ownerOf(id.backendUri());
    if (!backend) {
        if (status)
            *status = CLStatusCode(SC_NOT_FOUND);
        return CLContact();
    }
    return backend->getContact(id, status);
}

// Collects immediate matches from all back-ends and prepares a search request for each one that
// timed out. With a local match, one directory that answers and one that times out, results holds
// the matches of the first two and requests gains one entry. The status is success even when
// nothing matched.
CLStatusCode ContactManager::findContactsByNumber(
    const QString &number, QList<CLContact> *results, QList<ContactSearchRequest *> *requests, QObject *parent)
{
    if (number.isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    QList<CLContact> ignored;
    // Back-ends append to a list in any case, so a caller without interest in the results gets a
    // throwaway one.
    QList<CLContact> &found = results ? *results : ignored;
    const ContactSearchFilter filter(number, ContactSearchFilter::PhoneSearch);
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (d->localBackend)
        d->localBackend->listContacts(found, filter);
    QList<ContactManagerBackend *> others;
    for (DirectoryContactsBackend *backend : qAsConst(d->ldapBackends))
        others.append(backend);
    others.append(d->registered.values());
    for (ContactManagerBackend *backend : others) {
        const CLStatusCode status = backend->listContacts(found, filter);
        // Without a requests list a slow back-end is simply passed over.
        if (requests && status == CLStatusCode(SC_TIMED_OUT)) {
            auto *request = new ContactSearchRequest(parent);
            request->setFilter(filter);
            // The request is attached but not started: the caller connects its signals first and
            // then calls start().
            backend->attachRequest(request);
            requests->append(request);
        }
    }
    return CLStatusCode();
}

// Checks that all ids share one back-end before it reads any, so a mixed list leaves results
// untouched. Missing contacts are skipped: of three ids with one unknown, two contacts are
// appended and the status is success. SC_NOT_FOUND means that none was found.
CLStatusCode ContactManager::listContacts(QList<CLContact> &results, const QList<CLContactId> &ids)
{
    static const CLString operation(u"ContactManager::listContacts");
    if (ids.isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    const QString uri = ids.first().backendUri();
    if (uri.isEmpty()) {
        kTag.error(operation, CLString(u"Failed to get contact's backend URI"));
        return CLStatusCode(SC_INVALID_ARGUMENT);
    }
    for (const CLContactId &id : ids) {
        if (id.backendUri() != uri) {
            kTag.error(operation, CLString(u"Not all contacts belong to the same backend"));
            return CLStatusCode(SC_NOT_SUPPORTED);
        }
    }
    bool any = false;
    for (const CLContactId &id : ids) {
        // getContact takes the shared lock itself, so this method must not hold it: locking a
        // std::shared_mutex twice on one thread is undefined.
        const CLContact contact = getContact(id, nullptr);
        if (!contact.isEmpty()) {
            results.append(contact);
            any = true;
        }
    }
    return any ? CLStatusCode() : CLStatusCode(SC_NOT_FOUND);
}

// With a URI, lists that one back-end and returns its status. With an empty URI, lists the local
// back-end, then the directories, then the registered ones.
CLStatusCode ContactManager::listContacts(QList<CLContact> &results, const QString &uri)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    // This value survives only when there is no back-end at all to list.
    CLStatusCode status(SC_NOT_FOUND);
    if (d->localBackend && (uri.isEmpty() || uri == d->localBackend->uri())) {
        status = d->localBackend->listContacts(results);
        if (!uri.isEmpty())
            return status;
    }
    QList<ContactManagerBackend *> backends;
    if (!uri.isEmpty()) {
        ContactManagerBackend *owner = d->ownerOf(uri);
        if (!owner)
            return CLStatusCode(SC_NOT_FOUND);
        backends.append(owner);
    } else {
        for (DirectoryContactsBackend *backend : qAsConst(d->ldapBackends))
            backends.append(backend);
        backends.append(d->registered.values());
    }
    // Reached with an empty URI only: the local back-end's own status is returned when it is the
    // sole one.
    if (backends.isEmpty())
        return status;
    // A back-end that cannot list now (slow, or not at all) does not end the listing.
    for (ContactManagerBackend *backend : backends) {
        status = backend->listContacts(results);
        // Contacts appended by earlier back-ends stay in results when a later one fails.
        if (isFailure(status))
            return status;
    }
    // For one URI a time-out is passed on to the caller. Over all back-ends it is hidden: if one
    // of two directories times out, the other's contacts are returned with success.
    return uri.isEmpty() ? CLStatusCode() : status;
}

CLStatusCode ContactManager::listContacts(QList<CLContact> &results)
{
    return listContacts(results, QString());
}

// Needs the local back-end even for a directory's contact. A contact without a valid id counts as
// new and goes to the local address book; one whose id names a directory goes there.
CLStatusCode ContactManager::saveContact(CLContact &contact)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (!d->localBackend)
        return CLStatusCode(SC_INVALID_OPERATION);
    if (contact.isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    if (contact.id().isValid() && contact.id().backendUri() != d->localBackend->uri()) {
        ContactManagerBackend *directory = d->directoryOf(contact.id().backendUri());
        return directory ? directory->saveContact(contact) : CLStatusCode(SC_NOT_FOUND);
    }
    return d->localBackend->saveContact(contact);
}

CLStatusCode ContactManager::saveContacts(SaveContactsHelper *progress)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    return d->localBackend ? d->localBackend->saveContacts(progress) : CLStatusCode(SC_INVALID_OPERATION);
}

// Without a local back-end the statuses still match the contacts one to one: three contacts give
// three times SC_INVALID_OPERATION.
bool ContactManager::saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (!d->localBackend) {
        if (statuses) {
            statuses->clear();
            statuses->reserve(contacts.size());
            for (int i = 0; i < contacts.size(); ++i)
                statuses->append(CLStatusCode(SC_INVALID_OPERATION));
        }
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const bool saved = d->localBackend->saveContacts(contacts, statuses);
    if (saved) {
        kTag.debug(CLString(u"ContactManager::saveContacts"),
            CLString::format(u"Added %d contacts in %d ms", contacts.size(), static_cast<int>(timer.elapsed())));
    }
    return saved;
}

// Accepts search requests only, and a URI is required because a request runs on a single back-end.
CLStatusCode ContactManager::startRequest(ContactAsyncRequest *request, const QString &uri)
{
    if (!request || request->type() != ContactAsyncRequest::TYPE_SEARCH || uri.isEmpty())
        return CLStatusCode(SC_NOT_SUPPORTED);
    std::shared_lock<std::shared_mutex> locker(d->lock);
    ContactManagerBackend *backend = d->ownerOf(uri);
    if (!backend)
        return CLStatusCode(SC_NOT_FOUND);
    // Attaching must come first, because start() returns false without a back-end. The shared lock
    // spans both steps, so Stop cannot remove the back-end in between.
    backend->attachRequest(request);
    return request->start() ? CLStatusCode() : CLStatusCode(SC_UNKNOWN);
}

CLStatusCode ContactManager::setFavoriteContact(const CLContactId &id, bool favorite)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    // Uses directoryOf, so contacts of registered back-ends, the Lync one included, give
    // SC_NOT_FOUND.
    ContactManagerBackend *backend = d->directoryOf(id.backendUri());
    return backend ? backend->setFavoriteContact(id, favorite) : CLStatusCode(SC_NOT_FOUND);
}

// Sums the local and directory back-ends only. Registered ones are not counted, and errors of
// single back-ends are not reported, so the status is success.
int ContactManager::contactsCount(CLStatusCode *status)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    int count = 0;
    if (d->localBackend)
        count += d->localBackend->contactsCount(nullptr);
    for (DirectoryContactsBackend *backend : qAsConst(d->ldapBackends))
        count += backend->contactsCount(nullptr);
    if (status)
        *status = CLStatusCode();
    return count;
}

// Removal works on the local address book alone; the id is passed on without a look at its
// back-end URI.
CLStatusCode ContactManager::removeContact(const CLContactId &id)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    return d->localBackend ? d->localBackend->removeContact(id) : CLStatusCode(SC_INVALID_OPERATION);
}

CLStatusCode ContactManager::removeContacts(const QString &bulkId)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    return d->localBackend ? d->localBackend->removeContacts(bulkId) : CLStatusCode(SC_INVALID_OPERATION);
}

bool ContactManager::removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (d->localBackend)
        return d->localBackend->removeContacts(ids, statuses);
    // The old contents are cleared first, so that entry i belongs to id i.
    if (statuses) {
        statuses->clear();
        for (int i = 0; i < ids.size(); ++i)
            statuses->append(CLStatusCode(SC_INVALID_OPERATION));
    }
    return false;
}
