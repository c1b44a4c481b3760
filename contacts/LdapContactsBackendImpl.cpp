/*
 * Keeps a local SQLite copy of one LDAP directory current. At start-up the cache file named in the
 * user's storage row is reopened; then, as on each timer run, that row goes to updateCache, which
 * compares a sync value with the server's and, unless nothing has changed, downloads the directory
 * into a new file. The finished database replaces the old one under the write lock, then the row
 * is rewritten and the old file deleted. Readers share `database` and `record` under `lock`, while
 * `timer` has a mutex of its own. `stopping` is handed to the name lookup, the session and the
 * cache writer, so that signing out can end a long refresh.
 */
#include "LdapContactsBackend_p.h"
#include "ServiceId.h"

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLLdapQuery.h"
#include "CLLdapSessionOpenLdap.h"
#include "CLObjectHashMap.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactListResetEvent.h"
#include "DNSResolver.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "LDAPContactRepository.h"
#include "LdapCLStatusCategory.h"
#include "LdapCacheWriter.h"
#include "LdapSyncValueParser.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "OwnerOnlyFiles.h"
#include "SearchFolding.h"
#include "StorageManager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace {

const LogTag kTag(CLString(u"LdapContactsBackend"));

constexpr int kDirectoryAction = 43;
constexpr int64_t kHostNotResolved = -12;
// Logged for a failed connection, bind or download alike, and once when the directory exceeds the
// search limit; a failed name lookup has its own code above.
constexpr int64_t kServerFailed = -13;
constexpr int kLdapSizeLimitExceeded = 4;
// Counted in schedule minutes, like the update interval, and also used as the retry delay when
// automatic updates are off.
constexpr int kLongestRetry = 10;
constexpr int kManualDelayMs = 1000;

const CLString kId(u"id");
const CLString kRepositoryUid(u"repository_uid");
const CLString kSchemaVersion(u"schema_version");
const CLString kType(u"type");
const CLString kSyncValue(u"sync_value");
const CLString kCacheLocation(u"cache_location");

// Version 1 stores each entry's folded values (search_text), which a text
// search matches; a cache of version 0 is brought to it when it is reopened.
constexpr int kCacheVersion = 1;

// Run one by one, in this order, on a new file. The version set at the end must equal
// kCacheVersion: a cache left at 0 would be taken for an old one when reopened, and the upgrade
// would fail on adding the search_text column it already has.
const char *const kSchema[] = {
    "CREATE TABLE DbMetadata (  key           TEXT    PRIMARY KEY NOT NULL,  value         TEXT)",
    "CREATE TABLE Contacts (  id            INTEGER PRIMARY KEY NOT NULL,  assigned_uid  TEXT    UNIQUE      NOT NULL, "
    " search_text   TEXT)",
    "CREATE TABLE ContactAttributes (  contact_id    INTEGER             NOT NULL,  key           TEXT                "
    "NOT NULL,  type          INTEGER DEFAULT 1   NOT NULL,  value         TEXT,  CONSTRAINT "
    "FK_ContactAttributes_Contacts    FOREIGN KEY (contact_id) REFERENCES Contacts (id))",
    "PRAGMA user_version = 1",
};

// From version 0: every entry's values, folded as the cache writer folds them.
// One transaction: an interrupted upgrade leaves the cache at version 0.
const char *const kUpgradeFrom0[] = {
    "BEGIN",
    "ALTER TABLE Contacts ADD COLUMN search_text TEXT",
    "UPDATE Contacts SET search_text = search_fold(a.text_values) FROM (SELECT contact_id, "
    "group_concat(value, char(10)) AS text_values FROM ContactAttributes GROUP BY contact_id) AS a "
    "WHERE a.contact_id = Contacts.id",
    "PRAGMA user_version = 1",
    "COMMIT",
};

// Reads a search's contacts without scanning every attribute row again; made
// once the cache is filled (faster than growing it row by row), and added to
// a cache of an older build when it is reopened.
const char *const kAttributesIndex
    = "CREATE INDEX IF NOT EXISTS ContactAttributesByContact ON ContactAttributes (contact_id)";

// A missing column and a value of another type both read as an empty string, so a caller cannot
// tell them from a stored empty value.
QString text(const CLObjectHashMap &row, const CLString &column)
{
    const auto *value = dynamic_cast<const CLString *>(row.get(column));
    return value ? value->toQString() : QString();
}

CLString cl(const QString &text)
{
    return CLString(text);
}

// Opens an existing cache (or makes a new one with create); null on failure.
sqlite3 *openCache(const QString &path, bool create)
{
    sqlite3 *connection = nullptr;
    // FULLMUTEX lets several threads use the one connection at once, which queries under the
    // shared read lock do.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(connection);
        return nullptr;
    }
    // A file that is no database fails here rather than at the first query.
    if (!create
        && sqlite3_exec(connection, "SELECT id FROM Contacts LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(connection);
        return nullptr;
    }
    // SQL functions belong to a connection, so each one opened needs this, and before
    // upgradeCache, whose statements call search_fold.
    SearchFolding::install(connection);
    return connection;
}

// Brings a cache of an older build to the current version; false (rolled
// back) when it cannot be.
bool upgradeCache(sqlite3 *connection)
{
    sqlite3_stmt *statement = nullptr;
    // Stays -1 when the version cannot be read; that is neither current nor 0, so the cache is
    // refused rather than upgraded blindly.
    int version = -1;
    if (sqlite3_prepare_v2(connection, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    // A cache with a higher version than this build writes is accepted as it is.
    if (version >= kCacheVersion)
        return true;
    if (version != 0)
        return false;
    for (const char *step : kUpgradeFrom0) {
        if (sqlite3_exec(connection, step, nullptr, nullptr, nullptr) != SQLITE_OK) {
            // A failing step leaves the transaction open, and the rollback undoes the steps before
            // it. If BEGIN itself failed, the rollback fails too, without effect.
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    return true;
}

// A filter as the profile may give it, "ObjectClass=*", in the parentheses a composite needs.
QString wrapFilter(const QString &filter)
{
    // Looks only at the first character: `ObjectClass=*` becomes `(ObjectClass=*)`, while `(a=b)`
    // stays as it is.
    return filter.startsWith(QLatin1Char('(')) ? filter : QLatin1Char('(') + filter + QLatin1Char(')');
}

// A value inside a filter (RFC 4515): the server's own value is outside input too.
QString escapeFilterValue(const QString &value)
{
    // One pass over the text, so the backslashes it adds are not escaped again: `a*(b)` gives
    // `a\2a\28b\29`.
    QString escaped;
    for (QChar unit : value) {
        switch (unit.unicode()) {
        case '*':
            escaped += QLatin1String("\\2a");
            break;
        case '(':
            escaped += QLatin1String("\\28");
            break;
        case ')':
            escaped += QLatin1String("\\29");
            break;
        case '\\':
            escaped += QLatin1String("\\5c");
            break;
        case 0:
            escaped += QLatin1String("\\00");
            break;
        default:
            escaped += unit;
        }
    }
    return escaped;
}

bool isSizeLimit(const CLStatusCode &status)
{
    return status == makeLdapStatusCode(kLdapSizeLimitExceeded);
}

} // namespace

// Neither pointer is deleted by this class, so the communicator and the repository must outlive
// it, refreshes included.
LdapContactsBackendImpl::LdapContactsBackendImpl(
    Communicator *communicator, const LDAPContactRepository *repository, const QString &caFile)
    : communicator(communicator)
    , repository(repository)
    , caFile(caFile)
{ }

// Leaves the timer before closing the database, since a refresh under way may still read or swap
// it. `stopping` has to be set by then: unschedule counts on it to keep a run from queueing itself
// again.
LdapContactsBackendImpl::~LdapContactsBackendImpl()
{
    unschedule();
    sqlite3_close(database);
}

void LdapContactsBackendImpl::unschedule()
{
    CLTimer *scheduledOn;
    {
        // The mutex guards only the copy of the pointer. Holding it during cancel could deadlock:
        // cancel waits for a run under way, and that run takes the same mutex in scheduleNext.
        std::lock_guard<std::mutex> locker(timerLock);
        scheduledOn = timer;
    }
    if (!scheduledOn)
        return;
    // A run that read the stopping flag before it was set may queue itself again
    // while the first cancel waits for it; once stopping holds, no run does.
    scheduledOn->cancel(this);
    scheduledOn->cancel(this);
}

QString LdapContactsBackendImpl::repositoryName() const
{
    return repository ? repository->getName()->toQString() : QString();
}

// Also the key of this directory's row in the storage table, so a renamed repository finds no row
// and starts with a new one and no cache.
QString LdapContactsBackendImpl::uri() const
{
    return repository ? QStringLiteral("qb:ldap:") + repositoryName() : QStringLiteral("fnk::SC_BUG");
}

// The prefix of the log lines: `UpdateCache` for a repository named Staff gives `UpdateCache
// {'Staff'}`.
CLString LdapContactsBackendImpl::operation(const char16_t *name) const
{
    return cl(QString::fromUtf16(name) + QStringLiteral(" {'") + repositoryName() + QStringLiteral("'}"));
}

StorageManager *LdapContactsBackendImpl::storage() const
{
    return communicator ? communicator->GetService<StorageManager>(kStorageServiceId) : nullptr;
}

// The stored row holds the sync value but not how many entries carry it, so after a restart the
// count is unknown (negative). The first check that finds nothing new supplies it here. It is
// taken only for the same sync value and never replaces a known count, as a count belongs to one
// value.
void LdapContactsBackendImpl::learnSyncCount(const Record &checked)
{
    std::unique_lock<std::shared_mutex> locker(lock);
    if (record.syncCount < 0 && record.syncValue == checked.syncValue)
        record.syncCount = checked.syncCount;
}

// Returns false for a missing storage, a failed query and an absent row alike, leaving `out`
// untouched. The sync count is not stored, so `out` keeps the one it had.
bool LdapContactsBackendImpl::readRecord(Record &out) const
{
    StorageManager *store = storage();
    CLObjectHashMap conditions;
    conditions.put(kRepositoryUid, new CLString(cl(uri())));
    CLStringList columns;
    columns.add(new CLString(kId));
    columns.add(new CLString(kSyncValue));
    columns.add(new CLString(kCacheLocation));
    CLObjectHashMap row;
    if (!store || !store->SelectRow(StorageManager::TABLE_SYNCHED_REPOSITORIES, columns, row, conditions)
        || row.count() == 0)
        return false;
    const auto *id = dynamic_cast<const CLInteger *>(row.get(kId));
    out.id = id ? id->intValue() : -1;
    out.syncValue = text(row, kSyncValue);
    out.cacheLocation = text(row, kCacheLocation);
    return true;
}

// Keeps a failed refresh from waiting out a long interval: 5 stays 5, 60 becomes 10. An interval
// of 0 (automatic updates off) also gives 10, so a failure is retried even then.
int LdapContactsBackendImpl::retryInterval() const
{
    const int interval = repository->getUpdateInterval();
    return interval >= 1 && interval <= kLongestRetry ? interval : kLongestRetry;
}

void LdapContactsBackendImpl::scheduleNext(CLTimer *on, int minutes, const CLString &operationText)
{
    if (minutes == 0 || stopping) {
        if (minutes == 0)
            kTag.info(operationText, CLString(u"Auto-update not enabled"));
        return;
    }
    kTag.debug(operationText, CLString::format(u"Scheduling next update in %d minutes", minutes));
    {
        // Recorded before the task is queued, so that unschedule knows which timer to cancel.
        std::lock_guard<std::mutex> locker(timerLock);
        timer = on;
    }
    // Widened before multiplying: 50000 minutes of 60000 ms make 3000000000, more than a 32-bit
    // int holds.
    on->schedule(this, static_cast<int64_t>(minutes) * minuteMs);
}

// Most callers ask reportErrors first. Initialize and run clear that flag when they end and
// synchronize sets it, so a server that stays down does not add an entry at each automatic retry.
void LdapContactsBackendImpl::addErrorLogEntry(int64_t code) const
{
    if (ErrorLogManager *errorLog = communicator ? communicator->GetErrorLogManager() : nullptr)
        errorLog->AddEntry(kDirectoryAction, code, cl(repositoryName()));
}

QString LdapContactsBackendImpl::cacheFolder() const
{
    // The storage's choice: the folder of the user's database, whatever its name.
    StorageManager *store = storage();
    return store ? store->GetUserFolder().toQString() : QString();
}

// The name ends in the current time in milliseconds, moved on while such a file exists: if
// `Staff_5000.db3` is there, `Staff_5001.db3` is tried next. The old cache still answers queries
// while the new one fills, so the two must never share a file. removeStaleCaches recognises files
// by this form; change both together.
QString LdapContactsBackendImpl::newCachePath(const QString &folder) const
{
    const QString prefix
        = folder + QLatin1Char('/') + StorageManager::SafeFileName(cl(repositoryName())).toQString() + QLatin1Char('_');
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (QFileInfo::exists(prefix + QString::number(now) + QStringLiteral(".db3")))
        ++now;
    return prefix + QString::number(now) + QStringLiteral(".db3");
}

bool LdapContactsBackendImpl::removeCacheFile(const QString &path) const
{
    // Only a file of the user's own cache folder: the stored location is not trusted further.
    const QFileInfo file(path);
    // Canonical paths resolve links and `..`, so only a file directly in the folder passes; one in
    // a subfolder or reached through a link to elsewhere is left alone. That counts as success, as
    // does a file already gone: false means only that a deletion failed.
    const QString folder = QFileInfo(cacheFolder()).canonicalFilePath();
    if (path.isEmpty() || !file.exists() || folder.isEmpty() || file.canonicalPath() != folder)
        return true;
    if (QFile::remove(path))
        return true;
    kTag.warning(operation(u"UpdateCache"), CLString::format(u"Failed to remove file: '%s'", cl(path)));
    return false;
}

void LdapContactsBackendImpl::removeStaleCaches(const QString &current) const
{
    // The wildcard below is only a first sieve. `Staff_*.db3` also finds `Staff_North_5000.db3`,
    // the cache of a directory named Staff_North; the pattern allows nothing but digits after the
    // name and so spares it.
    const QString name = StorageManager::SafeFileName(cl(repositoryName())).toQString();
    const QRegularExpression pattern(
        QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("_\\d+\\.db3$"));
    const QString folderPath = cacheFolder();
    if (folderPath.isEmpty())
        return;
    const QDir folder(folderPath);
    for (const QString &file : folder.entryList({name + QStringLiteral("_*.db3")}, QDir::Files)) {
        const QString path = folder.filePath(file);
        if (pattern.match(file).hasMatch() && path != current)
            removeCacheFile(path);
    }
}

// Does the first refresh itself, so it may take as long as a full download. It fails only without
// a repository or when the storage row cannot be made. A failed refresh still returns success:
// queries go on with the reopened cache, if there is one, and a retry is scheduled.
CLStatusCode LdapContactsBackendImpl::initialize(CLTimer *on)
{
    if (!repository)
        return CLStatusCode(SC_BUG);
    const CLString operationText = operation(u"Initialize");
    Record initial;
    if (!readRecord(initial)) {
        CLObjectHashMap row;
        row.put(kRepositoryUid, new CLString(cl(uri())));
        row.put(kSchemaVersion, new CLString(u"1"));
        row.put(kType, new CLInteger(0));
        CLInteger rowId;
        StorageManager *store = storage();
        if (!store || !store->InsertOrReplaceGetId(StorageManager::TABLE_SYNCHED_REPOSITORIES, row, rowId)) {
            kTag.error(operationText, CLString(u"Could not create repository (DB error)"));
            return CLStatusCode(SC_UNKNOWN);
        }
        initial = Record();
        initial.id = rowId.intValue();
        kTag.info(operationText, CLString::format(u"New repository created (id=%d)", initial.id));
    }
    if (!initial.cacheLocation.isEmpty()) {
        sqlite3 *previous = openCache(initial.cacheLocation, false);
        // The index first: the upgrade reads the values by entry.
        if (previous)
            sqlite3_exec(previous, kAttributesIndex, nullptr, nullptr, nullptr);
        if (previous && !upgradeCache(previous)) {
            sqlite3_close(previous);
            previous = nullptr;
        }
        if (!previous) {
            kTag.warning(operationText, CLString(u"Could not read previous cache"));
            // Without a usable cache the old sync value must go: an unchanged directory would
            // otherwise count as up to date, and nothing would be downloaded to answer from.
            initial.syncValue.clear();
        } else {
            if (initial.syncValue.isEmpty())
                kTag.info(operationText, CLString(u"Cache has no valid sync value"));
            // Published before the refresh, so that queries can use the old copy while the server
            // is being asked.
            std::unique_lock<std::shared_mutex> locker(lock);
            database = previous;
        }
    }
    {
        std::unique_lock<std::shared_mutex> locker(lock);
        // The location is kept even if that cache could not be opened: the next successful refresh
        // takes it as the previous file and deletes it.
        record = initial;
    }
    const CLStatusCode result = updateCache(initial);
    int interval = repository->getUpdateInterval();
    if (result == CLStatusCode(SC_ALREADY_EXISTS)) {
        learnSyncCount(initial);
        kTag.debug(operationText, CLString(u"No updates found"));
    } else if (result.isSuccess()) {
        kTag.info(operationText, CLString(u"Cache updated!"));
    } else {
        interval = retryInterval();
        bool hasCache;
        {
            std::shared_lock<std::shared_mutex> locker(lock);
            hasCache = database != nullptr;
        }
        kTag.error(operationText,
            CLString::format(
                hasCache ? u"Failed to update cache: %s" : u"Failed to create cache: %s", cl(result.message())));
    }
    scheduleNext(on, interval, operationText);
    reportErrors = false;
    return CLStatusCode();
}

// One refresh on the timer, which queues the next one itself at the end. If the row cannot be read
// it returns before that, and the automatic schedule pauses until a manual update.
void LdapContactsBackendImpl::run(CLTimer *on)
{
    const CLString operationText = operation(u"SyncTask");
    if (stopping)
        return;
    Record current;
    if (!readRecord(current)) {
        kTag.error(operationText, CLString(u"Failed to find repository to update"));
        return;
    }
    kTag.debug(operationText, CLString(u"Checking updates..."));
    {
        // The stored row names the cache this back-end answers from.
        std::shared_lock<std::shared_mutex> locker(lock);
        current.cacheLocation = record.cacheLocation;
        // The count in memory is valid only for the sync value it was taken with; if the stored
        // value differs, the count stays unknown.
        if (current.syncValue == record.syncValue)
            current.syncCount = record.syncCount;
        // With no open cache, "unchanged" would leave nothing to answer from; an empty sync value
        // forces the download.
        if (!database)
            current.syncValue.clear();
    }
    const CLStatusCode result = updateCache(current);
    int interval = repository->getUpdateInterval();
    if (result == CLStatusCode(SC_ALREADY_EXISTS)) {
        learnSyncCount(current);
        kTag.debug(operationText, CLString(u"No updates found"));
    } else if (result.isSuccess()) {
        kTag.info(operationText, CLString(u"Cache updated!"));
        // Posted after updateCache has swapped the databases, so a listener that reads the
        // contacts again gets the new ones.
        if (communicator && communicator->GetEventDispatcher())
            communicator->GetEventDispatcher()->Post(ContactListResetEvent(uri()));
    } else {
        kTag.error(operationText, CLString::format(u"Failed to check updates: %s", cl(result.message())));
        interval = retryInterval();
    }
    if (interval == 0)
        kTag.debug(operationText, CLString(u"Auto-update not enabled"));
    else
        scheduleNext(on, interval, operationText);
    reportErrors = false;
}

// Only queues the refresh: SC_PENDING says it will run in about a second, and its outcome shows
// later in run's event or in the error log. That run then restarts the automatic schedule.
CLStatusCode LdapContactsBackendImpl::synchronize(CLTimer *on)
{
    if (!on)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    const CLString operationText = operation(u"synchronizeContacts");
    // Waits for a refresh under way; a pending automatic one is replaced.
    const bool cancelled = on->cancel(this);
    // Set after the cancel, because a run under way clears the flag as it ends and would silence
    // the errors of this manual update.
    reportErrors = true;
    {
        std::lock_guard<std::mutex> locker(timerLock);
        timer = on;
    }
    if (!stopping && on->schedule(this, kManualDelayMs)) {
        kTag.debug(operationText, CLString(u"Manual update scheduled"));
        return CLStatusCode(SC_PENDING);
    }
    if (cancelled)
        kTag.error(operationText, CLString(u"Failed to schedule manual update after canceling automatic updates"));
    else
        kTag.warning(operationText, CLString(u"Failed to schedule manual update"));
    return CLStatusCode(SC_UNKNOWN);
}

// `target` brings the row's id and the cached sync value and count. On success it leaves with the
// new ones and the new file, and is also stored in `record`. SC_ALREADY_EXISTS means the cache is
// current, not that something failed. On a failure `target` may already hold the server's new
// value, so callers must not keep it; `record` and `database` are then unchanged.
CLStatusCode LdapContactsBackendImpl::updateCache(Record &target)
{
    const CLString operationText = operation(u"UpdateCache");
    const CLString host = repository->getServerAddress();
    CLString address;
    DNSResolver resolver;
    // Signing out also ends a lookup that waits for a silent name server.
    resolver.setStopFlag(&stopping);
    // Done for a secure server too, although its URL keeps the name: an unknown host then gets its
    // own error code instead of passing for a server failure.
    const CLStatusCode lookup = resolver.Lookup(host, address);
    if (!lookup.isSuccess()) {
        if (reportErrors && lookup != CLStatusCode(SC_ABORTED))
            addErrorLogEntry(kHostNotResolved);
        kTag.error(operationText, CLString::format(u"Could not resolve host '%s': %s", host, cl(lookup.message())));
        return lookup;
    }
    const bool secure = repository->isSecure().booleanValue();
    // A secure server is verified against the name it was configured with.
    const QUrl url = CLLdapSession::makeUrl(secure ? host.toQString() : address.toQString(),
        static_cast<unsigned short>(repository->getPort().intValue()), secure);
    if (!url.isValid() || url.host().isEmpty()) {
        kTag.error(operationText, CLString(u"Could not create LDAP URI"));
        return CLStatusCode(SC_INVALID_ARGUMENT);
    }
    kTag.trace(operationText, CLString::format(u"LDAP URI: %s", cl(url.toString())));

    CLLdapSessionOpenLdap session(url, caFile);
    // Signing out abandons a request the server does not answer.
    session.setStopFlag(&stopping);
    // Without a user there is no bind; the branch at the end only checks that the session is
    // connected.
    const QString user = repository->getUser().toQString();
    if (!user.isEmpty()) {
        QString dn = user;
        QString password = repository->getPassword().toQString();
        if (dn == QLatin1String("${USERNAME}")) {
            auto *login = communicator->GetService<LoginNameSource>(kLoginServiceId);
            dn = login ? login->GetLoginName().toQString() : QString();
        }
        // Only a password that is exactly the placeholder is replaced; within a longer text it is
        // sent literally. The sign-in password is not even fetched unless the connection is
        // secure.
        if (password == QLatin1String("${PASSWORD}")) {
            if (!secure) {
                if (reportErrors)
                    addErrorLogEntry(kServerFailed);
                kTag.error(operationText,
                    CLString(u"Failed to bind account: the sign-in password is sent only over a secure (ldaps) "
                             u"connection, and this directory is not secure"));
                return CLStatusCode(SC_FORBIDDEN);
            }
            auto *login = communicator->GetService<LoginOperations>(kLoginServiceId);
            password = login ? login->GetSignInPassword().toQString() : QString();
        }
        const CLStatusCode bound = session.isConnected() ? session.bind(dn, password) : session.lastError();
        if (!bound.isSuccess()) {
            if (reportErrors && bound != CLStatusCode(SC_ABORTED))
                addErrorLogEntry(kServerFailed);
            kTag.error(operationText, CLString::format(u"Failed to bind account: %s", cl(bound.message())));
            return bound;
        }
    } else if (!session.isConnected()) {
        const CLStatusCode failed = session.lastError();
        if (reportErrors)
            addErrorLogEntry(kServerFailed);
        kTag.error(operationText, CLString::format(u"Failed to bind account: %s", cl(failed.message())));
        // A success code returned here would make the caller report an updated cache, so a failure
        // without a reason becomes SC_UNKNOWN.
        return failed.isSuccess() ? CLStatusCode(SC_UNKNOWN) : failed;
    }

    const QString updateAttribute = repository->getUpdateAttribute().toQString();
    const QString searchFilter = repository->getSearchFilter().toQString();
    const QString baseDn = repository->getBaseDn().toQString();
    QString syncValue;
    // With no attribute to compare there is no telling whether anything changed, so each refresh
    // downloads the whole directory.
    if (updateAttribute.isEmpty()) {
        kTag.warning(operationText, CLString(u"No update attribute set"));
        target.syncValue.clear();
    } else {
        // The update filter serves this check only; the download below uses the search filter.
        const QString filter
            = repository->getUpdateFilter().isEmpty() ? searchFilter : repository->getUpdateFilter().toQString();
        LdapSyncValueParser parser(&syncValue);
        // A directory larger than the server answers at once is judged by the
        // entries it does send, as the download keeps them.
        const auto searchSyncValue = [&](const QString &searchFilter) {
            CLLdapQuery query(baseDn, CLLdapQuery::ScopeSubtree, searchFilter, {updateAttribute});
            query.setKeepPartialResult(true);
            CLStatusCode status = session.search(query, &parser);
            // A partial answer counts only if it brought a value; with none, the size limit stays
            // an error.
            if (isSizeLimit(status) && !syncValue.isEmpty()) {
                if (!syncLimitReported) {
                    syncLimitReported = true;
                    kTag.warning(operationText,
                        CLString(u"The directory holds more entries than the server answers: the update check reads "
                                 u"the first ones"));
                }
                status = CLStatusCode();
            }
            return status;
        };
        CLStatusCode searched;
        // With the filter `ObjectClass=*`, the attribute `rev` and a cached value of 7 this asks
        // for `(&(ObjectClass=*)(rev>=7))`. The one arg() call fills the three places in a single
        // pass, so a `%1` inside a value is not replaced in turn.
        if (!target.syncValue.isEmpty()) {
            // Only the entries at or past the cached value: the server orders them as
            // the attribute's type says, and an unchanged directory sends only those carrying it.
            searched
                = searchSyncValue(QStringLiteral("(&%1(%2>=%3))")
                                      .arg(wrapFilter(filter), updateAttribute, escapeFilterValue(target.syncValue)));
        }
        // Nothing at or past it (or no ordering on the server): the whole directory decides.
        if (syncValue.isEmpty() || !searched.isSuccess()) {
            // Clears what a failed narrow search may have left. The full search also notices
            // deletions: if the only entry with 7 is gone, nothing is at or past 7, the whole
            // directory gives 6, and the difference leads to a download.
            syncValue.clear();
            searched = searchSyncValue(filter);
        }
        if (!searched.isSuccess()) {
            kTag.error(operationText, CLString::format(u"Failed to obtain sync value: %s", cl(searched.message())));
            return searched;
        }
        // An entry written in the same second as the greatest one, after the
        // last download read the directory, leaves the greatest value as it
        // was: only the number of entries carrying it tells.
        const int syncCount = parser.greatestCount();
        // Cached 7 carried by 2 entries: still 7 and 2 is unchanged, 7 and 3 is downloaded, and so
        // is 8. An unknown (negative) count accepts any number, and the caller then learns it.
        if (!target.syncValue.isEmpty() && target.syncValue == syncValue
            && (target.syncCount < 0 || target.syncCount == syncCount)) {
            target.syncCount = syncCount;
            return CLStatusCode(SC_ALREADY_EXISTS);
        }
        kTag.debug(operationText,
            CLString::format(u"Ldap syncValue: '%s' (cached='%s')", cl(syncValue), cl(target.syncValue)));
        // The value is read before the entries. A change made between the two is at worst
        // downloaded twice, as the next check sees a newer value; read afterwards, it could mark
        // as cached an entry the download had missed.
        target.syncValue = syncValue;
        target.syncCount = syncCount;
    }

    // The cache holds the company's directory: the user's eyes only.
    const QString folder = cacheFolder();
    if (folder.isEmpty() || !OwnerOnlyFiles::makeFolder(folder)) {
        kTag.error(operationText, CLString(u"No user folder for the cache"));
        return CLStatusCode(SC_UNKNOWN);
    }
    const QString path = newCachePath(folder);
    sqlite3 *fresh = openCache(path, true);
    // Access is narrowed while the file is still empty, before the schema or any contact goes in.
    // After a first failure the remaining statements are skipped.
    bool created = fresh != nullptr && OwnerOnlyFiles::restrictFile(path);
    for (const char *statement : kSchema)
        created = created && sqlite3_exec(fresh, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!created) {
        sqlite3_close(fresh);
        removeCacheFile(path);
        kTag.error(operationText, CLString(u"Could not create temporary cache"));
        return CLStatusCode(SC_UNKNOWN);
    }

    // Matches a computed attribute and keeps the word after `cf.`, the one the server is asked
    // for: `${cf.mobile(x,2)}` requests `mobile`. An alias that starts with `$` but has another
    // form is skipped, and the others still load.
    static const QRegularExpression computed(
        QStringLiteral("^\\$\\{cf\\.(\\w+)\\((\\w+)(\\,\\d+)?\\)\\}$"), QRegularExpression::CaseInsensitiveOption);
    QStringList attributes;
    for (const ContactAttribute *row : repository->attributes()) {
        QString alias = row->alias.toQString();
        if (alias.startsWith(QLatin1Char('$'))) {
            const QRegularExpressionMatch match = computed.match(alias);
            if (!match.hasMatch()) {
                kTag.warning(operationText, CLString::format(u"Invalid attribute name ignored: '%s'", cl(alias)));
                continue;
            }
            alias = match.captured(1);
        }
        // Several contact fields may draw on one attribute; it is requested once.
        if (!attributes.contains(alias))
            attributes.append(alias);
    }
    kTag.trace(operationText, CLString::format(u"Searching attributes: %s", cl(attributes.join(QStringLiteral(", ")))));

    const int limit = repository->getSearchLimit();
    QString countryCode;
    if (ConfigurationManager *configuration = communicator->GetConfigurationManager())
        countryCode = configuration->GetQString(CM_PROP_SIP_CONFIG_COUNTRYCODE, nullptr);
    QElapsedTimer elapsed;
    elapsed.start();
    CLStatusCode result;
    int stored = 0;
    {
        // The limit goes to both the query and the writer, so it holds even if the server sends
        // more than asked. The scope ends the writer, which works on `fresh`, before that
        // connection is closed or handed to the readers.
        LdapCacheWriter writer(fresh, *repository, countryCode, limit, &stopping);
        CLLdapQuery query(baseDn, CLLdapQuery::ScopeSubtree, searchFilter, attributes, limit);
        query.setKeepPartialResult(true);
        if (!writer.isReady() || sqlite3_exec(fresh, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            result = CLStatusCode(SC_UNKNOWN);
        } else {
            result = session.search(query, &writer);
            // The writer's reasons for ending outrank the search result: first a stop, then a
            // failed write, then the limit. Otherwise a download cut short could pass for a
            // complete one.
            if (writer.stopped())
                result = CLStatusCode(SC_ABORTED);
            else if (!writer.writeStatus().isSuccess())
                result = writer.writeStatus();
            else if (writer.limitReached())
                result = makeLdapStatusCode(kLdapSizeLimitExceeded);
            stored = writer.count();
            // What was read within the limit is a usable directory.
            const bool keep = result.isSuccess() || (isSizeLimit(result) && stored > 0);
            if (!keep || sqlite3_exec(fresh, kAttributesIndex, nullptr, nullptr, nullptr) != SQLITE_OK
                || sqlite3_exec(fresh, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(fresh, "ROLLBACK", nullptr, nullptr, nullptr);
                // The entries were good but the index or the commit failed. The result, a success
                // or a size limit until now, must become an error, or the rolled-back, empty cache
                // would be put in use below.
                if (keep)
                    result = CLStatusCode(SC_UNKNOWN);
            }
        }
    }
    // With a limit of 500 and 800 entries, the 500 stored are kept and the refresh counts as a
    // success. The log entry is made once per object, whatever reportErrors says. A limit hit with
    // nothing stored stays a failure.
    if (isSizeLimit(result) && stored > 0) {
        if (!limitReported) {
            limitReported = true;
            addErrorLogEntry(kServerFailed);
            kTag.warning(operationText,
                CLString::format(
                    u"The directory holds more entries than the search limit: keeping the first %d", stored));
        }
        result = CLStatusCode();
    }
    if (!result.isSuccess()) {
        if (reportErrors && result != CLStatusCode(SC_ABORTED))
            addErrorLogEntry(kServerFailed);
        bool hasCache;
        {
            std::shared_lock<std::shared_mutex> locker(lock);
            hasCache = database != nullptr;
        }
        if (hasCache)
            kTag.debug(operationText, CLString(u"Contacts cache left intact"));
        // Closed before the removal, since some systems refuse to delete an open file. `record`
        // still has the old sync value, so the next run tries the download again.
        sqlite3_close(fresh);
        removeCacheFile(path);
        return result;
    }

    sqlite3 *previous;
    QString previousPath;
    {
        // Queries hold the read lock while they use `database`, so once the write lock is granted
        // none is on the old connection, and later ones find the new. That is why the old one can
        // be closed after the lock is released. `record` changes under the same lock, so that it
        // always describes the open database.
        std::unique_lock<std::shared_mutex> locker(lock);
        previous = database;
        previousPath = record.cacheLocation;
        database = fresh;
        target.cacheLocation = path;
        record = target;
    }
    // The row is rewritten before the old file goes. An interruption in between leaves a row that
    // names an existing file; deleting first could leave the next start without a cache.
    CLObjectHashMap row;
    row.put(kId, new CLInteger(target.id));
    row.put(kSyncValue, new CLString(cl(target.syncValue)));
    row.put(kCacheLocation, new CLString(cl(path)));
    CLStringList keys;
    keys.add(new CLString(kId));
    if (StorageManager *store = storage())
        store->UpdateWhere(StorageManager::TABLE_SYNCHED_REPOSITORIES, keys, row);
    kTag.debug(
        operationText, CLString::format(u"Contacts cache updated in %d ms", static_cast<int>(elapsed.elapsed())));
    // Null, and so without effect, when this is the first cache.
    sqlite3_close(previous);
    if (!previousPath.isEmpty() && previousPath != path)
        removeCacheFile(previousPath);
    // Sweeps up files of this directory that earlier refreshes left behind, for instance when one
    // was interrupted or a deletion failed.
    removeStaleCaches(path);
    return CLStatusCode();
}
