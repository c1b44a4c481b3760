/*
 * Hooks SQLite's statement trace on a connection and appends the SQL of each trace event to a list
 * that stays in run order until cleared.
 */
#include "SqliteStatementRecorder.h"

#include <sqlite3.h>

SqliteStatementRecorder::SqliteStatementRecorder(sqlite3 *connection)
    : m_connection(connection)
{
    sqlite3_trace_v2(m_connection, SQLITE_TRACE_STMT, &SqliteStatementRecorder::onTrace, this);
}

SqliteStatementRecorder::~SqliteStatementRecorder()
{
    sqlite3_trace_v2(m_connection, 0, nullptr, nullptr);
}

int SqliteStatementRecorder::onTrace(unsigned type, void *context, void *statement, void *text)
{
    auto *recorder = static_cast<SqliteStatementRecorder *>(context);
    if (type == SQLITE_TRACE_STMT) {
        // The text as it was prepared, with placeholders left in place; the event's own text
        // stands in when there is none.
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (sql)
            recorder->m_statements.emplace_back(sql);
        else if (text)
            recorder->m_statements.emplace_back(static_cast<const char *>(text));
    }
    return 0;
}
