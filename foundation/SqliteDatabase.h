#pragma once

#include "CLHashMap.h"
#include "CLObject.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <QVariant>

struct sqlite3;

// One connection to one SQLite database file. Runs whole statements and
// transactions; the table operations live in SqliteTable.
//
// The destructor does not close the connection: the owner closes first.
// Not locked: a database and the tables bound to it are used by one thread at
// a time. Nothing here logs; every operation reports its outcome.
class SqliteDatabase : public CLObject
{
public:
    // The path is the value of the key "database" (empty when it is absent).
    explicit SqliteDatabase(const CLHashMap<CLString> &settings);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Read-write; with create a missing file is made, without it a missing
    // file is an error. A failed open leaves the object not open; opening
    // again while open replaces the handle.
    CLStatusCode open(bool create);
    void close();
    bool isOpen() const { return m_connection != nullptr; }
    const CLString &path() const { return m_path; }
    // The raw connection (null when not open), for work the layer does not cover.
    sqlite3 *handle() const { return m_connection; }

    // The whole text, statement after statement, with no rows collected.
    // The SQL is the program's own: values travel as parameters of
    // SqliteTable, never pasted into these texts.
    bool execute(const CLString &sql, CLStatusCode *status = nullptr);
    bool beginTransaction(CLStatusCode *status = nullptr);
    bool commit(CLStatusCode *status = nullptr);
    bool rollback(CLStatusCode *status = nullptr);

    // The single value of a one-row, one-column result: INTEGER as int (low
    // 32 bits), REAL as double, TEXT as QString, BLOB as QByteArray, NULL as
    // an invalid QVariant. Any other shape gives SC_INVALID_OPERATION and an
    // invalid QVariant; an SQLite failure its own status. status may be null.
    QVariant queryValue(const CLString &sql, CLStatusCode *status) const;

private:
    CLString m_path;
    sqlite3 *m_connection = nullptr;
};
