/*
 * Wraps one SQLite handle: open() sets it, the other calls work on it and a successful close()
 * clears it. Most of the work is in query(), which prepares the first statement of the text, binds
 * the parameters, turns each row into QVariants for the handler, finalizes the statement and hands
 * back the SQL left over. begin(), commit() and rollback() are plain exec() calls, so pairing them
 * is up to the caller. SQLite's result codes reach the caller through makeSqlite3StatusCode().
 */
#include "SqliteConnection.h"

#include "SqliteStatusCategory.h"

#include <QByteArray>

#include <sqlite3.h>

namespace {

// Goes by the type of the value in this row, not the declared column type, so one column can give
// different variant types from row to row; NULL gives an invalid QVariant.
QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT: {
        // The pointer is fetched before the size, as the fetch may convert the value and change
        // its byte count.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_INTEGER:
        return QVariant(sqlite3_column_int(statement, column));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    default:
        return QVariant();
    }
}

int bindParameter(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    // Unsigned values need the 64-bit bind: 3000000000 does not fit a signed 32-bit integer.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QString: {
        // The variant is the caller's and outlives the statement: no copy.
        const QString &text = *static_cast<const QString *>(value.constData());
        return sqlite3_bind_text16(statement, index, text.utf16(), text.size() * 2, SQLITE_STATIC);
    }
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        return sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(), SQLITE_STATIC);
    }
    // Other types, such as bool, are bound as their text ("true"). The string is local to this
    // branch, so SQLITE_TRANSIENT makes SQLite take its own copy.
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text16(statement, index, text.utf16(), text.size() * 2, SQLITE_TRANSIENT);
    }
    }
}

// SQLite allocates the result, so it must go back through sqlite3_free(); null means out of memory
// and gives a null QString.
QString printed(const char *format, const char *argument)
{
    char *result = sqlite3_mprintf(format, argument);
    if (!result)
        return QString();
    const QString out = QString::fromUtf8(result);
    sqlite3_free(result);
    return out;
}

} // namespace

CLStatusCode SqliteConnection::open()
{
    const QByteArray path = m_path.toUtf8();
    sqlite3 *connection = nullptr;
    const int result
        = sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        // m_connection is not touched here, so an earlier connection stays in place.
        sqlite3_close(connection);
        return makeSqlite3StatusCode(result);
    }
    if (m_connection)
        sqlite3_close(m_connection);
    m_connection = connection;
    return CLStatusCode();
}

CLStatusCode SqliteConnection::close()
{
    if (!m_connection)
        return CLStatusCode();
    const int result = sqlite3_close(m_connection);
    // SQLite refuses with SQLITE_BUSY while statements are unfinalized; the handle is kept then,
    // so that close() can be called again.
    if (result == SQLITE_OK)
        m_connection = nullptr;
    return makeSqlite3StatusCode(result);
}

CLStatusCode SqliteConnection::exec(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    return makeSqlite3StatusCode(sqlite3_exec(m_connection, text.constData(), nullptr, nullptr, nullptr));
}

CLStatusCode SqliteConnection::begin()
{
    return exec(QStringLiteral("BEGIN"));
}

CLStatusCode SqliteConnection::commit()
{
    return exec(QStringLiteral("COMMIT"));
}

CLStatusCode SqliteConnection::rollback()
{
    return exec(QStringLiteral("ROLLBACK"));
}

CLStatusCode SqliteConnection::query(
    const QString &sql, const QVector<QVariant> &params, RowHandler *handler, QString *rest)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    int result = sqlite3_prepare_v2(m_connection, text.constData(), text.size(), &statement, &tail);
    if (result != SQLITE_OK)
        return makeSqlite3StatusCode(result);
    // Blank text or a lone comment prepares without error but yields no statement.
    if (!statement)
        return makeSqlite3StatusCode(SQLITE_MISUSE);

    // This is the highest parameter number, not the number of placeholders: "?3" alone gives 3 and
    // takes its value from params.at(2).
    const int parameterCount = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= parameterCount; ++i) {
        // A missing value binds NULL rather than reading past the vector.
        result = i <= params.size() ? bindParameter(statement, i, params.at(i - 1)) : sqlite3_bind_null(statement, i);
        if (result != SQLITE_OK) {
            // An unfinalized statement would keep the connection from closing, so each way out
            // from here on finalizes it first.
            sqlite3_finalize(statement);
            return makeSqlite3StatusCode(result);
        }
    }

    const int columnCount = sqlite3_column_count(statement);
    QVector<QString> names;
    names.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));

    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        QVector<QVariant> values;
        values.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i)
            values.append(columnValue(statement, i));
        if (handler && !handler->onRow(names, values)) {
            sqlite3_finalize(statement);
            return makeSqlite3StatusCode(SQLITE_ABORT);
        }
    }
    if (result == SQLITE_DONE) {
        result = sqlite3_finalize(statement);
    } else {
        // The caller gets the error of the failed step; finalize is called only to free the
        // statement.
        sqlite3_finalize(statement);
    }
    if (result == SQLITE_OK && rest) {
        // For "SELECT 1; SELECT 2" the tail starts after the semicolon and rest becomes "SELECT
        // 2"; after the last statement it is empty.
        const char *end = text.constData() + text.size();
        *rest = tail && tail < end ? QString::fromUtf8(tail, static_cast<int>(end - tail)).trimmed() : QString();
    }
    return makeSqlite3StatusCode(result);
}

CLStatusCode SqliteConnection::query(const QString &sql, RowHandler *handler, QString *rest)
{
    return query(sql, QVector<QVariant>(), handler, rest);
}

QVariant SqliteConnection::lastInsertId() const
{
    // SQLite reads the handle without checking it.
    if (!m_connection)
        return QVariant();
    // SQLite answers 0 when the connection has not inserted a row yet, hence the invalid QVariant
    // for it.
    const qlonglong id = sqlite3_last_insert_rowid(m_connection);
    return id == 0 ? QVariant() : QVariant(id);
}

int SqliteConnection::changes() const
{
    return m_connection ? sqlite3_changes(m_connection) : 0;
}

QString SqliteConnection::escape(const QString &text)
{
    return printed("%q", text.toUtf8().constData());
}

QString SqliteConnection::quote(const QString &text)
{
    // %Q prints NULL for a null pointer, which stands for a null QString.
    const QByteArray bytes = text.toUtf8();
    return printed("%Q", text.isNull() ? nullptr : bytes.constData());
}
