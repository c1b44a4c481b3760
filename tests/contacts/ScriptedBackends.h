/*
 * Provides contact back-ends whose contents, answers and timing a test sets, and a factory that
 * passes them to the manager. The scripted back-end works on a plain list and counts calls; the
 * directory adds a start-up that can be held, and the factory gives each prepared back-end away
 * once. A test can stop a search midway by waiting on one semaphore and later releasing the other.
 * The contact list and the statuses have no lock, so they must be set before other threads read
 * them.
 */
#pragma once

#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "CLEvent.h"
#include "ContactBackendFactory.h"
#include "DirectoryContactsBackend.h"
#include "LDAPContactRepository.h"

#include <QMap>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A counting semaphore on standard primitives, so that ThreadSanitizer sees
// what it orders.
class Semaphore
{
public:
    void release()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        ++m_count;
        // Wakes all waiters, but each checks the count again under the lock, so one release lets
        // only one of them through.
        m_changed.notify_all();
    }
    // Bounded to an hour, so that a missing release does not block the thread for good.
    void acquire() { tryAcquire(std::chrono::hours(1)); }
    template <class Duration> bool tryAcquire(Duration limit)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // The condition is checked before the wait as well, so a release that came earlier is not
        // lost.
        if (!m_changed.wait_for(locker, limit, [&] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A contact with a first name and one number.
inline CLContact namedContact(const QString &first, const QString &number)
{
    // No id is set here; a back-end gives it one when the contact is added.
    CLContact contact;
    CLContactName name;
    name.setValue(NAME_FIRST, first);
    contact.saveDetail(&name);
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    contact.saveDetail(&phone);
    return contact;
}

// A back-end whose contacts, answers and timing a test sets. A search finds
// the contacts whose first name contains the text or that have the number.
// Searches may be held at a gate until the test opens it.
template <class Base> class Scripted : public Base
{
public:
    explicit Scripted(const QString &uri)
        : m_uri(uri)
    { }
    // Ends the requests while this class's members and overrides still exist; by the time the base
    // destructor runs, a search still under way would find them gone.
    ~Scripted() override { this->shutdownRequests(); }

    QString uri() const override { return m_uri; }

    CLContact getContact(const CLContactId &id, CLStatusCode *status) override
    {
        for (const CLContact &contact : contacts) {
            if (contact.id() == id) {
                if (status)
                    *status = CLStatusCode();
                return contact;
            }
        }
        if (status)
            *status = CLStatusCode(SC_NOT_FOUND);
        return CLContact();
    }
    CLStatusCode listContactIds(QList<CLContactId> &out) override
    {
        for (const CLContact &contact : contacts)
            out.append(contact.id());
        return CLStatusCode();
    }
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override
    {
        // Counted before the gate, so a search that is being held is already included.
        ++searches;
        if (gated) {
            // Signalled before the wait, so a test that acquires it knows that a search is inside.
            // Each held search then needs one release of the gate, even if gating is switched off
            // meanwhile.
            entered.release();
            gate.acquire();
        }
        // The thread that answers "too slow" stands for the GUI thread.
        if (slowOn == QThread::currentThread())
            return CLStatusCode(SC_TIMED_OUT);
        for (const CLContact &contact : contacts) {
            // The filter's type is not looked at. For a contact Ana with the number 555, the texts
            // "An" and "555" match, but "an" and "55" do not: names are compared with case,
            // numbers as a whole. An empty text matches each contact.
            bool match = filter.text.isEmpty() || contact.value(NAME_FIRST).contains(filter.text);
            for (const CLContactPhoneNumber &phone : contact.phoneNumbers())
                match = match || phone.number() == filter.text;
            if (match)
                out.append(contact);
        }
        // Returned along with whatever was found, so a test can combine results with a failure.
        return listStatus;
    }
    CLStatusCode saveContact(CLContact &) override
    {
        ++saves;
        return CLStatusCode();
    }
    CLStatusCode saveContacts(SaveContactsHelper *) override { return CLStatusCode(SC_NOT_SUPPORTED); }
    // Reports failure for any list and hands out the statuses the test prepared; their number is
    // not adjusted to the list. The parameter hides the member of the same name.
    bool saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses) override
    {
        if (statuses)
            *statuses = batchStatuses;
        return false;
    }
    CLStatusCode setFavoriteContact(const CLContactId &, bool) override
    {
        ++favourites;
        return CLStatusCode();
    }
    int contactsCount(CLStatusCode *status) override
    {
        if (status)
            *status = CLStatusCode();
        return contacts.size();
    }
    CLStatusCode removeContacts(const QString &) override { return CLStatusCode(SC_NOT_SUPPORTED); }
    bool removeContacts(const QList<CLContactId> &, QList<CLStatusCode> *) override { return false; }
    void requestDestroyed(ContactAsyncRequest *) override { ++destroyedRequests; }

    // Adds a contact named first with one number.
    void add(qint64 localId, const QString &first, const QString &number)
    {
        CLContact contact = namedContact(first, number);
        // The id carries this back-end's uri, so looking it up needs both the same number and the
        // same uri.
        contact.setId(CLContactId(localId, m_uri));
        contacts.append(contact);
    }

    QList<CLContact> contacts;
    CLStatusCode listStatus;
    QList<CLStatusCode> batchStatuses;
    // Null by default, which matches no running thread, so no search is answered as too slow.
    std::atomic<QThread *> slowOn {nullptr};
    std::atomic<bool> gated {false};
    Semaphore gate;
    Semaphore entered;
    std::atomic<int> searches {0};
    std::atomic<int> saves {0};
    std::atomic<int> favourites {0};
    std::atomic<int> destroyedRequests {0};

private:
    QString m_uri;
};

typedef Scripted<ContactManagerBackend> ScriptedBackend;

// A directory whose start-up answers a set status; with holdInitialize it
// waits (as a first download would) until stop() is called.
class ScriptedDirectory : public Scripted<DirectoryContactsBackend>
{
public:
    // Counts itself in the given counter until destroyed, so a test can see whether a directory
    // was deleted. The counter must outlive the directory.
    explicit ScriptedDirectory(const QString &uri, std::atomic<int> *alive)
        : Scripted(uri)
        , m_alive(alive)
    {
        ++*m_alive;
    }
    ~ScriptedDirectory() override { --*m_alive; }

    CLStatusCode Initialize(CLTimer *) override
    {
        // Released before the possible wait, so a test can tell that start-up has begun and then
        // call stop at a known point.
        initializing.release();
        if (holdInitialize)
            stopped.wait();
        return initializeStatus;
    }
    void stop() override { stopped.set(); }
    CLStatusCode synchronizeContacts(CLTimer *updater) override
    {
        ++synchronizations;
        // A call without a timer answers SC_BUG, so a caller that forgets to pass one shows up in
        // the status.
        return updater ? CLStatusCode(SC_PENDING) : CLStatusCode(SC_BUG);
    }

    CLStatusCode initializeStatus;
    // Not atomic, so it has to be set before the start-up runs on another thread.
    bool holdInitialize = false;
    Semaphore initializing;
    CLEvent stopped;
    std::atomic<int> synchronizations {0};

private:
    std::atomic<int> *m_alive;
};

// Hands the manager a prepared Lync back-end and one prepared directory per
// repository name; the manager owns what it receives.
class ScriptedBackendFactory : public ContactBackendFactory
{
public:
    // Deletes only the directories that were not handed out, since those taken have left the map.
    ~ScriptedBackendFactory() override { qDeleteAll(directories); }

    // Gives up ownership, so a second call returns null.
    ContactManagerBackend *createLyncBackend(Communicator *) override { return lync.release(); }

    QList<const LDAPContactRepository *> directoryRepositories(Communicator *) override
    {
        // The pointers stay owned by the factory and are valid only as long as it lives.
        QList<const LDAPContactRepository *> list;
        for (const auto &repository : m_repositories)
            list.append(repository.get());
        return list;
    }

    DirectoryContactsBackend *createDirectoryBackend(Communicator *, const LDAPContactRepository &repository) override
    {
        // Taking the entry out passes ownership to the caller. A name that is unknown or was
        // already taken yields null.
        return directories.take(repository.getName()->toQString());
    }

    // A repository named name whose back-end is the returned directory.
    ScriptedDirectory *addDirectory(const QString &name)
    {
        auto repository = std::make_unique<LDAPContactRepository>(LDAPConfig(), nullptr);
        repository->setName(CLString(name));
        m_repositories.push_back(std::move(repository));
        // The uri gets a prefix but the map is keyed by the bare name, because the lookup goes by
        // the repository's name: "staff" is stored as "staff" and has the uri "qb:ldap:staff".
        auto *directory = new ScriptedDirectory(QStringLiteral("qb:ldap:") + name, &aliveDirectories);
        directories.insert(name, directory);
        // The test may use the pointer until the owner, first the factory and later the manager,
        // deletes the directory.
        return directory;
    }

    std::unique_ptr<ScriptedBackend> lync;
    QMap<QString, ScriptedDirectory *> directories;
    std::atomic<int> aliveDirectories {0};

private:
    // Held through pointers, so the addresses already given out stay valid when the vector grows.
    std::vector<std::unique_ptr<LDAPContactRepository>> m_repositories;
};
