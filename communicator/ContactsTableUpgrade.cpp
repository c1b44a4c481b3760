/*
 * Rebuilds the Contacts table so that its integer key becomes AUTOINCREMENT, which keeps SQLite
 * from giving a deleted contact's id to a new one. SQLite cannot add this to an existing column,
 * so the stored CREATE TABLE text is edited, the rows are copied into a table made from it, and
 * that table takes the old name. All reads of the schema come before the transaction, because the
 * drop erases what they return. The caller must have no transaction open on the database.
 */
#include "ContactsTableUpgrade.h"

#include "CLString.h"
#include "LogTag.h"
#include "SqliteDatabase.h"

#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

namespace {

const LogTag kTag(CLString(u"ContactsTableUpgrade"));

const char16_t *const kOperation = u"ContactsTableUpgrade::run";

// Every row's "sql" of the query, in order; false when the query fails.
bool collectSql(sqlite3 *handle, const char *query, QStringList &out)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, query, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        if (text)
            out.append(QString::fromUtf8(text));
    }
    sqlite3_finalize(statement);
    // The loop also ends on an error, so only SQLITE_DONE proves the list complete; on false, out
    // may hold some rows.
    return step == SQLITE_DONE;
}

bool exec(SqliteDatabase &database, const QString &sql)
{
    CLStatusCode status;
    if (database.execute(CLString(sql), &status))
        return true;
    kTag.error(CLString(kOperation), CLString::format(u"Query Failed > %s", CLString(sql).toUnicode()));
    return false;
}

} // namespace

bool ContactsTableUpgrade::run(SqliteDatabase &database)
{
    sqlite3 *handle = database.handle();
    if (!handle)
        return false;
    QStringList table;
    if (!collectSql(handle, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'Contacts';", table))
        return false;
    // No table means nothing to convert, and an existing AUTOINCREMENT makes a repeated run
    // harmless; both count as success.
    if (table.isEmpty() || table.first().contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        return true;

    // The stored definition names the key as this program created it; a
    // table of another shape is not touched.
    static const QRegularExpression key(
        QStringLiteral("\\bid\\s+INTEGER\\s+PRIMARY\\s+KEY\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(
        QStringLiteral("^\\s*CREATE\\s+TABLE\\s+\"?Contacts\"?"), QRegularExpression::CaseInsensitiveOption);
    QString rebuilt = table.first();
    const QRegularExpressionMatch keyMatch = key.match(rebuilt);
    if (!keyMatch.hasMatch() || !name.match(rebuilt).hasMatch()) {
        kTag.warning(
            CLString(kOperation), CLString(u"The Contacts table has an unknown shape; its ids stay as they are"));
        return false;
    }
    // The key goes first because its offset belongs to the unedited text. "CREATE TABLE Contacts
    // (id INTEGER PRIMARY KEY)" ends as "CREATE TABLE Contacts_upgrade (id INTEGER PRIMARY KEY
    // AUTOINCREMENT)".
    rebuilt.insert(keyMatch.capturedEnd(), QLatin1String(" AUTOINCREMENT"));
    rebuilt.replace(name, QStringLiteral("CREATE TABLE Contacts_upgrade"));

    QStringList attached; // indexes and triggers, which the drop takes along
    // Indexes that SQLite makes itself for UNIQUE constraints have no sql; the new CREATE TABLE
    // brings them back.
    if (!collectSql(handle,
            "SELECT sql FROM sqlite_master WHERE tbl_name = 'Contacts' AND type IN ('index', 'trigger') "
            "AND sql IS NOT NULL;",
            attached))
        return false;

    // Dropping a parent table with foreign keys enforced would delete the
    // phones and e-mails through their cascade; the pragma only takes effect
    // outside a transaction.
    CLStatusCode status;
    const bool foreignKeys = database.queryValue(CLString(u"PRAGMA foreign_keys;"), &status).toInt() != 0;
    if (foreignKeys && !exec(database, QStringLiteral("PRAGMA foreign_keys = OFF;")))
        return false;

    // SELECT * fits because both tables have the same columns in the same order. Ids are copied
    // unchanged, so rows elsewhere that refer to them still match.
    bool done = database.beginTransaction() && exec(database, rebuilt)
        && exec(database, QStringLiteral("INSERT INTO Contacts_upgrade SELECT * FROM Contacts;"))
        && exec(database, QStringLiteral("DROP TABLE Contacts;"))
        && exec(database, QStringLiteral("ALTER TABLE Contacts_upgrade RENAME TO Contacts;"));
    // Must follow the rename, since these statements name Contacts.
    for (int i = 0; done && i < attached.size(); ++i)
        done = exec(database, attached.at(i));
    if (done)
        done = database.commit();
    if (!done) {
        database.rollback();
        kTag.error(CLString(kOperation), CLString(u"The Contacts table keeps ids that a new contact may reuse"));
    }
    // Runs after commit or rollback, on success and failure alike, and only if enforcement was on
    // before.
    if (foreignKeys)
        exec(database, QStringLiteral("PRAGMA foreign_keys = ON;"));
    return done;
}
