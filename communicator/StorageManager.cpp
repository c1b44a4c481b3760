#include "StorageManager.h"

#include "CLGenericHashMap.h"
#include "CLHashMap.h"
#include "Communicator.h"
#include "ContactsTableUpgrade.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "OwnerOnlyFiles.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SqliteDatabase.h"
#include "SqliteStatusCategory.h"
#include "SqliteTable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <mutex>
#include <new>

namespace {

const LogTag kTag(CLString(u"StorageManager"));

// --- schema ---

const char16_t *const kCreateVersion = u"CREATE TABLE VERSION (VERSION INTEGER);";
const char16_t *const kCreateSettings = u"CREATE TABLE Settings (key TEXT UNIQUE, value TEXT);";

const char16_t *const kGlobalTables[] = {
    kCreateVersion,
    kCreateSettings,
    u"CREATE TABLE OPERATOR_SETTINGS (OPERATOR_ID VARCHAR2(120) not null, KEY VARCHAR2(120) not null, "
    u"VALUE VARCHAR2(120), constraint OPERATOR_SETTINGS_PK primary key (OPERATOR_ID, KEY));",
    u"CREATE TABLE LOGIN_HISTORY (OPERATOR_ID VARCHAR2(120) not null, LOGIN VARCHAR2(120) not null, "
    u"PASSWORD BLOB, LOGIN_DATE INTEGER, constraint LOGIN_HISTORY_PK primary key (OPERATOR_ID, LOGIN));",
};

const char16_t *const kCreateIntegrationPlugins
    = u"CREATE TABLE IntegrationPlugins (id INTEGER PRIMARY KEY NOT NULL UNIQUE, item_uuid TEXT NOT NULL UNIQUE, "
      u"plugin_uuid TEXT NOT NULL, display_name TEXT NOT NULL, plugin_config TEXT);";

// A search reads the numbers and addresses of its matches by their contact.
const char16_t *const kIndexPhonesByContact
    = u"CREATE INDEX IF NOT EXISTS ContactPhonesByContact ON ContactPhones (contact_id);";
const char16_t *const kIndexEmailsByContact
    = u"CREATE INDEX IF NOT EXISTS ContactEmailsByContact ON ContactEmails (contact_id);";

// The per-user tables after VERSION, in the order of creation, and their indexes.
const char16_t *const kUserTables[] = {
    kCreateSettings,
    u"CREATE TABLE Queues (key VARCHAR2(15) PRIMARY KEY NOT NULL, monitor BOOLEAN NOT NULL, "
    u"display_name TEXT NOT NULL);",
    u"CREATE TABLE ERROR_LOG (ERROR_TIME TIMESTAMP NOT NULL DEFAULT 0, PERFORMED_ACTION INTEGER, "
    u"ERROR_CODE INTEGER, IS_READ BOOLEAN NOT NULL DEFAULT 0);",
    u"CREATE TABLE History (id INTEGER PRIMARY KEY NOT NULL, from_id INTEGER NOT NULL, from_name TEXT NOT NULL, "
    u"from_number TEXT NOT NULL, incoming BOOLEAN NOT NULL, is_read BOOLEAN NOT NULL, type INTEGER NOT NULL, "
    u"entry_time TIMESTAMP NOT NULL, duration TIMESTAMP NOT NULL, term_reason TEXT);",
    u"CREATE TABLE HISTORY_DEST (ID INTEGER PRIMARY KEY, HISTORY_ID INTEGER NOT NULL, DEST_ID INTEGER NOT NULL, "
    u"DEST_NAME VARCHAR2(120) NOT NULL, DEST_NUMBER VARCHAR2(300) NOT NULL, STATUS INTEGER NOT NULL, "
    u"STATUS_TIME TIMESTAMP NOT NULL, BILLED BOOLEAN NOT NULL, "
    u"constraint FK_HISTDEST_REF_HIST foreign key (HISTORY_ID) references History(id));",
    u"CREATE TABLE HISTORY_SMS (ID INTEGER PRIMARY KEY, HISTORY_ID INTEGER NOT NULL, REFERENCE INTEGER NOT NULL, "
    u"SMS_REFERENCE INTEGER NOT NULL, DELIVERY_REPORT BOOLEAN NOT NULL, DELIVERY_TIME TIMESTAMP NOT NULL DEFAULT 0, "
    u"MESSAGE_TEXT VARCHAR(1000), constraint FK_HISTSMS_REF_HIST foreign key (HISTORY_ID) references History(id));",
    // AUTOINCREMENT: a deleted contact's id is never given to a later one.
    u"CREATE TABLE Contacts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, assigned_uid TEXT NOT NULL, "
    u"assigned_speeddial TEXT, "
    u"assigned_displayname TEXT, first_name TEXT, last_name TEXT, avatar_image BLOB, avatar_url TEXT, "
    u"org_name TEXT, org_title TEXT, org_department TEXT, org_location TEXT, org_assistant TEXT, "
    u"assigned_rating INTEGER, is_favorite INTEGER, emails TEXT, bulk_id TEXT, comment TEXT, "
    u"created_on TIMESTAMP DEFAULT (strftime('%s','now')), search_text TEXT);",
    u"CREATE TABLE ContactPhones (id INTEGER PRIMARY KEY NOT NULL, contact_id INTEGER NOT NULL, "
    u"phone_number TEXT NOT NULL, type INTEGER NOT NULL, is_short INTEGER NOT NULL, preferred_ctxs TEXT, "
    u"assigned_label TEXT, CONSTRAINT FK_ContactPhones_Contacts FOREIGN KEY (contact_id) REFERENCES Contacts (id) "
    u"ON DELETE CASCADE);",
    u"CREATE TABLE ContactEmails (id INTEGER PRIMARY KEY NOT NULL, contact_id INTEGER NOT NULL, "
    u"address TEXT NOT NULL, type INTEGER NOT NULL, assigned_label TEXT, CONSTRAINT FK_ContactEmails_Contacts "
    u"FOREIGN KEY (contact_id) REFERENCES Contacts (id) ON DELETE CASCADE);",
    u"CREATE TABLE SynchedRepositories (id INTEGER PRIMARY KEY NOT NULL, repository_uid TEXT NOT NULL, "
    u"schema_version TEXT NOT NULL, type INTEGER NOT NULL, last_update TEXT, sync_value TEXT, cache_location TEXT);",
    u"CREATE TABLE SynchedRepositoryFavorites (repository_id INTEGER NOT NULL, contact_uid TEXT NOT NULL, "
    u"is_favorite INTEGER, preferred_number TEXT, preferred_blf TEXT, CONSTRAINT PK_SynchedRepositoryFavorites "
    u"PRIMARY KEY (repository_id, contact_uid), CONSTRAINT FK_SynchedRepositoryFavorites_SynchedRepositories "
    u"FOREIGN KEY (repository_id) REFERENCES SynchedRepositories (id) ON DELETE CASCADE);",
    kCreateIntegrationPlugins,
    kIndexPhonesByContact,
    kIndexEmailsByContact,
};

struct StoreName
{
    int tableId;
    const char16_t *name;
};

const StoreName kGlobalStores[] = {
    {StorageManager::TABLE_GLOBAL_SETTINGS, u"SETTINGS"},
    {StorageManager::TABLE_OPERATOR_SETTINGS, u"OPERATOR_SETTINGS"},
    {StorageManager::TABLE_LOGIN_HISTORY, u"LOGIN_HISTORY"},
};

// The per-user stores after VERSION; Stop walks the same table.
const StoreName kUserStores[] = {
    {StorageManager::TABLE_USER_SETTINGS, u"SETTINGS"},
    {StorageManager::TABLE_QUEUES, u"QUEUES"},
    {StorageManager::TABLE_CONTACTS, u"Contacts"},
    {StorageManager::TABLE_CONTACT_PHONES, u"ContactPhones"},
    {StorageManager::TABLE_CONTACT_EMAILS, u"ContactEmails"},
    {StorageManager::TABLE_SYNCHED_REPOSITORIES, u"SynchedRepositories"},
    {StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES, u"SynchedRepositoryFavorites"},
    {StorageManager::TABLE_HISTORY, u"History"},
    {StorageManager::TABLE_HISTORY_DEST, u"HISTORY_DEST"},
    {StorageManager::TABLE_HISTORY_SMS, u"HISTORY_SMS"},
    {StorageManager::TABLE_ERROR_LOG, u"ERROR_LOG"},
    {StorageManager::TABLE_INTEGRATION_PLUGINS, u"IntegrationPlugins"},
};

// Migration steps of the per-user database by the version they start from;
// each older version runs its own steps and then those of the next one.
const char16_t *const kUserStepsFrom2[] = {
    u"ALTER TABLE SynchedRepositoryFavorites ADD COLUMN preferred_number TEXT;",
    u"ALTER TABLE SynchedRepositoryFavorites ADD COLUMN preferred_blf TEXT;",
};
const char16_t *const kUserStepsFrom256[] = {kCreateIntegrationPlugins};
const char16_t *const kUserStepsFrom257[] = {
    u"ALTER TABLE Contacts ADD COLUMN avatar_image BLOB;",
    u"ALTER TABLE Contacts ADD COLUMN avatar_url TEXT;",
};
// A contact's search text as the address book writes it: every field it
// searches, folded, one per line. Only rows that have none get it.
const char16_t *const kFillSearchText
    = u"UPDATE Contacts SET search_text = search_fold(ifnull(c.first_name, '') || char(10) || "
      u"ifnull(c.last_name, '') || char(10) || ifnull(c.org_name, '') || char(10) || ifnull(c.org_title, '') || "
      u"char(10) || ifnull(c.org_department, '') || char(10) || ifnull(c.org_location, '') || char(10) || "
      u"ifnull(e.addresses, '') || char(10) || ifnull(p.numbers, '')) "
      u"FROM Contacts AS c LEFT JOIN (SELECT contact_id, group_concat(address, char(10)) AS addresses "
      u"FROM ContactEmails GROUP BY contact_id) AS e ON e.contact_id = c.id "
      u"LEFT JOIN (SELECT contact_id, group_concat(phone_number, char(10)) AS numbers "
      u"FROM ContactPhones GROUP BY contact_id) AS p ON p.contact_id = c.id "
      u"WHERE c.id = Contacts.id AND Contacts.search_text IS NULL;";
const char16_t *const kUserStepsFrom258[] = {
    u"ALTER TABLE Contacts ADD COLUMN search_text TEXT;",
    kFillSearchText,
    kIndexPhonesByContact,
    kIndexEmailsByContact,
};

// Contacts an older program added to a book of this version have no search
// text yet: a search would never find them.
void fillMissingSearchText(SqliteDatabase &database)
{
    CLStatusCode status;
    const bool missing
        = database.queryValue(CLString(u"SELECT EXISTS (SELECT 1 FROM Contacts WHERE search_text IS NULL);"), &status)
              .toInt()
        != 0;
    if (status.isSuccess() && missing && !database.execute(CLString(kFillSearchText)))
        kTag.error(CLString(u"StorageManager::Start"), CLString(u"Contacts without search text stay unsearchable"));
}

int versionTableOf(int databaseId)
{
    if (databaseId == StorageManager::DATABASE_GLOBAL)
        return StorageManager::TABLE_GLOBAL_VERSION;
    if (databaseId == StorageManager::DATABASE_USER)
        return StorageManager::TABLE_USER_VERSION;
    return -1;
}

CLStringList columnList(const char16_t *name)
{
    CLStringList list;
    list.append(CLString(name));
    return list;
}

// What an opened file holds, read before anything is written to it.
enum class Contents { Schema, Empty, NotADatabase, Unreadable };

Contents inspect(const SqliteDatabase &database)
{
    CLStatusCode status;
    const QVariant objects = database.queryValue(CLString(u"SELECT COUNT(*) FROM sqlite_master;"), &status);
    if (status == makeSqliteStatusCode(SQLITE_NOTADB))
        return Contents::NotADatabase;
    if (!status.isSuccess())
        return Contents::Unreadable;
    return objects.toInt() == 0 ? Contents::Empty : Contents::Schema;
}

const char16_t kUserDatabaseName[] = u"user_SNAPSHOT_2.db3";

// A folder of the user's login in some letter case, and what its database holds.
struct UserFolderCandidate
{
    QString path;
    qint64 rows = 0;
    QDateTime used;
};

// The rows of history and contacts in a folder's user database; 0 when there
// is none or it cannot be read. Opened read-only: nothing is written to a
// folder before it is chosen.
qint64 userDataRows(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + QString::fromUtf16(kUserDatabaseName);
    if (!QFileInfo(path).isFile())
        return 0;
    sqlite3 *db = nullptr;
    qint64 rows = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT (SELECT COUNT(*) FROM History) + (SELECT COUNT(*) FROM Contacts);", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The user's folder: the folded login's, or one an earlier version named as
// the login was typed, in another letter case. Of several, the one whose
// database holds most history and contacts (a nearly empty one a caps-lock
// sign-in left must not hide years of data), then the one used last; the
// others are logged. A link is followed only when it is the user's own. The
// chosen folder takes the folded name when it can; when it cannot (a mount
// point, a parent that cannot be written, a folded one that is in the way) it
// is used under its own name. Empty (and logged) when the folded name is
// taken by something that cannot be used.
QString chooseUserFolder(const QString &appData, const QString &folded)
{
    static const CLString operation(u"StorageManager::Start");
    const QString wanted = appData + QLatin1Char('/') + folded;
    QList<UserFolderCandidate> candidates;
    const QFileInfoList entries
        = QDir(appData).entryInfoList(QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(folded, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.isSymLink() && !OwnerOnlyFiles::isOwnFolderLink(entry.filePath())) {
            kTag.warning(operation,
                CLString::format(u"'%s' is a link to no folder of the user's own that only the user can change; "
                                 u"it is not used",
                    CLString(entry.filePath()).toUnicode()));
            if (entry.fileName() == folded)
                return QString();
            continue;
        }
        if (!entry.isDir())
            continue;
        UserFolderCandidate candidate;
        candidate.path = entry.filePath();
        candidates.append(candidate);
    }
    if (candidates.isEmpty())
        return QFileInfo::exists(wanted) || QFileInfo(wanted).isSymLink() ? QString() : wanted;
    if (candidates.size() > 1) {
        for (UserFolderCandidate &candidate : candidates) {
            candidate.rows = userDataRows(candidate.path);
            const QFileInfo database(candidate.path + QLatin1Char('/') + QString::fromUtf16(kUserDatabaseName));
            candidate.used = database.exists() ? database.lastModified() : QFileInfo(candidate.path).lastModified();
        }
    }
    int chosen = 0;
    for (int i = 1; i < candidates.size(); ++i) {
        const UserFolderCandidate &c = candidates.at(i);
        const UserFolderCandidate &best = candidates.at(chosen);
        if (c.rows > best.rows || (c.rows == best.rows && c.used > best.used))
            chosen = i;
    }
    const UserFolderCandidate winner = candidates.at(chosen);
    for (int i = 0; i < candidates.size(); ++i) {
        if (i == chosen)
            continue;
        kTag.warning(operation,
            CLString::format(u"The folder '%s' (%s rows of history and contacts) is left aside for '%s' (%s rows)",
                CLString(candidates.at(i).path), CLString(QString::number(candidates.at(i).rows)),
                CLString(winner.path), CLString(QString::number(winner.rows))));
    }
    if (winner.path == wanted)
        return wanted;
    // Never over what holds the folded name: that fails, and the folder stays as it is.
    if (QDir().rename(winner.path, wanted))
        return wanted;
    kTag.warning(operation,
        CLString::format(u"Cannot rename the folder '%s'; it is used as it is", CLString(winner.path).toUnicode()));
    return winner.path;
}

} // namespace

// The hidden part: the databases and object stores by id, and the steps of
// Setup and Start.
class StorageManagerImpl
{
public:
    explicit StorageManagerImpl(Communicator *communicator)
        : m_communicator(communicator)
        , m_databases(16, 0.75f)
        , m_stores(16, 0.75f)
    { }

    ~StorageManagerImpl()
    {
        m_stores.clear();
        for (SqliteDatabase *database : m_databases.values())
            database->close();
        m_databases.clear();
    }

    SqliteTable *getTableObjectStore(int tableId) const
    {
        SqliteTable *store = m_stores.get(CLInteger(tableId));
        if (!store) {
            kTag.warning(CLString(u"StorageManagerImpl::getTableObjectStore"),
                CLString::format(u"ObjectStore not found for table with id '%d'", tableId));
        }
        return store;
    }

    SqliteDatabase *database(int databaseId) const { return m_databases.get(CLInteger(databaseId)); }

    // Runs work on the table's store under the lock; false when there is no store.
    template <typename Work> bool withStore(int tableId, Work work)
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        SqliteTable *store = getTableObjectStore(tableId);
        return store && work(*store);
    }

    // With the lock held: gives back the level of the lock that Begin kept for
    // the database once its transaction is over (committed, rolled back, ended
    // by SQLite itself, or the database closed).
    void releaseEndedTransaction(int databaseId)
    {
        if (databaseId < 0 || databaseId >= kDatabases || !m_transactionLocks[databaseId])
            return;
        SqliteDatabase *open = database(databaseId);
        if (open && open->handle() && !sqlite3_get_autocommit(open->handle()))
            return;
        m_transactionLocks[databaseId] = false;
        m_lock.unlock();
    }

    bool endTransaction(int databaseId, bool commit)
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        SqliteDatabase *open = database(databaseId);
        const bool ended = open && (commit ? open->commit() : open->rollback());
        releaseEndedTransaction(databaseId);
        return ended;
    }

    bool addStore(int tableId, int databaseId, const char16_t *name)
    {
        SqliteDatabase *owner = database(databaseId);
        if (!owner)
            return false;
        auto *store = new SqliteTable(*owner, CLString(name));
        if (!store || !m_stores.put(CLInteger(tableId), store)) {
            delete store;
            return false;
        }
        return true;
    }

    // Runs the statements in order inside the caller's transaction; false at
    // the first that fails, which is logged under failureOperation when its
    // index is loggedFrom or more.
    static bool run(SqliteDatabase &database, const char16_t *const *statements, int count,
        const char16_t *failureOperation = nullptr, int loggedFrom = 0)
    {
        for (int i = 0; i < count; ++i) {
            if (!database.execute(CLString(statements[i]))) {
                if (failureOperation && i >= loggedFrom) {
                    kTag.error(CLString(failureOperation),
                        CLString::format(u"Query Failed > %s", CLString(statements[i]).toUnicode()));
                }
                return false;
            }
        }
        return true;
    }

    // Opens (or creates) the database file at path under databaseId with its
    // VERSION store, and brings it to the current schema. The file is deleted
    // only when this call made it.
    enum class Outcome { Ready, CannotOpen, CannotCreate, CannotMigrate, NotADatabase };
    Outcome openDatabase(StorageManager &manager, int databaseId, const CLString &path, const char16_t *const *tables,
        int tableCount, const char16_t *failureOperation)
    {
        CLHashMap<CLString> settings;
        settings.put(CLString(u"database"), new CLString(path));
        const QString file = path.toQString();
        // Decided by the file itself, not by a failed open: an open can fail for
        // other reasons, and an existing file must never be taken for a new one.
        const bool existed = QFileInfo::exists(file);

        auto *opened = new SqliteDatabase(settings);
        if (!opened)
            return Outcome::CannotOpen;
        if (!opened->open(existed ? false : true).isSuccess()) {
            delete opened;
            if (!existed)
                QFile::remove(file);
            return existed ? Outcome::CannotOpen : Outcome::CannotCreate;
        }
        if (!m_databases.put(CLInteger(databaseId), opened)) {
            opened->close();
            delete opened;
            return Outcome::CannotOpen;
        }
        const int versionTable = versionTableOf(databaseId);
        Outcome outcome = Outcome::Ready;
        if (!addStore(versionTable, databaseId, u"VERSION")) {
            outcome = Outcome::CannotOpen;
        } else {
            // An empty file holds no data: a creation that never committed.
            const Contents contents = existed ? inspect(*opened) : Contents::Empty;
            if (contents == Contents::NotADatabase) {
                outcome = Outcome::NotADatabase;
            } else if (contents == Contents::Unreadable) {
                outcome = Outcome::CannotOpen;
            } else if (contents == Contents::Empty) {
                // The schema and its version in one transaction, so that a
                // half-made database is never left behind.
                const bool created = opened->beginTransaction() && run(*opened, tables, tableCount, failureOperation, 1)
                    && manager.WriteVersion(databaseId, StorageManager::kCurrentVersion) && opened->commit();
                if (!created) {
                    opened->rollback();
                    outcome = Outcome::CannotCreate;
                }
            } else {
                unsigned version = 0;
                manager.ReadVersion(databaseId, version);
                if (!manager.Migrate(databaseId, static_cast<int>(version), StorageManager::kCurrentVersion))
                    outcome = Outcome::CannotMigrate;
                // Not tied to a version: books of any version get ids that are
                // never reused. A failed rebuild keeps the book as it was.
                else if (databaseId == StorageManager::DATABASE_USER) {
                    ContactsTableUpgrade::run(*opened);
                    fillMissingSearchText(*opened);
                }
            }
        }
        if (outcome != Outcome::Ready) {
            closeDatabase(databaseId, versionTable);
            if (!existed)
                QFile::remove(file);
        }
        return outcome;
    }

    // Drops the version store, closes and deletes the database.
    void closeDatabase(int databaseId, int versionTable)
    {
        m_stores.removeAndDelete(CLInteger(versionTable));
        if (SqliteDatabase *database = m_databases.remove(CLInteger(databaseId))) {
            database->close();
            delete database;
        }
    }

    static constexpr int kDatabases = 2;

    Communicator *m_communicator;
    // Serialises every use of the maps and the connections. Recursive: Setup
    // and Start run the accessors, and a transaction's work runs them while
    // Begin's level is held.
    std::recursive_mutex m_lock;
    // Per database: Begin kept a level of m_lock for its open transaction.
    // Only the thread that holds that level reads or writes its flag.
    bool m_transactionLocks[kDatabases] = {false, false};
    CLGenericHashMap<CLInteger, SqliteDatabase> m_databases;
    CLGenericHashMap<CLInteger, SqliteTable> m_stores;
    // Its own lock, so that asking for the folder never waits for a transaction.
    mutable std::mutex m_folderLock;
    QString m_userFolder;
};

StorageManager::StorageManager(Communicator *communicator)
    : Service(kStorageServiceId, CLString())
    , d(new (std::nothrow) StorageManagerImpl(communicator))
{ }

StorageManager::~StorageManager()
{
    delete d;
}

CLStatusCode StorageManager::Setup()
{
    if (!d || !d->m_communicator)
        return CLStatusCode(SC_UNKNOWN);
    CLString path = CLString::format(u"%s/global.db3", d->m_communicator->GetAppDataDir().toUnicode());
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    using Outcome = StorageManagerImpl::Outcome;
    const int tableCount = static_cast<int>(sizeof(kGlobalTables) / sizeof(kGlobalTables[0]));
    // A new database that could not be completed is deleted and made once more;
    // a file that is not a database at all is replaced. Nothing else deletes it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool existed = QFileInfo::exists(path.toQString());
        const Outcome outcome = d->openDatabase(*this, DATABASE_GLOBAL, path, kGlobalTables, tableCount, nullptr);
        switch (outcome) {
        case Outcome::Ready:
            OwnerOnlyFiles::restrictFile(path.toQString());
            for (const StoreName &store : kGlobalStores) {
                if (!d->addStore(store.tableId, DATABASE_GLOBAL, store.name))
                    return CLStatusCode(SC_UNKNOWN);
            }
            return CLStatusCode();
        case Outcome::CannotMigrate:
        case Outcome::CannotOpen:
            // An existing database is left as it is, whether it could not be
            // opened, read or brought to the current version.
            return CLStatusCode(existed ? SC_UPDATE_REQUIRED : SC_UNKNOWN);
        case Outcome::NotADatabase:
            kTag.warning(CLString(u"StorageManager::Setup"),
                CLString::format(u"'%s' is not a database; it is made anew", path.toUnicode()));
            if (!QFile::remove(path.toQString()))
                return CLStatusCode(SC_UNKNOWN);
            break;
        case Outcome::CannotCreate:
            // An existing empty file is a database that never got its schema.
            if (existed)
                return CLStatusCode(SC_UPDATE_REQUIRED);
            break;
        }
    }
    return CLStatusCode(SC_UNKNOWN);
}

CLStatusCode StorageManager::Start()
{
    static const CLString operation(u"StorageManager::Start");
    if (!d || !d->m_communicator)
        return CLStatusCode(SC_UNKNOWN);
    auto *login = dynamic_cast<LoginNameSource *>(d->m_communicator->GetService(kLoginServiceId));
    const CLString loginName = login ? login->GetLoginName() : CLString();
    if (loginName.isEmpty()) {
        kTag.error(operation, CLString(u"No login name for the user's folder"));
        return CLStatusCode(SC_UNKNOWN);
    }
    // Taken after asking the login service, which is not called under it.
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    if (d->database(DATABASE_USER))
        return CLStatusCode(SC_UNKNOWN);
    const QString appData = d->m_communicator->GetAppDataDir().toQString();
    const QString folderPath = chooseUserFolder(appData, UserFolderName(loginName).toQString());
    const CLString folder(folderPath);
    if (folderPath.isEmpty()) {
        kTag.error(operation, CLString(u"The name of the user's folder is taken by what cannot be used"));
        return CLStatusCode(SC_UNKNOWN);
    }
    if (!OwnerOnlyFiles::makeFolder(folderPath)) {
        kTag.error(operation, CLString::format(u"Cannot make the folder '%s'", folder.toUnicode()));
        return CLStatusCode(SC_UNKNOWN);
    }
    CLString path(folder);
    path.append(u'/').append(kUserDatabaseName);

    // VERSION first, then the twelve tables and their indexes; only a failure after VERSION is logged.
    const char16_t *tables[1 + sizeof(kUserTables) / sizeof(kUserTables[0])];
    tables[0] = kCreateVersion;
    int tableCount = 1;
    for (const char16_t *table : kUserTables)
        tables[tableCount++] = table;
    const auto outcome = d->openDatabase(*this, DATABASE_USER, path, tables, tableCount, u"Start");
    if (outcome != StorageManagerImpl::Outcome::Ready)
        return CLStatusCode(SC_UNKNOWN);
    OwnerOnlyFiles::restrictFile(path.toQString());
    for (const StoreName &store : kUserStores) {
        if (!d->addStore(store.tableId, DATABASE_USER, store.name)) {
            Stop();
            return CLStatusCode(SC_UNKNOWN);
        }
    }
    std::lock_guard<std::mutex> folderLocker(d->m_folderLock);
    d->m_userFolder = folderPath;
    return CLStatusCode();
}

CLStatusCode StorageManager::Stop()
{
    if (!d)
        return CLStatusCode(SC_UNKNOWN);
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    if (!d->database(DATABASE_USER))
        return CLStatusCode(SC_UNKNOWN);
    {
        std::lock_guard<std::mutex> folderLocker(d->m_folderLock);
        d->m_userFolder.clear();
    }
    for (const StoreName &store : kUserStores)
        d->m_stores.removeAndDelete(CLInteger(store.tableId));
    d->closeDatabase(DATABASE_USER, TABLE_USER_VERSION);
    // A transaction this thread left open ended with its database.
    d->releaseEndedTransaction(DATABASE_USER);
    return CLStatusCode();
}

// --- accessors ---

bool StorageManager::InsertOrReplace(int tableId, const CLObjectHashMap &row)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.insertOrReplace(row); });
}

bool StorageManager::InsertOrReplaceGetId(int tableId, const CLObjectHashMap &row, CLInteger &rowId)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.insertOrReplace(row, rowId); });
}

bool StorageManager::InsertOrReplaceRows(int tableId, const CLStringList &columns, const CLList<CLObjectHashMap> &rows)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.insertOrReplace(columns, rows); });
}

bool StorageManager::SelectRow(
    int tableId, const CLStringList &columns, CLObjectHashMap &row, const CLObjectHashMap &conditions)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.selectRow(columns, row, conditions); });
}

bool StorageManager::SelectFirstRow(int tableId, const CLStringList &columns, CLObjectHashMap &row)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.selectRow(columns, row); });
}

bool StorageManager::Select(int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.select(columns, rows, -1); });
}

bool StorageManager::SelectWhere(
    int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.select(columns, rows, conditions, -1); });
}

bool StorageManager::SelectOrdered(int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows,
    const CLString &orderColumn, const CLString &direction, const CLObjectHashMap &conditions, int limit)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) {
        return store.select(columns, rows, conditions, orderColumn, direction, limit);
    });
}

bool StorageManager::SelectExcess(
    int tableId, unsigned keep, const CLString &orderBy, const CLStringList &columns, CLList<CLObjectHashMap> &rows)
{
    // The count and the select under one hold of the lock, so that they see the same rows.
    return d && d->withStore(tableId, [&](SqliteTable &store) {
        int count = 0;
        if (!store.count(count) || count < 0 || static_cast<unsigned>(count) <= keep)
            return false;
        return store.select(columns, rows, orderBy, count - static_cast<int>(keep));
    });
}

bool StorageManager::SelectWithCte(
    int databaseId, const CLString &subQuery, const CLStringList &columns, CLList<CLObjectHashMap> &rows)
{
    if (!d)
        return false;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    SqliteDatabase *database = d->database(databaseId);
    if (!database)
        return false;
    SqliteTable table(*database, CLString(u"cte_table_name"), subQuery);
    return table.select(columns, rows, -1);
}

bool StorageManager::DeleteWhere(int tableId, const CLObjectHashMap &conditions)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.remove(conditions); });
}

bool StorageManager::DeleteWhereEqual(int tableId, const CLString &column, const CLObject &value)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.remove(column, value); });
}

bool StorageManager::DeleteWhereIn(int tableId, const CLString &column, const CLObjectList &values)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.remove(column, values); });
}

bool StorageManager::DeleteWhereInAll(int tableId, const CLStringList &columns, const CLStringList &valueLists)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.remove(columns, valueLists); });
}

bool StorageManager::DeleteAll(int tableId)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.removeAll(); });
}

bool StorageManager::UpdateWhere(int tableId, const CLStringList &keyColumns, const CLObjectHashMap &row)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.update(keyColumns, row); });
}

bool StorageManager::Update(int tableId, const CLString &keyColumn, const CLObjectHashMap &row)
{
    return d && d->withStore(tableId, [&](SqliteTable &store) { return store.update(keyColumn, row); });
}

SqliteTable *StorageManager::GetObjectStore(int tableId)
{
    if (!d)
        return nullptr;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    return d->getTableObjectStore(tableId);
}

bool StorageManager::WithObjectStore(int tableId, const std::function<bool(SqliteTable &)> &work)
{
    return d && work && d->withStore(tableId, work);
}

SqliteDatabase *StorageManager::GetDatabase(int databaseId)
{
    if (!d)
        return nullptr;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    return d->database(databaseId);
}

bool StorageManager::Begin(int databaseId)
{
    if (!d)
        return false;
    d->m_lock.lock();
    d->releaseEndedTransaction(databaseId);
    SqliteDatabase *database = d->database(databaseId);
    if (database && databaseId < StorageManagerImpl::kDatabases && database->beginTransaction()) {
        // This level of the lock stays with the transaction until it ends.
        d->m_transactionLocks[databaseId] = true;
        return true;
    }
    d->m_lock.unlock();
    return false;
}

bool StorageManager::Commit(int databaseId)
{
    return d && d->endTransaction(databaseId, true);
}

bool StorageManager::Rollback(int databaseId)
{
    return d && d->endTransaction(databaseId, false);
}

// --- versions ---

bool StorageManager::ReadVersion(int databaseId, unsigned &version)
{
    if (!d)
        return false;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    SqliteDatabase *database = d->database(databaseId);
    if (!database)
        return false;
    CLStatusCode status;
    version = static_cast<unsigned>(database->queryValue(CLString(u"PRAGMA user_version;"), &status).toInt());
    if (version != 0)
        return true;
    const int versionTable = versionTableOf(databaseId);
    if (versionTable < 0)
        return false;
    CLObjectHashMap row;
    if (!SelectFirstRow(versionTable, columnList(u"version"), row))
        return false;
    const auto *stored = dynamic_cast<const CLInteger *>(row.get(CLString(u"version")));
    if (!stored)
        return false;
    version = static_cast<unsigned>(stored->intValue());
    return true;
}

bool StorageManager::WriteVersion(int databaseId, int version)
{
    const int versionTable = versionTableOf(databaseId);
    if (!d || versionTable < 0)
        return false;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    if (!DeleteAll(versionTable))
        return false;
    CLObjectHashMap row;
    row.put(CLString(u"version"), new CLInteger(version));
    return InsertOrReplace(versionTable, row);
}

bool StorageManager::Migrate(int databaseId, int fromVersion, int toVersion)
{
    if (toVersion != kCurrentVersion)
        return false;
    if (fromVersion == kCurrentVersion)
        return true;
    if (((fromVersion >> 8) & 0xFF) > 1)
        return false;
    if (fromVersion > kCurrentVersion)
        return true;
    if (!d)
        return false;
    std::lock_guard<std::recursive_mutex> locker(d->m_lock);
    SqliteDatabase *database = d->database(databaseId);
    if (!database)
        return false;

    struct Steps
    {
        const char16_t *const *statements;
        int count;
    };
    Steps chain[4] = {};
    int links = 0;
    const bool user = databaseId == DATABASE_USER;
    switch (fromVersion) {
    case 2:
        if (user)
            chain[links++] = {kUserStepsFrom2, 2};
        [[fallthrough]];
    case 256:
        if (user)
            chain[links++] = {kUserStepsFrom256, 1};
        [[fallthrough]];
    case 257:
        if (user)
            chain[links++] = {kUserStepsFrom257, 2};
        [[fallthrough]];
    case 258:
        if (user)
            chain[links++] = {kUserStepsFrom258, 4};
        break;
    default:
        return false;
    }

    // One transaction: a step that fails leaves the database at its old
    // version, so the next attempt starts from a consistent state.
    if (!database->beginTransaction())
        return false;
    bool migrated = true;
    for (int i = 0; migrated && i < links; ++i)
        migrated = StorageManagerImpl::run(*database, chain[i].statements, chain[i].count);
    if (migrated)
        migrated = database->execute(CLString::format(u"PRAGMA user_version = %d;", kCurrentVersion));
    if (migrated)
        migrated = database->commit();
    if (!migrated)
        database->rollback();
    return migrated;
}

CLString StorageManager::GetUserFolder() const
{
    if (!d)
        return CLString();
    std::lock_guard<std::mutex> locker(d->m_folderLock);
    return CLString(d->m_userFolder);
}

CLString StorageManager::UserFolderName(const CLString &login)
{
    // One account whatever the letter case it is typed in.
    return SafeFileName(CLString(login.toQString().toCaseFolded()));
}

CLString StorageManager::SafeFileName(const CLString &name)
{
    const bool plain = !name.isEmpty() && name.indexOf(u'/') < 0 && name.indexOf(u'\\') < 0 && name.indexOf(u"..") < 0
        && !(name == u".");
    if (plain)
        return name;
    CLString safe;
    for (int i = 0; i < name.length(); ++i) {
        const char16_t unit = name[i];
        switch (unit) {
        case u'%':
            safe.append(u"%25");
            break;
        case u'/':
            safe.append(u"%2F");
            break;
        case u'\\':
            safe.append(u"%5C");
            break;
        case u'.':
            safe.append(u"%2E");
            break;
        default:
            safe.append(unit);
            break;
        }
    }
    return safe;
}
