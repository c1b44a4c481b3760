#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "CLTimer.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <shared_mutex>

class Communicator;
class LDAPContactRepository;
class StorageManager;
struct sqlite3;

// The refresh side of a directory back-end: the bookkeeping row, the current
// cache and the task that rebuilds it on the updater.
class LdapContactsBackendImpl : public CLTimer::Task
{
public:
    struct Record
    {
        int id = -1;
        QString syncValue;
        // How many entries carried syncValue before the cache was downloaded;
        // -1 where not known (the stored row does not keep it).
        int syncCount = -1;
        QString cacheLocation;
    };

    LdapContactsBackendImpl(Communicator *communicator, const LDAPContactRepository *repository, const QString &caFile);
    ~LdapContactsBackendImpl() override;

    void run(CLTimer *timer) override;
    CLStatusCode initialize(CLTimer *timer);
    CLStatusCode synchronize(CLTimer *timer);
    // Takes the task off the timer it was last scheduled on, waiting for a run under way.
    void unschedule();

    QString uri() const;
    CLString operation(const char16_t *name) const;
    StorageManager *storage() const;
    QString repositoryName() const;

    // All on the updater.
    CLStatusCode updateCache(Record &record);
    // After a check that found the cache current: keeps the count it read
    // where the cache's own is not known.
    void learnSyncCount(const Record &checked);
    bool readRecord(Record &record) const;
    int retryInterval() const;
    void scheduleNext(CLTimer *timer, int minutes, const CLString &operation);
    void addErrorLogEntry(int64_t code) const;
    // The signed-in user's folder as the storage chose it; empty when signed out.
    QString cacheFolder() const;
    QString newCachePath(const QString &folder) const;
    // Removes older cache files of this directory that are no longer current.
    void removeStaleCaches(const QString &current) const;
    bool removeCacheFile(const QString &path) const;

    Communicator *communicator;
    const LDAPContactRepository *repository;
    QString caFile;
    int minuteMs = 60000;

    // The current cache: swapped under the write lock, read under the read
    // lock (a standard one, which ThreadSanitizer sees).
    mutable std::shared_mutex lock;
    sqlite3 *database = nullptr;
    Record record;

    std::atomic<bool> stopping {false};
    std::atomic<bool> reportErrors {true};
    // The search limit is reported once per back-end.
    bool limitReported = false;
    bool syncLimitReported = false;

    std::mutex timerLock;
    CLTimer *timer = nullptr;
};
