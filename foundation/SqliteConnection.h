#pragma once

#include "CLStatusCode.h"

#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

// Runs caller-written SQL on one SQLite database with positional parameters
// given as QVariants and hands each result row to a handler. Values belong in
// the parameters; the static escape() and quote() are for the rare text that
// must be part of the SQL itself.
//
// The destructor does not close the connection: the owner closes first.
// Not locked: one thread at a time. Nothing here logs.
class SqliteConnection
{
public:
    // Receives the rows of a query on the caller's thread.
    class RowHandler
    {
    public:
        virtual ~RowHandler() = default;
        // True to go on to the next row, false to stop the query.
        virtual bool onRow(const QVector<QString> &columnNames, const QVector<QVariant> &values) = 0;
    };

    SqliteConnection() = default;
    ~SqliteConnection() = default;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    QString path() const { return m_path; }
    // Takes effect at the next open().
    void setPath(const QString &path) { m_path = path; }
    sqlite3 *handle() const { return m_connection; }
    bool isOpen() const { return m_connection != nullptr; }

    // Read-write, the file created when missing. A failed open leaves the
    // object not open.
    CLStatusCode open();
    // Success when not open; after a successful close the object is not open.
    CLStatusCode close();

    CLStatusCode exec(const QString &sql);
    CLStatusCode begin();
    CLStatusCode commit();
    CLStatusCode rollback();

    // Runs the first statement of sql with params[i] bound to parameter i + 1
    // (params must hold a value for every parameter; extra values are
    // ignored). Rows go to handler (may be null); a handler that stops the
    // query gives SQLITE_ABORT. On success rest (may be null) receives the
    // trimmed SQL after that statement, so a script runs by calling again
    // with rest until it is empty. Text with no statement gives SQLITE_MISUSE.
    CLStatusCode query(const QString &sql, const QVector<QVariant> &params, RowHandler *handler, QString *rest);
    CLStatusCode query(const QString &sql, RowHandler *handler, QString *rest);

    // The last inserted rowid; an invalid QVariant when there is none.
    QVariant lastInsertId() const;
    int changes() const;

    // The text with every single quote doubled, for use between quotes.
    static QString escape(const QString &text);
    // The text between single quotes with its quotes doubled; NULL for a null QString.
    static QString quote(const QString &text);

private:
    QString m_path;
    sqlite3 *m_connection = nullptr;
};
