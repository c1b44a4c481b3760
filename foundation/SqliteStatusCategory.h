#pragma once

#include "CLStatusCode.h"

// The status category of SQLite's result codes: the message of a code is
// SQLite's own English text (sqlite3_errstr), success is 0 only. Two static
// instances exist: "sqlite" for the table layer and "sqlite3" for the
// connection layer. Immutable, so any thread may use them.
class SqliteStatusCategory : public CLStatusCategory
{
public:
    explicit SqliteStatusCategory(const char *name)
        : m_name(name)
    { }

    QLatin1String name() const override { return QLatin1String(m_name); }
    QLatin1String message(int code, bool *hasArgument) const override;

private:
    const char *m_name;
};

// "sqlite", the table layer's category.
const CLStatusCategory *sqliteStatusCategory();
// "sqlite3", the connection layer's category.
const CLStatusCategory *sqlite3StatusCategory();

// 0 gives the default success status, any other SQLite result {result, category}.
CLStatusCode makeSqliteStatusCode(int sqliteResult);
CLStatusCode makeSqlite3StatusCode(int sqliteResult);
