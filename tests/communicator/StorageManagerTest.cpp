/*
 * Runs the storage service against real SQLite files in a temporary folder and checks which
 * databases it creates, upgrades, refuses or replaces, and which folder it picks for a login. A
 * test usually signs in through the fixture, stops the storage so that the user database is
 * closed, then reads or alters the file over a separate raw connection. A later sign-in, or a
 * second manager on the same communicator, then shows how the storage deals with what it finds.
 * Stop has to come between two sign-ins, because a second start while a user database is open
 * fails. Most tests walk a table of cases, each with its own login or a cleared folder, so that
 * one case leaves nothing behind for the next.
 */
#include "StorageManager.h"

#include "CLInteger.h"
#include "LogCapture.h"
#include "Logger.h"
#include "SqliteDatabase.h"
#include "SqliteTable.h"
#include "StorageFixture.h"
#include "StorageManagerCategory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a std::string so that expectations can compare it with plain literals and print it
// readably when they fail.
std::string Text(const CLString &text)
{
    return text.toQString().toStdString();
}

// A raw connection for preparing and inspecting files behind the manager's back.
class RawDatabase
{
public:
    // The create flag lets a test build a database where no file exists; SQLite writes the file at
    // the first change. Locks taken through this connection last until it commits, rolls back or
    // is destroyed, so tests put it in a block of its own before the manager opens the same file.
    explicit RawDatabase(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    bool exec(const std::string &sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == 0; }
    // The first column of the first row as text; "<none>" without a row, "<error>" on failure.
    std::string value(const std::string &sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return "<error>";
        std::string out = "<none>";
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            out = text ? text : "NULL";
        } else if (step != SQLITE_DONE) {
            // Neither a row nor the end of the rows: the step itself failed, for instance because
            // another connection holds the lock.
            out = "<error>";
        }
        sqlite3_finalize(statement);
        return out;
    }
    std::string columns(const std::string &table)
    {
        return value("SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "');");
    }
    std::string tables()
    {
        // By name: a table rebuilt by an upgrade moves to the end of sqlite_master.
        return value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                     "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name);");
    }

private:
    sqlite3 *m_db = nullptr;
};

// Builds the column list for the many selects here that want a single column.
CLStringList columnsOf(const char16_t *name)
{
    CLStringList list;
    list.append(CLString(name));
    return list;
}

// In the byte order that ORDER BY uses for text, where capitals sort before small letters:
// HISTORY_DEST and HISTORY_SMS therefore stand before History. A new table has to be added at its
// place in that order.
const char *const kUserTables = "ContactEmails,ContactPhones,Contacts,ERROR_LOG,HISTORY_DEST,HISTORY_SMS,History,"
                                "IntegrationPlugins,Queues,Settings,SynchedRepositories,SynchedRepositoryFavorites,"
                                "VERSION";

// Adds to the fixture the paths of the two database files and helpers that put old or foreign data
// in place before a sign-in. The helpers return void because the ASSERT macros need that; a failed
// one leaves the helper at that point.
class StorageManagerTest : public StorageFixture
{
protected:
    QString globalPath() { return appDataDir() + QStringLiteral("/global.db3"); }
    // Takes the name of the folder on disk, not the login: for a login that gets folded or
    // encoded, the caller passes the resulting folder name.
    QString userPath(const QString &folder) { return appDataDir() + "/" + folder + "/user_SNAPSHOT_2.db3"; }

    // A per-user database as an older program left it: the current schema
    // without what came later, with the version in its VERSION row.
    void MakeOldUserDatabase(const QString &login, int version)
    {
        // A real sign-in creates the current schema and Stop closes it, so the raw connection
        // below can change the file without meeting a lock. The conditions then take away features
        // from the newest back: version 2 loses everything listed, 258 only the search column and
        // the two indexes, and 259 or above nothing.
        ASSERT_TRUE(SignIn(CLString(login)).isSuccess());
        ASSERT_TRUE(storage().Stop().isSuccess());
        RawDatabase db(userPath(login));
        if (version == 2) {
            ASSERT_TRUE(db.exec("ALTER TABLE SynchedRepositoryFavorites DROP COLUMN preferred_blf;"));
            ASSERT_TRUE(db.exec("ALTER TABLE SynchedRepositoryFavorites DROP COLUMN preferred_number;"));
        }
        if (version == 2 || version == 256) {
            ASSERT_TRUE(db.exec("DROP TABLE IntegrationPlugins;"));
        }
        if (version == 2 || version == 256 || version == 257) {
            ASSERT_TRUE(db.exec("ALTER TABLE Contacts DROP COLUMN avatar_url;"));
            ASSERT_TRUE(db.exec("ALTER TABLE Contacts DROP COLUMN avatar_image;"));
        }
        // A range, unlike the conditions above, so it also covers version 3, which no upgrade
        // starts from. Its database lacks the search column and the indexes but keeps all the
        // tables, and the upgrade test relies on that.
        if (version >= 2 && version <= 258) {
            ASSERT_TRUE(db.exec("ALTER TABLE Contacts DROP COLUMN search_text;"));
            ASSERT_TRUE(db.exec("DROP INDEX ContactPhonesByContact; DROP INDEX ContactEmailsByContact;"));
        }
        ASSERT_TRUE(db.exec("UPDATE VERSION SET VERSION = " + std::to_string(version) + ";"));
        // A marker row: if it is still there after the sign-in, the file was upgraded or left
        // alone and not created anew.
        ASSERT_TRUE(db.exec("INSERT INTO Settings (key, value) VALUES ('kept', 'yes');"));
    }

    // A user folder named as an earlier version named it, at path (under the
    // application data or elsewhere), whose database says whose it is and
    // holds historyRows calls, last written at used.
    void MakeUserFolder(const QString &path, int historyRows, const QDateTime &used = QDateTime::currentDateTime())
    {
        // The data is made under the neutral login "maker" and the folder renamed at the end,
        // because a sign-in as "PLink" would itself create "plink". The rename also frees the name
        // "maker", so the next call starts from an empty database.
        ASSERT_TRUE(SignIn(CLString(u"maker")).isSuccess());
        ASSERT_TRUE(storage().Stop().isSuccess());
        {
            // This connection has to be closed before the file time is set below, since a later
            // write would move the time again. The owner row holds the last part of the path, for
            // example "PLink" or "elsewhere-1", and stays with the data when the storage renames
            // the folder.
            RawDatabase db(userPath("maker"));
            const std::string name = QFileInfo(path).fileName().toStdString();
            ASSERT_TRUE(db.exec("INSERT INTO Settings (key, value) VALUES ('owner', '" + name + "');"));
            for (int i = 0; i < historyRows; ++i) {
                ASSERT_TRUE(db.exec("INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, "
                                    "entry_time, duration) VALUES (0, 'Ana', '300', 1, 1, 0, 0, 0);"));
            }
        }
        {
            // Setting a file time needs an open file. The time goes on the database file, not on
            // its folder, and is what makes one folder count as used later than another.
            QFile database(userPath("maker"));
            ASSERT_TRUE(database.open(QIODevice::ReadWrite));
            ASSERT_TRUE(database.setFileTime(used, QFileDevice::FileModificationTime));
        }
        ASSERT_TRUE(QDir().rename(appDataDir() + "/maker", path)) << path.toStdString();
    }

    // Whose data the open user database holds: MakeUserFolder's name, or "<none>".
    std::string Owner()
    {
        CLObjectHashMap row;
        CLObjectHashMap conditions;
        conditions.put(CLString(u"key"), new CLString(u"owner"));
        if (!storage().SelectRow(StorageManager::TABLE_USER_SETTINGS, columnsOf(u"value"), row, conditions))
            return "<none>";
        auto *value = dynamic_cast<CLString *>(row.get(CLString(u"value")));
        return value ? Text(*value) : std::string("<none>");
    }

    // Removes every folder, file or link of the login "plink" in any letter case (a link, not its folder).
    void ClearPlinkFolders()
    {
        // The System filter also lists entries that are neither a plain file nor a folder, such as
        // a link whose target is gone. Without it such a link could stay and hold the name for the
        // next case.
        const QFileInfoList entries
            = QDir(appDataDir()).entryInfoList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.fileName().compare("plink", Qt::CaseInsensitive) != 0)
                continue;
            // The link test comes first because isDir follows links: a link to a folder would
            // otherwise go to the recursive removal and lose the target's files. QFile::remove
            // deletes the link itself.
            if (entry.isSymLink() || !entry.isDir())
                EXPECT_TRUE(QFile::remove(entry.filePath()));
            else
                EXPECT_TRUE(QDir(entry.filePath()).removeRecursively());
        }
    }
};

} // namespace

// The fixture has already initialized the communicator at this point, so the test only looks at
// the result.
TEST_F(StorageManagerTest, FirstStartCreatesTheGlobalDatabase)
{
    ASSERT_TRUE(QFileInfo::exists(globalPath()));
    RawDatabase db(globalPath());
    EXPECT_EQ(db.tables(), "LOGIN_HISTORY,OPERATOR_SETTINGS,Settings,VERSION");
    // group_concat shows the number of rows as well as the value: a second version row would give
    // "259,259".
    EXPECT_EQ(db.value("SELECT group_concat(VERSION) FROM VERSION;"), "259");
    EXPECT_EQ(db.value("PRAGMA user_version;"), "0");
    EXPECT_EQ(db.columns("OPERATOR_SETTINGS"), "OPERATOR_ID,KEY,VALUE");
    EXPECT_EQ(db.columns("LOGIN_HISTORY"), "OPERATOR_ID,LOGIN,PASSWORD,LOGIN_DATE");
    // Ids 0 to 3 are the four tables of the global database; the ids of the per-user tables start
    // at 4.
    for (int table = 0; table <= 3; ++table)
        EXPECT_NE(storage().GetObjectStore(table), nullptr) << table;
    unsigned version = 0;
    EXPECT_TRUE(storage().ReadVersion(StorageManager::DATABASE_GLOBAL, version));
    EXPECT_EQ(version, 259u);
}

// Each case puts something at the global path, sets up a second manager on it and checks both the
// status and what is left on disk. Content that is no database, or an empty file, gives way to a
// new database; a database with an unusable version, or a folder, is refused and kept.
TEST_F(StorageManagerTest, GlobalDatabaseIsReplacedOnlyWhenItIsNoDatabase)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &path)> prepare;
        CLStatusCode result;
        std::function<void(const QString &path)> check;
    };
    // Returns the preparing function for one version. The number is captured by value because the
    // inner function runs long after this call has returned.
    auto makeOld = [](int version) {
        return [version](const QString &path) {
            RawDatabase db(path);
            ASSERT_TRUE(db.exec("CREATE TABLE VERSION (VERSION INTEGER); CREATE TABLE Settings (key TEXT UNIQUE, value "
                                "TEXT); INSERT INTO Settings VALUES ('kept', 'yes'); INSERT INTO VERSION VALUES ("
                + std::to_string(version) + ");"));
        };
    };
    auto keptWithVersion = [](const char *userVersion, const char *stored) {
        return [userVersion, stored](const QString &path) {
            RawDatabase db(path);
            EXPECT_EQ(db.value("SELECT value FROM Settings WHERE key = 'kept';"), "yes");
            EXPECT_EQ(db.value("PRAGMA user_version;"), userVersion);
            EXPECT_EQ(db.value("SELECT VERSION FROM VERSION;"), stored);
        };
    };
    auto fresh = [](const QString &path) {
        RawDatabase db(path);
        EXPECT_EQ(db.tables(), "LOGIN_HISTORY,OPERATOR_SETTINGS,Settings,VERSION");
        EXPECT_EQ(db.value("SELECT VERSION FROM VERSION;"), "259");
    };
    const Case cases[] = {
        {"version 256 in its table", makeOld(256), CLStatusCode(), keptWithVersion("259", "256")},
        {"version 257 in its table", makeOld(257), CLStatusCode(), keptWithVersion("259", "257")},
        {"version 2 in its table", makeOld(2), CLStatusCode(), keptWithVersion("259", "2")},
        {"a version of another major", makeOld(512), CLStatusCode(SC_UPDATE_REQUIRED), keptWithVersion("0", "512")},
        {"no version at all",
            [](const QString &path) {
                // A readable database without a VERSION table may hold someone's data, so it is
                // refused like one of an unusable version and not replaced.
                RawDatabase db(path);
                ASSERT_TRUE(db.exec("CREATE TABLE Settings (key TEXT UNIQUE, value TEXT);"
                                    "INSERT INTO Settings VALUES ('kept', 'yes');"));
            },
            CLStatusCode(SC_UPDATE_REQUIRED),
            [](const QString &path) {
                EXPECT_EQ(RawDatabase(path).value("SELECT value FROM Settings WHERE key = 'kept';"), "yes");
            }},
        {"not a database",
            [](const QString &path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // These bytes lack the header every SQLite file begins with, so there is no stored
                // data to keep and the file may be replaced.
                file.write(QByteArray(4096, 'x'));
            },
            CLStatusCode(), fresh},
        {"an empty file",
            [](const QString &path) {
                QFile file(path);
                // Opening for writing creates a file of zero length, which SQLite takes for a
                // database with no tables. It holds nothing worth refusing for and ends as a fresh
                // one.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            CLStatusCode(), fresh},
        {"a folder in its place", [](const QString &path) { ASSERT_TRUE(QDir().mkdir(path)); },
            CLStatusCode(SC_UPDATE_REQUIRED), [](const QString &path) { EXPECT_TRUE(QFileInfo(path).isDir()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = globalPath();
        // One of the two calls does the work: remove deletes a file and rmdir an empty folder, and
        // each fails without harm on the other kind.
        QFile::remove(path);
        QDir().rmdir(path);
        c.prepare(path);
        {
            // A manager of its own, because the fixture's has already been through Setup. The
            // block ends its life before the check opens the file.
            StorageManager manager(&communicator());
            EXPECT_EQ(manager.Setup(), c.result);
            // A Setup that fails leaves no global table reachable, so callers get null and not a
            // store without a database.
            EXPECT_EQ(manager.GetObjectStore(StorageManager::TABLE_LOGIN_HISTORY) != nullptr, c.result.isSuccess());
        }
        c.check(path);
    }
}

// A lock held by another process says nothing about the content. The failed Setup must not be
// taken for a file that is no database, or a busy moment would cost the user the stored settings.
TEST_F(StorageManagerTest, GlobalDatabaseThatIsBusyIsNeitherReplacedNorChanged)
{
    {
        RawDatabase db(globalPath());
        ASSERT_TRUE(db.exec("INSERT INTO Settings VALUES ('kept', 'yes');"));
    }
    RawDatabase locker(globalPath());
    // The exclusive transaction stays open on this connection while the manager tries to use the
    // file, and ends only with the ROLLBACK after the manager is gone.
    ASSERT_TRUE(locker.exec("BEGIN EXCLUSIVE;"));
    {
        StorageManager manager(&communicator());
        EXPECT_EQ(manager.Setup(), CLStatusCode(SC_UPDATE_REQUIRED));
    }
    ASSERT_TRUE(locker.exec("ROLLBACK;"));
    EXPECT_EQ(locker.value("SELECT value FROM Settings WHERE key = 'kept';"), "yes");
}

TEST_F(StorageManagerTest, SignInCreatesTheUserDatabaseAndSignOutClosesIt)
{
    ASSERT_TRUE(SignIn(CLString(u"alice@example.pt")).isSuccess());
    // Ids 4 to 16 are thirteen stores, as many as kUserTables has names; 17 is the first id
    // without a table.
    for (int table = 4; table <= 16; ++table)
        EXPECT_NE(storage().GetObjectStore(table), nullptr) << table;
    {
        RawDatabase db(userPath("alice@example.pt"));
        EXPECT_EQ(db.tables(), kUserTables);
        EXPECT_EQ(db.value("SELECT group_concat(VERSION) FROM VERSION;"), "259");
        // Column order matters here too: the avatar columns stand right after last_name and
        // search_text is the last column of Contacts. VERSION is left out because its row is
        // checked above.
        struct Columns
        {
            const char *table;
            const char *columns;
        } expected[] = {
            {"Settings", "key,value"},
            {"Queues", "key,monitor,display_name"},
            {"ERROR_LOG", "ERROR_TIME,PERFORMED_ACTION,ERROR_CODE,IS_READ"},
            {"History", "id,from_id,from_name,from_number,incoming,is_read,type,entry_time,duration,term_reason"},
            {"HISTORY_DEST", "ID,HISTORY_ID,DEST_ID,DEST_NAME,DEST_NUMBER,STATUS,STATUS_TIME,BILLED"},
            {"HISTORY_SMS", "ID,HISTORY_ID,REFERENCE,SMS_REFERENCE,DELIVERY_REPORT,DELIVERY_TIME,MESSAGE_TEXT"},
            {"Contacts",
                "id,assigned_uid,assigned_speeddial,assigned_displayname,first_name,last_name,avatar_image,"
                "avatar_url,org_name,org_title,org_department,org_location,org_assistant,assigned_rating,"
                "is_favorite,emails,bulk_id,comment,created_on,search_text"},
            {"ContactPhones", "id,contact_id,phone_number,type,is_short,preferred_ctxs,assigned_label"},
            {"ContactEmails", "id,contact_id,address,type,assigned_label"},
            {"SynchedRepositories", "id,repository_uid,schema_version,type,last_update,sync_value,cache_location"},
            {"SynchedRepositoryFavorites", "repository_id,contact_uid,is_favorite,preferred_number,preferred_blf"},
            {"IntegrationPlugins", "id,item_uuid,plugin_uuid,display_name,plugin_config"},
        };
        for (const Columns &table : expected)
            EXPECT_EQ(db.columns(table.table), table.columns) << table.table;
    }
    // Start refuses to open a second user database over the first, even for the same login. The
    // refusal leaves the first one open, so the Stop below still succeeds.
    EXPECT_EQ(SignIn(CLString(u"alice@example.pt")), CLStatusCode(SC_UNKNOWN)) << "already open";

    EXPECT_TRUE(storage().Stop().isSuccess());
    // Stop ends only the user's part. The global database stays open for the next sign-in.
    EXPECT_EQ(storage().GetDatabase(StorageManager::DATABASE_USER), nullptr);
    EXPECT_NE(storage().GetDatabase(StorageManager::DATABASE_GLOBAL), nullptr);
    // With no user database open there is nothing to stop, and that is reported as a failure and
    // not as a success.
    EXPECT_EQ(storage().Stop(), CLStatusCode(SC_UNKNOWN));

    ASSERT_TRUE(SignIn(CLString(u"alice@example.pt")).isSuccess()) << "the stored database opens again";
    EXPECT_TRUE(storage().Stop().isSuccess());
}

// Separates three outcomes: upgraded, used as it is, and refused. In all three the marker row has
// to survive.
TEST_F(StorageManagerTest, UserDatabasesOfEveryStoredVersionAreBroughtToTheCurrentOne)
{
    struct Case
    {
        int version;
        bool opens;
        const char *userVersion; // afterwards
    } cases[] = {
        {2, true, "259"},
        {256, true, "259"},
        {257, true, "259"},
        {258, true, "259"},
        {259, true, "0"},
        {300, true, "0"}, // a newer minor version of major 1 is used as it is
        {512, false, "0"},
        {-1, false, "0"},
        {0, false, "0"},
        {3, false, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        const QString login = QStringLiteral("user%1").arg(c.version);
        MakeOldUserDatabase(login, c.version);
        // The temporary connection closes at the end of this statement, before the sign-in needs
        // the file.
        const std::string before = RawDatabase(userPath(login)).tables();
        EXPECT_EQ(SignIn(CLString(login)).isSuccess(), c.opens);
        // A refused sign-in leaves no user database open, and Stop would then report a failure.
        if (c.opens) {
            ASSERT_TRUE(storage().Stop().isSuccess());
        }
        RawDatabase db(userPath(login));
        EXPECT_EQ(db.value("PRAGMA user_version;"), c.userVersion);
        EXPECT_EQ(db.value("SELECT value FROM Settings WHERE key = 'kept';"), "yes") << "stored data stays";
        // Version 3 falls in this range although it is refused: the helper took only its search
        // column and indexes, so its tables and the other columns match the current schema. The
        // two checks that depend on c.opens expect those parts to be still missing, which shows
        // that a refused file was not half upgraded.
        if (c.version >= 2 && c.version <= 259) {
            EXPECT_EQ(db.tables(), kUserTables);
            EXPECT_EQ(db.columns("SynchedRepositoryFavorites"),
                "repository_id,contact_uid,is_favorite,preferred_number,preferred_blf");
            EXPECT_NE(db.columns("Contacts").find("avatar_image,avatar_url"), std::string::npos);
            EXPECT_EQ(db.columns("Contacts").find("search_text") != std::string::npos, c.opens);
            EXPECT_EQ(db.value("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                               "AND name LIKE 'Contact%ByContact' ORDER BY name);"),
                c.opens ? "ContactEmailsByContact,ContactPhonesByContact" : "NULL");
        } else {
            // For 300, 512, -1 and 0 the helper removed nothing from the schema, so the tables
            // have to be the same before and after, opened or not.
            EXPECT_EQ(db.tables(), before);
        }
    }
}

// Replaces Contacts with its old definition, fills it and signs in. The rebuilt table has to keep
// ids, linked rows and indexes and from then on hand out ids that were never used.
TEST_F(StorageManagerTest, AnOldAddressBookKeepsItsContactsAndNeverReusesADeletedId)
{
    // The Contacts table as older programs made it: without AUTOINCREMENT a
    // new row takes the id after the highest one still stored.
    const std::string oldContacts
        = "CREATE TABLE Contacts (id INTEGER PRIMARY KEY NOT NULL, assigned_uid TEXT NOT NULL, assigned_speeddial "
          "TEXT, assigned_displayname TEXT, first_name TEXT, last_name TEXT, org_name TEXT, org_title TEXT, "
          "org_department TEXT, org_location TEXT, org_assistant TEXT, assigned_rating INTEGER, is_favorite "
          "INTEGER, emails TEXT, bulk_id TEXT, comment TEXT, created_on TIMESTAMP DEFAULT (strftime('%s','now')));";
    struct Case
    {
        const char *name;
        int version;
        bool withIndex; // indexes of the table survive its rebuild
    } cases[] = {
        {"from 257", 257, false},
        {"at 258", 258, false},
        {"at 258 with an index", 258, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag becomes 0 or 1, giving book2570, book2580 and book2581, so each case has its
        // own database.
        const QString login = QStringLiteral("book%1%2").arg(c.version).arg(c.withIndex);
        MakeOldUserDatabase(login, c.version);
        {
            RawDatabase db(userPath(login));
            ASSERT_TRUE(db.exec("DROP TABLE Contacts;"));
            ASSERT_TRUE(db.exec(oldContacts));
            // At 258 the avatar columns exist already, but at the end of the table, where ALTER
            // TABLE puts them. At 257 they are missing and the upgrade has to supply them.
            if (c.version == 258) {
                ASSERT_TRUE(db.exec("ALTER TABLE Contacts ADD COLUMN avatar_image BLOB;"));
                ASSERT_TRUE(db.exec("ALTER TABLE Contacts ADD COLUMN avatar_url TEXT;"));
            }
            if (c.withIndex) {
                ASSERT_TRUE(db.exec("CREATE INDEX ContactsByName ON Contacts (last_name);"));
            }
            // The gaps between 3, 9 and 10 matter: a rebuild that numbered the rows afresh would
            // give 1, 2 and 3 and detach the phones and e-mails below, which refer to contacts by
            // id.
            ASSERT_TRUE(db.exec("INSERT INTO Contacts (id, assigned_uid, first_name) VALUES (3, 'u3', 'Ana'), "
                                "(9, 'u9', 'Rui'), (10, 'u10', 'Eva');"));
            ASSERT_TRUE(db.exec("INSERT INTO ContactPhones (contact_id, phone_number, type, is_short) VALUES "
                                "(9, '912', 1, 0), (10, '913', 1, 0);"));
            ASSERT_TRUE(db.exec("INSERT INTO ContactEmails (contact_id, address, type) VALUES (10, 'eva@x', 0);"));
            // The old fault itself: the last contact's id goes to the next one.
            ASSERT_TRUE(db.exec("DELETE FROM Contacts WHERE id = 10;"));
            ASSERT_TRUE(db.exec("INSERT INTO Contacts (assigned_uid) VALUES ('reused');"));
            ASSERT_EQ(db.value("SELECT id FROM Contacts WHERE assigned_uid = 'reused';"), "10");
            ASSERT_TRUE(db.exec("DELETE FROM Contacts WHERE id = 10;"));
            ASSERT_TRUE(db.exec("INSERT INTO Contacts (id, assigned_uid, first_name) VALUES (10, 'u10', 'Eva');"));
        }
        ASSERT_TRUE(SignIn(CLString(login)).isSuccess());
        ASSERT_TRUE(storage().Stop().isSuccess());
        {
            RawDatabase db(userPath(login));
            // SQLite cannot add AUTOINCREMENT to an existing table, so finding it in the stored
            // definition proves that the table was rebuilt.
            EXPECT_NE(db.value("SELECT sql FROM sqlite_master WHERE name = 'Contacts';").find("AUTOINCREMENT"),
                std::string::npos);
            EXPECT_EQ(db.value("SELECT group_concat(id || ':' || assigned_uid || ':' || first_name) FROM "
                               "(SELECT * FROM Contacts ORDER BY id);"),
                "3:u3:Ana,9:u9:Rui,10:u10:Eva");
            EXPECT_EQ(
                db.value("SELECT group_concat(contact_id || ':' || phone_number) FROM ContactPhones;"), "9:912,10:913");
            EXPECT_EQ(db.value("SELECT group_concat(contact_id || ':' || address) FROM ContactEmails;"), "10:eva@x");
            EXPECT_NE(db.columns("Contacts").find("avatar_image,avatar_url"), std::string::npos);
            // Every field a search looks in, one per line: names, organisation, e-mails, numbers.
            EXPECT_EQ(db.value("SELECT replace(search_text, char(10), '|') FROM Contacts WHERE id = 10;"),
                "eva||||||eva@x|913");
            if (c.withIndex) {
                // Dropping a table drops its indexes as well, so a rebuild has to create them
                // again; this one is not part of the program's own schema.
                EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE name = 'ContactsByName';"), "1");
            }
            EXPECT_EQ(db.value("PRAGMA foreign_key_check;"), "<none>");
            // From here the highest stored id is 9, while the highest ever used is 10. The ids
            // given out next show which of the two the table counts from.
            ASSERT_TRUE(db.exec("DELETE FROM Contacts WHERE id = 10;"));
        }
        // Another sign-in (a restart) must not give 10 again, nor 11 once it is gone.
        ASSERT_TRUE(SignIn(CLString(login)).isSuccess());
        ASSERT_TRUE(storage().Stop().isSuccess());
        // Each round opens a new connection, inserts one row, reads its id and deletes it.
        // Counting from the highest stored id would give 10 both times; AUTOINCREMENT keeps the
        // last number in the file and gives 11, then 12.
        for (const char *expected : {"11", "12"}) {
            RawDatabase db(userPath(login));
            ASSERT_TRUE(db.exec("INSERT INTO Contacts (assigned_uid) VALUES ('new');"));
            EXPECT_EQ(db.value("SELECT id FROM Contacts WHERE assigned_uid = 'new';"), expected);
            ASSERT_TRUE(db.exec("DELETE FROM Contacts WHERE assigned_uid = 'new';"));
        }
    }
}

// Sets up an upgrade whose early steps succeed and whose later step fails, to show that the steps
// are kept or undone together. A half-upgraded file would fit no version, and no later sign-in
// could repair it.
TEST_F(StorageManagerTest, MigrationThatFailsHalfWayLeavesTheOldVersion)
{
    MakeOldUserDatabase(QStringLiteral("bob"), 2);
    {
        // The last step (the avatar columns) cannot run: the column is there already.
        RawDatabase db(userPath("bob"));
        // Version 2 has no avatar columns, so the upgrade will try to add this one and fail on the
        // duplicate name.
        ASSERT_TRUE(db.exec("ALTER TABLE Contacts ADD COLUMN avatar_image BLOB;"));
    }
    LogCapture log;
    EXPECT_EQ(SignIn(CLString(u"bob")), CLStatusCode(SC_UNKNOWN));
    {
        RawDatabase db(userPath("bob"));
        // Both version marks are as before, so the next sign-in sees version 2 again and starts
        // from the first step.
        EXPECT_EQ(db.value("PRAGMA user_version;"), "0");
        EXPECT_EQ(db.value("SELECT VERSION FROM VERSION;"), "2");
        EXPECT_EQ(db.columns("SynchedRepositoryFavorites"), "repository_id,contact_uid,is_favorite")
            << "the earlier steps are undone";
        EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE name = 'IntegrationPlugins';"), "0");
        // Mend the cause: the next sign-in migrates from the same old version.
        ASSERT_TRUE(db.exec("ALTER TABLE Contacts DROP COLUMN avatar_image;"));
    }
    ASSERT_TRUE(SignIn(CLString(u"bob")).isSuccess());
    ASSERT_TRUE(storage().Stop().isSuccess());
    EXPECT_EQ(RawDatabase(userPath("bob")).tables(), kUserTables);
}

// A user database that cannot be opened for the moment has to make the sign-in fail, not be
// replaced by an empty one.
TEST_F(StorageManagerTest, UserDatabaseThatCannotBeReadIsKept)
{
    ASSERT_TRUE(SignIn(CLString(u"carol")).isSuccess());
    CLObjectHashMap row;
    row.put(CLString(u"key"), new CLString(u"k"));
    row.put(CLString(u"value"), new CLString(u"v"));
    // This row is the proof at the end: it can be read again only if the file survived the failed
    // sign-in.
    ASSERT_TRUE(storage().InsertOrReplace(StorageManager::TABLE_USER_SETTINGS, row));
    ASSERT_TRUE(storage().Stop().isSuccess());

    {
        RawDatabase locker(userPath("carol"));
        // Stands for another program using the file. The sign-in has to end with an error while
        // the lock is held and work without further repair once it is released.
        ASSERT_TRUE(locker.exec("BEGIN EXCLUSIVE;"));
        EXPECT_EQ(SignIn(CLString(u"carol")), CLStatusCode(SC_UNKNOWN));
        ASSERT_TRUE(locker.exec("ROLLBACK;"));
    }
    ASSERT_TRUE(SignIn(CLString(u"carol")).isSuccess());
    CLObjectHashMap read;
    CLStringList columns;
    columns.append(CLString(u"value"));
    EXPECT_TRUE(storage().SelectFirstRow(StorageManager::TABLE_USER_SETTINGS, columns, read));
    EXPECT_TRUE(storage().Stop().isSuccess());
}

TEST_F(StorageManagerTest, LoginNameNeverLeadsOutOfTheApplicationDataFolder)
{
    // Pairs a login with the folder name it has to give. Letters are folded to small ones. A
    // slash, a backslash, two dots in a row or a lone dot make the name need encoding, while a
    // single dot inside a name does not. A percent sign stays as typed in "50%off" but becomes %25
    // in "50%/x", so in an encoded name it cannot be mistaken for the start of an escape.
    struct Case
    {
        const char16_t *login;
        const char16_t *folder;
    } cases[] = {
        {u"alice", u"alice"},
        {u"PLink", u"plink"},
        {u"a.b@example.pt", u"a.b@example.pt"},
        {u"A.B@Example.PT", u"a.b@example.pt"},
        {u"50%off", u"50%off"},
        {u"a..b", u"a%2E%2Eb"},
        {u"..", u"%2E%2E"},
        {u".", u"%2E"},
        {u"../outside", u"%2E%2E%2Foutside"},
        {u"a/b", u"a%2Fb"},
        {u"a\\b", u"a%5Cb"},
        {u"50%/x", u"50%25%2Fx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(CLString(c.login)));
        EXPECT_EQ(Text(StorageManager::UserFolderName(CLString(c.login))), Text(CLString(c.folder)));
    }

    // The same rule through a real sign-in: the data lands in an encoded folder inside the
    // application data, and nothing appears beside it.
    ASSERT_TRUE(SignIn(CLString(u"../outside")).isSuccess());
    ASSERT_TRUE(storage().Stop().isSuccess());
    EXPECT_TRUE(QFileInfo::exists(userPath("%2E%2E%2Foutside")));
    EXPECT_FALSE(QFileInfo::exists(appDataDir() + "/../outside"));
}

// Signs in with different spellings of one login and expects the same data each time, first with a
// folder the storage named itself, then with one that has capitals in its name.
TEST_F(StorageManagerTest, OneLoginInAnyLetterCaseKeepsOneFolderAndItsData)
{
    // Writes under a fixed key, so the user's settings hold a single row and read can simply take
    // the first.
    const auto write = [this](const char16_t *value) {
        CLObjectHashMap row;
        row.put(CLString(u"key"), new CLString(u"k"));
        row.put(CLString(u"value"), new CLString(value));
        return storage().InsertOrReplace(StorageManager::TABLE_USER_SETTINGS, row);
    };
    const auto read = [this] {
        CLObjectHashMap row;
        if (!storage().SelectFirstRow(StorageManager::TABLE_USER_SETTINGS, columnsOf(u"value"), row))
            return std::string("<none>");
        auto *value = dynamic_cast<CLString *>(row.get(CLString(u"value")));
        return value ? Text(*value) : std::string("<none>");
    };
    ASSERT_TRUE(SignIn(CLString(u"PLINK")).isSuccess());
    ASSERT_TRUE(write(u"typed in capitals"));
    ASSERT_TRUE(storage().Stop().isSuccess());
    ASSERT_TRUE(SignIn(CLString(u"plink")).isSuccess());
    EXPECT_EQ(read(), "typed in capitals");
    ASSERT_TRUE(storage().Stop().isSuccess());
    // QDir matches name filters without regard to case unless told otherwise, so "PLink" or
    // "PLINK" would be listed too. The exact result shows that there is one folder and that it has
    // the folded name.
    EXPECT_EQ(QDir(appDataDir()).entryList({"plink"}, QDir::Dirs), QStringList({"plink"}));

    // A folder an earlier version named as typed is found and takes the folded name.
    ASSERT_TRUE(QDir(appDataDir()).rename("plink", "PLink"));
    // This spelling equals neither the folder on disk nor the folded name, so the folder can be
    // found only by a comparison that ignores case.
    ASSERT_TRUE(SignIn(CLString(u"pLINK")).isSuccess());
    EXPECT_EQ(read(), "typed in capitals");
    ASSERT_TRUE(storage().Stop().isSuccess());
    EXPECT_EQ(QDir(appDataDir()).entryList({"plink"}, QDir::Dirs), QStringList({"plink"}));
}

// Calls each kind of accessor once with a table or database id. The same rows serve all the steps,
// so their order matters.
TEST_F(StorageManagerTest, AccessorsForwardToTheirTable)
{
    ASSERT_TRUE(SignIn(CLString(u"dave")).isSuccess());
    StorageManager &s = storage();
    CLList<CLObjectHashMap> rows;
    // The times run from 1000 down to 898, inserted newest first, so a result in rising order
    // cannot come from the order of insertion.
    for (int i = 0; i < 103; ++i) {
        auto *row = new CLObjectHashMap();
        row->put(CLString(u"ERROR_TIME"), new CLInteger(1000 - i));
        row->put(CLString(u"IS_READ"), new CLInteger(0));
        rows.add(row);
    }
    CLStringList columns;
    columns.append(CLString(u"ERROR_TIME"));
    columns.append(CLString(u"IS_READ"));
    ASSERT_TRUE(s.InsertOrReplaceRows(StorageManager::TABLE_ERROR_LOG, columns, rows));

    CLStringList time;
    time.append(CLString(u"ERROR_TIME"));
    CLList<CLObjectHashMap> excess;
    // Of 103 rows the 100 with the highest times are to be kept, so the excess is the three
    // oldest, 898, 899 and 900, oldest first. With a limit of 103 nothing is left over, and the
    // call returns false with an empty list.
    ASSERT_TRUE(s.SelectExcess(StorageManager::TABLE_ERROR_LOG, 100, CLString(u"ERROR_TIME"), time, excess));
    ASSERT_EQ(excess.count(), 3);
    EXPECT_EQ(static_cast<CLInteger *>(excess.get(0)->get(CLString(u"ERROR_TIME")))->intValue(), 898);
    EXPECT_EQ(static_cast<CLInteger *>(excess.get(2)->get(CLString(u"ERROR_TIME")))->intValue(), 900);
    CLList<CLObjectHashMap> none;
    EXPECT_FALSE(s.SelectExcess(StorageManager::TABLE_ERROR_LOG, 103, CLString(u"ERROR_TIME"), time, none));
    EXPECT_TRUE(none.isEmpty());

    CLObjectHashMap read;
    // One map serves twice: as the values Update writes and then as the condition SelectWhere
    // matches. All 103 rows come back only if the update reached each of them.
    read.put(CLString(u"IS_READ"), new CLInteger(1));
    ASSERT_TRUE(s.Update(StorageManager::TABLE_ERROR_LOG, CLString(), read));
    CLList<CLObjectHashMap> all;
    ASSERT_TRUE(s.SelectWhere(StorageManager::TABLE_ERROR_LOG, time, all, read));
    EXPECT_EQ(all.count(), 103) << "an empty key column changes every row";

    CLList<CLObjectHashMap> cte;
    // The column is asked for by its alias t, the name the statement gives it. Of the inserted
    // times only 999 and 1000 lie above 998.
    ASSERT_TRUE(s.SelectWithCte(StorageManager::DATABASE_USER,
        CLString(u"SELECT ERROR_TIME AS t FROM ERROR_LOG WHERE ERROR_TIME > 998"), columnsOf(u"t"), cte));
    EXPECT_EQ(cte.count(), 2);

    LogCapture log;
    // An id past the last table is answered with false and a log line, so a caller's mistake shows
    // in the log and does not end in a null access.
    EXPECT_FALSE(s.DeleteAll(17));
    EXPECT_EQ(s.GetObjectStore(17), nullptr);
    EXPECT_TRUE(log.contains("WARNING | StorageManager | StorageManagerImpl::getTableObjectStore | ObjectStore not "
                             "found for table with id '17'"));
    EXPECT_FALSE(s.Begin(2));
    ASSERT_TRUE(s.Stop().isSuccess());
    // The table id is valid, but its database closed with Stop; the call has to fail and not reach
    // a store that is gone.
    EXPECT_FALSE(s.DeleteAll(StorageManager::TABLE_ERROR_LOG)) << "signed out";
}

// The sign of the code decides: negative codes are failures with their own text, positive ones
// count as success, and 0 equals a default status.
TEST(StorageManagerCategoryTest, NamesItsCodesAndCountsPositiveOnesAsSuccess)
{
    EXPECT_EQ(GetStorageCategory()->name(), QLatin1String("storage_mngr"));
    EXPECT_EQ(MakeStorageStatus(-3).message(), QString("Settings DB not found (ERR_GLOBAL_DATABASE_NOT_FOUND)"));
    EXPECT_EQ(MakeStorageStatus(-2).message(), QString("Could not update DB (ERR_DATA_MODEL_UPDATE_FAILED)"));
    EXPECT_EQ(MakeStorageStatus(-1).message(), QString("Data model outdated (ERR_OUTDATED_DATA_MODEL)"));
    EXPECT_TRUE(MakeStorageStatus(4).isSuccess());
    EXPECT_FALSE(MakeStorageStatus(-1).isSuccess());
    EXPECT_EQ(MakeStorageStatus(0), CLStatusCode());
}

// What an earlier run left readable to others is narrowed at start, and what the
// program makes is its user's only, whatever the umask lets others read.
TEST_F(StorageManagerTest, ApplicationDataIsReadableByItsOwnerOnly)
{
    // With this mask new files would get 0644 and new folders 0755, so the narrower modes expected
    // below can come only from the program. The mask belongs to the whole process and is put back
    // at the end for the tests that follow.
    const mode_t previousMask = umask(022);
    ASSERT_TRUE(SignIn(CLString(u"alice")).isSuccess());
    ASSERT_TRUE(storage().Stop().isSuccess());
    const QString log = appDataDir() + QStringLiteral("/lumadesk.log");
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // loose is the mode set by hand before the restart, expected the one the start has to leave.
    struct Entry
    {
        QString path;
        mode_t loose;
        mode_t expected;
    } entries[] = {
        {appDataDir(), 0755, 0700},
        {globalPath(), 0644, 0600},
        {appDataDir() + QStringLiteral("/alice"), 0755, 0700},
        {userPath(QStringLiteral("alice")), 0644, 0600},
        {log, 0644, 0600},
    };
    // The mask drops the file type bits and keeps the permissions. If stat fails the result is
    // 07777, which equals no expected mode, so a missing file fails the comparison.
    auto modeOf = [](const QString &path) {
        struct stat info;
        return stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
    };
    for (const Entry &entry : entries)
        ASSERT_EQ(chmod(QFile::encodeName(entry.path).constData(), entry.loose), 0) << entry.path.toStdString();
    {
        // A second communicator on the same home works like a restart of the program. The modes
        // are checked before anyone signs in, so alice's folder has to be narrowed by the start
        // itself.
        TestCommunicator again(home());
        ASSERT_TRUE(again.IsInitialized());
        for (const Entry &entry : entries)
            EXPECT_EQ(modeOf(entry.path), entry.expected) << entry.path.toStdString();
        // bob has no folder yet, so this covers newly made files, while the entries above cover
        // those already there.
        ASSERT_TRUE(again.SignIn(CLString(u"bob")).isSuccess());
        EXPECT_EQ(modeOf(appDataDir() + QStringLiteral("/bob")), mode_t(0700));
        EXPECT_EQ(modeOf(userPath(QStringLiteral("bob"))), mode_t(0600));
        EXPECT_TRUE(again.storage().Stop().isSuccess());
    }
    umask(previousMask);
}

// Users move their data to another disk or a synced folder and leave a link in
// its place: a link of the user's own to a folder only the user can change is
// the user's folder whatever its letter case; any other is not followed.
TEST_F(StorageManagerTest, AUserFolderThatIsALinkIsFollowedOnlyWhenItIsTheUsersOwn)
{
    // An id different from the one running the test, used as a user and as a group. Giving files
    // to another user needs the privileges of root, so the cases that do it can pass only there.
    constexpr uid_t kStranger = 4242;
    struct Case
    {
        const char *name;
        const char *link;
        // Changes the link or its target after both exist and returns 0 on success, like chmod.
        // lchown changes the owner of the link itself, where chown would follow it to the folder.
        // An empty function leaves things as made.
        std::function<int(const QByteArray &link, const QByteArray &target)> spoil;
        bool followed;
    } cases[] = {
        {"own link typed in capitals", "PLink", nullptr, true},
        {"own link of the folded name", "plink", nullptr, true},
        {"group of the user's own may write", "PLink",
            [](const QByteArray &, const QByteArray &target) { return chmod(target.constData(), 0770); }, true},
        {"others may write the folder", "PLink",
            [](const QByteArray &, const QByteArray &target) { return chmod(target.constData(), 0777); }, false},
        {"another group may write the folder", "PLink",
            [](const QByteArray &, const QByteArray &target) {
                // Joined with a bitwise or, the result is 0 only if both calls succeed. The mode
                // alone is the one accepted for the user's own group; the foreign group makes the
                // difference.
                return chmod(target.constData(), 0770) | chown(target.constData(), geteuid(), kStranger);
            },
            false},
        {"the folder is another user's", "PLink",
            [](const QByteArray &, const QByteArray &target) {
                return chown(target.constData(), kStranger, getegid());
            },
            false},
        {"the link is another user's", "PLink",
            [](const QByteArray &link, const QByteArray &) { return lchown(link.constData(), kStranger, getegid()); },
            false},
        {"another user's link of the folded name", "plink",
            [](const QByteArray &link, const QByteArray &) { return lchown(link.constData(), kStranger, getegid()); },
            false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlinkFolders();
        // Clearing removes the link but not its target, so every round needs a target name of its
        // own. That name is also the owner recorded in the database.
        const QString target = home() + "/elsewhere-" + QString::number(++round);
        MakeUserFolder(target, 2);
        const QString link = appDataDir() + "/" + c.link;
        ASSERT_TRUE(QFile::link(target, link));
        if (c.spoil) {
            ASSERT_EQ(c.spoil(QFile::encodeName(link), QFile::encodeName(target)), 0);
        }

        LogCapture log;
        const CLStatusCode signedIn = SignIn(CLString(u"pLINK"));
        if (c.followed) {
            ASSERT_TRUE(signedIn.isSuccess());
            EXPECT_EQ(Owner(), QFileInfo(target).fileName().toStdString());
            // The storage reports the path through the link, not the target, so the data can be
            // moved again without the reported folder changing.
            EXPECT_EQ(storage().GetUserFolder().toQString(), appDataDir() + "/plink");
            EXPECT_EQ(QFileInfo(appDataDir() + "/plink").symLinkTarget(), target) << "the link itself took the name";
        } else if (QLatin1String(c.link) == QLatin1String("plink")) {
            // The refused link already has the name the storage would give a new folder, so there
            // is no place for the user's data and the sign-in fails.
            EXPECT_EQ(signedIn, CLStatusCode(SC_UNKNOWN)) << "the name is taken by a link that is not used";
        } else {
            ASSERT_TRUE(signedIn.isSuccess());
            // The refused link is named "PLink", which leaves "plink" free: the user gets a new,
            // empty, real folder, and the link stays as it is.
            EXPECT_EQ(Owner(), "<none>");
            EXPECT_FALSE(QFileInfo(storage().GetUserFolder().toQString()).isSymLink());
            EXPECT_TRUE(QFileInfo(link).isSymLink()) << "left where it was";
        }
        // A refusal has to be visible to whoever looks for the missing data, but only once for
        // each sign-in.
        if (!c.followed) {
            EXPECT_TRUE(log.lines().filter("is a link to no folder of the user's own").size() == 1)
                << log.lines().join("\n").toStdString();
        }
        // The result is not checked, because after a failed sign-in no user database is open and
        // Stop reports that as an error.
        storage().Stop();
        // Followed or not, the two calls stored in the target are still there.
        EXPECT_EQ(RawDatabase(target + "/user_SNAPSHOT_2.db3").value("SELECT COUNT(*) FROM History;"), "2");
    }
}

// When the folder of another letter case cannot take the folded name, it
// stays the user's one folder: the storage, and everything that asks it for
// the folder, use it on this sign-in and the next, and nothing is lost.
TEST_F(StorageManagerTest, AFolderThatCannotTakeTheFoldedNameStaysTheUsersOneFolder)
{
    struct Case
    {
        const char *name;
        // Puts something at the folded name that a rename cannot replace, while the data lies in
        // "PLink".
        std::function<void(const QString &folded)> block;
    } cases[] = {
        {"a file holds the folded name",
            [](const QString &folded) {
                QFile file(folded);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("not a folder");
            }},
        {"an earlier split left a folder of the folded name",
            [](const QString &folded) {
                ASSERT_TRUE(QDir().mkpath(folded));
                // With a file inside, the folder is not empty, and a folder that is not empty
                // cannot be replaced by a rename. The database next to it has tables but no rows,
                // so "PLink" still holds more data.
                QFile cache(folded + "/Staff_1.db3");
                ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
                cache.write("cache");
                RawDatabase empty(folded + "/user_SNAPSHOT_2.db3");
                ASSERT_TRUE(empty.exec("CREATE TABLE History (id INTEGER);"));
                ASSERT_TRUE(empty.exec("CREATE TABLE Contacts (id INTEGER);"));
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlinkFolders();
        MakeUserFolder(appDataDir() + "/PLink", 3);
        c.block(appDataDir() + "/plink");
        const QFileInfo blocking(appDataDir() + "/plink");
        // Read before the sign-ins, so that the last check compares with the state they found.
        const bool blockingIsFolder = blocking.isDir();

        // The first spelling equals the blocked name exactly, the second neither of the names on
        // disk. Both have to lead to "PLink", or the user's data would split by how the login was
        // typed.
        for (const char16_t *login : {u"plink", u"PLINK"}) {
            SCOPED_TRACE(Text(CLString(login)));
            LogCapture log;
            ASSERT_TRUE(SignIn(CLString(login)).isSuccess());
            EXPECT_EQ(storage().GetUserFolder().toQString(), appDataDir() + "/PLink");
            EXPECT_EQ(Owner(), "PLink");
            EXPECT_TRUE(log.lines().filter("Cannot rename the folder").size() == 1)
                << log.lines().join("\n").toStdString();
            // Each sign-in adds one call to the three already stored. The count of 5 at the end
            // proves that both wrote to the same database.
            CLObjectHashMap row;
            row.put(CLString(u"from_id"), new CLInteger(0));
            row.put(CLString(u"from_name"), new CLString(login));
            row.put(CLString(u"from_number"), new CLString(u"301"));
            row.put(CLString(u"incoming"), new CLInteger(0));
            row.put(CLString(u"is_read"), new CLInteger(1));
            row.put(CLString(u"type"), new CLInteger(0));
            row.put(CLString(u"entry_time"), new CLInteger(1));
            row.put(CLString(u"duration"), new CLInteger(1));
            ASSERT_TRUE(storage().InsertOrReplace(StorageManager::TABLE_HISTORY, row));
            ASSERT_TRUE(storage().Stop().isSuccess());
            // Code that asks for the folder after sign-out gets an empty path and not the last
            // user's folder.
            EXPECT_TRUE(storage().GetUserFolder().isEmpty()) << "no user folder once signed out";
        }
        EXPECT_EQ(RawDatabase(userPath("PLink")).value("SELECT COUNT(*) FROM History;"), "5");
        EXPECT_EQ(QFileInfo(appDataDir() + "/plink").isDir(), blockingIsFolder) << "what held the name is untouched";
    }
}

// Of folders of one login in several letter cases, the one whose database
// holds data wins over a nearly empty one a caps-lock sign-in left, however
// recent; among equals the one used last. The others stay and are logged.
TEST_F(StorageManagerTest, OfFoldersInSeveralLetterCasesTheOneHoldingDataWins)
{
    // Taken once, so the two folders of a case lie exactly 400 days apart or in the reverse order.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char *name;
        int plinkRows;
        int capsRows;
        // True gives "PLINK" the current time and "PLink" one 400 days back; false swaps them.
        bool capsNewer;
        // The owner name expected in the open database. With 40 rows against 3, "PLink" wins
        // although it is older; with 5 against 5 the time decides, and swapping the times swaps
        // the winner.
        const char *winner;
    } cases[] = {
        {"years of data against a recent caps-lock sign-in", 40, 0, true, "PLink"},
        {"more data wins even when older", 40, 3, true, "PLink"},
        {"equal data: the one used last", 5, 5, true, "PLINK"},
        {"equal data: the one used last, other order", 5, 5, false, "PLink"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlinkFolders();
        MakeUserFolder(appDataDir() + "/PLink", c.plinkRows, c.capsNewer ? now.addDays(-400) : now);
        MakeUserFolder(appDataDir() + "/PLINK", c.capsRows, c.capsNewer ? now : now.addDays(-400));

        LogCapture log;
        ASSERT_TRUE(SignIn(CLString(u"plink")).isSuccess());
        // The owner row tells which folder was chosen even after it was renamed to "plink", where
        // the path alone would say nothing.
        EXPECT_EQ(Owner(), c.winner);
        EXPECT_EQ(storage().GetUserFolder().toQString(), appDataDir() + "/plink") << "the winner took the folded name";
        const QString loser = QLatin1String(c.winner) == QLatin1String("PLink") ? "PLINK" : "PLink";
        EXPECT_TRUE(QFileInfo(appDataDir() + "/" + loser).isDir());
        // The path in the log line has the loser's own spelling, so the user can find the folder
        // that was not used.
        EXPECT_TRUE(
            log.lines().filter("The folder '" + appDataDir() + "/" + loser + "'").filter("is left aside").size() == 1)
            << log.lines().join("\n").toStdString();
        ASSERT_TRUE(storage().Stop().isSuccess());
    }
}
