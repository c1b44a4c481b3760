/*
 * Runs SQL on the SQLite database whose path the settings give under "database". The constructor
 * only stores that path; open() must succeed before the calls that run SQL, and it also registers
 * search_fold() on the new connection. execute() and the transaction calls return success as a
 * bool, queryValue() returns the one value it read, and all of them give details through an
 * optional status pointer.
 */
#include "SqliteDatabase.h"

#include "SearchFolding.h"
#include "SqliteStatusCategory.h"

#include <QByteArray>
#include <QVector>

#include <sqlite3.h>

namespace {

// SQLite's char interfaces take file names and SQL as UTF-8, while CLString gives UTF-16 units.
QByteArray toUtf8(const CLString &text)
{
    return QString::fromUtf16(text.toUnicode(), text.length()).toUtf8();
}

// The status is stored only when the caller passed a pointer; the bool tells success either way.
bool report(int result, CLStatusCode *status)
{
    if (status)
        *status = makeSqliteStatusCode(result);
    return result == SQLITE_OK;
}

QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(sqlite3_column_int(statement, column));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    default:
        return QVariant();
    }
}

} // namespace

SqliteDatabase::SqliteDatabase(const CLHashMap<CLString> &settings)
{
    if (const CLString *path = settings.get(CLString(u"database")))
        m_path = *path;
}

SqliteDatabase::~SqliteDatabase() = default;

CLStatusCode SqliteDatabase::open(bool create)
{
    const QByteArray path = toUtf8(m_path);
    int flags = SQLITE_OPEN_READWRITE;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *connection = nullptr;
    const int result = sqlite3_open_v2(path.constData(), &connection, flags, nullptr);
    if (result != SQLITE_OK) {
        // Frees the handle SQLite may give out despite the error. The connection held so far stays
        // open, as it is closed only after a successful open.
        sqlite3_close(connection);
        return makeSqliteStatusCode(result);
    }
    // The previous handle would otherwise leak.
    close();
    // Set only after close(), which closes whatever m_connection holds and would otherwise shut
    // the new handle.
    m_connection = connection;
    // SQL functions belong to a single connection, so each newly opened one needs its own
    // registration.
    SearchFolding::install(connection);
    return CLStatusCode();
}

void SqliteDatabase::close()
{
    if (!m_connection)
        return;
    sqlite3_close(m_connection);
    m_connection = nullptr;
}

bool SqliteDatabase::execute(const CLString &sql, CLStatusCode *status)
{
    const QByteArray text = toUtf8(sql);
    // Runs the statements of the text in turn until one fails; with no callback given, result rows
    // are dropped.
    return report(sqlite3_exec(m_connection, text.constData(), nullptr, nullptr, nullptr), status);
}

bool SqliteDatabase::beginTransaction(CLStatusCode *status)
{
    return report(sqlite3_exec(m_connection, "BEGIN", nullptr, nullptr, nullptr), status);
}

bool SqliteDatabase::commit(CLStatusCode *status)
{
    return report(sqlite3_exec(m_connection, "COMMIT", nullptr, nullptr, nullptr), status);
}

bool SqliteDatabase::rollback(CLStatusCode *status)
{
    return report(sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr), status);
}

QVariant SqliteDatabase::queryValue(const CLString &sql, CLStatusCode *status) const
{
    CLStatusCode ignored;
    CLStatusCode &result = status ? *status : ignored;
    const QByteArray text = toUtf8(sql);
    sqlite3_stmt *statement = nullptr;
    int answer = sqlite3_prepare_v2(m_connection, text.constData(), -1, &statement, nullptr);
    if (answer != SQLITE_OK) {
        result = makeSqliteStatusCode(answer);
        return QVariant();
    }
    // Rows are collected to the end before they are counted, so an error in a later step is
    // reported as such and not as a wrong row count.
    QVector<QVector<QVariant>> rows;
    while ((answer = sqlite3_step(statement)) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        QVector<QVariant> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(columnValue(statement, i));
        rows.append(row);
    }
    sqlite3_finalize(statement);
    if (answer != SQLITE_DONE) {
        result = makeSqliteStatusCode(answer);
        return QVariant();
    }
    // No row, two rows or one row of two columns end here. A single NULL passes and returns an
    // invalid QVariant with a cleared status, so only the status tells it from a failure.
    if (rows.size() != 1 || rows.first().size() != 1) {
        result = makeStatusCode(SC_INVALID_OPERATION);
        return QVariant();
    }
    result.clear();
    return rows.first().first();
}
