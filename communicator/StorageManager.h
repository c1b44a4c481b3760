#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLObject.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringList.h"
#include "Service.h"

#include <functional>

class Communicator;
class SqliteDatabase;
class SqliteTable;
class StorageManagerImpl;

// The storage service (kStorageServiceId): owns the program's two SQLite databases and is
// the only way other code reaches them.
//
// - "global.db3" in the application-data folder, shared by every user of the
//   installation: opened by Setup, open until the program ends;
// - "user_SNAPSHOT_2.db3" in a folder named after the signed-in login: opened
//   by Start (sign-in), closed by Stop (sign-out).
//
// New databases get the current schema; older ones are migrated to it, each
// migration in one transaction. Tables are reached by table id through the
// accessors, which forward to one SqliteTable per table.
//
// Threads: the services share each connection from the GUI thread, the
// sequence thread, the communicator's task thread and any thread that adds an
// error-log entry. One lock serialises every operation: an accessor holds it
// for its statement, and Begin keeps it until Commit or Rollback ends the
// transaction, so another service's write never joins a transaction (and is
// never rolled back with it). Begin and the Commit or Rollback that ends its
// transaction are called on the same thread, which calls nothing but the
// storage in between: the lock is always the last one taken. Each owner still
// serialises its own multi-statement work on its tables with its own mutex.
class StorageManager : public Service
{
public:
    enum DatabaseId {
        DATABASE_GLOBAL = 0,
        DATABASE_USER = 1,
    };
    enum TableId {
        TABLE_GLOBAL_VERSION = 0,
        TABLE_GLOBAL_SETTINGS = 1,
        TABLE_OPERATOR_SETTINGS = 2,
        TABLE_LOGIN_HISTORY = 3,
        TABLE_USER_VERSION = 4,
        TABLE_USER_SETTINGS = 5,
        TABLE_QUEUES = 6,
        TABLE_ERROR_LOG = 7,
        TABLE_HISTORY = 8,
        TABLE_HISTORY_DEST = 9,
        TABLE_HISTORY_SMS = 10,
        TABLE_CONTACTS = 11,
        TABLE_CONTACT_PHONES = 12,
        TABLE_CONTACT_EMAILS = 13,
        TABLE_SYNCHED_REPOSITORIES = 14,
        TABLE_SYNCHED_REPOSITORY_FAVORITES = 15,
        TABLE_INTEGRATION_PLUGINS = 16,
    };
    // The schema version of both databases: major 1, minor 3.
    static constexpr int kCurrentVersion = 259;

    explicit StorageManager(Communicator *communicator);
    ~StorageManager() override;

    // Opens or creates the global database. "SC_UPDATE_REQUIRED" when an
    // existing one cannot be brought to the current version, "SC_UNKNOWN"
    // when it cannot be opened or a new one cannot be made.
    CLStatusCode Setup() override;
    // Opens or creates the per-user database of the current login; any
    // failure is "SC_UNKNOWN" and leaves an existing file as it was.
    CLStatusCode Start() override;
    // Closes the per-user database; "SC_UNKNOWN" when none is open.
    CLStatusCode Stop() override;

    // The accessors: the result of the table operation, false (or null) for an
    // unknown id, which is logged. Callers keep what they pass.
    bool InsertOrReplace(int tableId, const CLObjectHashMap &row);
    bool InsertOrReplaceGetId(int tableId, const CLObjectHashMap &row, CLInteger &rowId);
    bool InsertOrReplaceRows(int tableId, const CLStringList &columns, const CLList<CLObjectHashMap> &rows);
    bool SelectRow(int tableId, const CLStringList &columns, CLObjectHashMap &row, const CLObjectHashMap &conditions);
    bool SelectFirstRow(int tableId, const CLStringList &columns, CLObjectHashMap &row);
    // Every row in stored order.
    bool Select(int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows);
    bool SelectWhere(
        int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions);
    // A limit below 1 means none.
    bool SelectOrdered(int tableId, const CLStringList &columns, CLList<CLObjectHashMap> &rows,
        const CLString &orderColumn, const CLString &direction, const CLObjectHashMap &conditions, int limit);
    // The first (count - keep) rows in orderBy order, that is the rows beyond
    // the last keep; false, selecting nothing, when there are no more than keep.
    bool SelectExcess(int tableId, unsigned keep, const CLString &orderBy, const CLStringList &columns,
        CLList<CLObjectHashMap> &rows);
    // The rows of subQuery (the program's own SQL) read under the name "cte_table_name".
    bool SelectWithCte(
        int databaseId, const CLString &subQuery, const CLStringList &columns, CLList<CLObjectHashMap> &rows);
    bool DeleteWhere(int tableId, const CLObjectHashMap &conditions);
    bool DeleteWhereEqual(int tableId, const CLString &column, const CLObject &value);
    bool DeleteWhereIn(int tableId, const CLString &column, const CLObjectList &values);
    // Every column's IN group must hold; a value list is SQL text of the program's own.
    bool DeleteWhereInAll(int tableId, const CLStringList &columns, const CLStringList &valueLists);
    bool DeleteAll(int tableId);
    bool UpdateWhere(int tableId, const CLStringList &keyColumns, const CLObjectHashMap &row);
    // An empty keyColumn changes every row of the table.
    bool Update(int tableId, const CLString &keyColumn, const CLObjectHashMap &row);
    // Still owned by the manager; null for an unknown id. What is done with
    // them directly runs outside the lock: only where nothing else uses the
    // database (the sequence before the services start, tests).
    SqliteTable *GetObjectStore(int tableId);
    SqliteDatabase *GetDatabase(int databaseId);
    // Runs the caller's own statements on the table's store with the lock
    // held, so they neither join nor see another thread's open transaction;
    // false when there is no store or the work answers false.
    bool WithObjectStore(int tableId, const std::function<bool(SqliteTable &)> &work);
    // Opens a transaction and keeps the lock for it; false (nothing kept) when
    // none can be opened, a transaction of this thread being open already
    // included: the caller's work then simply joins that one.
    bool Begin(int databaseId);
    // Each gives the lock back once the transaction is over. A failed Commit
    // may leave it open: Rollback follows.
    bool Commit(int databaseId);
    bool Rollback(int databaseId);

    // The schema version of an open database: user_version when it is not 0,
    // else the row of its VERSION table. False when neither gives one.
    bool ReadVersion(int databaseId, unsigned &version);
    // Replaces the row of the database's VERSION table (user_version is not written).
    bool WriteVersion(int databaseId, int version);
    // Brings the database from one schema version to the current one in one
    // transaction: a migration that fails leaves it at its old version.
    // Versions above the current one of the same major are used as they are.
    bool Migrate(int databaseId, int fromVersion, int toVersion);

    // The signed-in user's folder as Start chose it, for everything kept per
    // user (the database, the directory caches, the SIP stack's log): empty
    // while no user database is open. Any thread; takes a lock of its own.
    CLString GetUserFolder() const;
    // The per-user folder's name for a login: the login in lower case, made
    // safe. Start renames a folder an earlier version named in another letter
    // case to it, or keeps that folder's name when it cannot.
    static CLString UserFolderName(const CLString &login);
    // A name as a file or folder name inside a folder: the name itself, unless
    // it holds "/" or "\" or "..", or is "." or empty; then "%", "/", "\" and
    // "." are written as "%25", "%2F", "%5C" and "%2E".
    static CLString SafeFileName(const CLString &name);

private:
    StorageManagerImpl *d;
};
