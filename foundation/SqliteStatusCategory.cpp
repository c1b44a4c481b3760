/*
 * Turns SQLite result codes into status codes with a readable text, under one of two category
 * objects that differ only in their name.
 */
#include "SqliteStatusCategory.h"

#include <sqlite3.h>

QLatin1String SqliteStatusCategory::message(int code, bool *hasArgument) const
{
    if (code == 0)
        return defaultMessage(code, hasArgument);
    if (hasArgument)
        *hasArgument = false;
    // SQLite's texts are static and live for the whole run.
    return QLatin1String(sqlite3_errstr(code));
}

const CLStatusCategory *sqliteStatusCategory()
{
    // Made on the first call and kept until the program ends, so the returned pointer stays the
    // same and valid.
    static const SqliteStatusCategory category("sqlite");
    return &category;
}

const CLStatusCategory *sqlite3StatusCategory()
{
    static const SqliteStatusCategory category("sqlite3");
    return &category;
}

CLStatusCode makeSqliteStatusCode(int sqliteResult)
{
    return makeStatusCode(sqliteResult, sqliteStatusCategory());
}

CLStatusCode makeSqlite3StatusCode(int sqliteResult)
{
    return makeStatusCode(sqliteResult, sqlite3StatusCategory());
}
