#pragma once

#include <string>
#include <vector>

struct sqlite3;

// Records the SQL text of every statement a connection runs (as SQLite saw
// it, parameters unexpanded), so that tests can compare the texts a builder
// made. Attach while the connection is open; detaches in the destructor.
class SqliteStatementRecorder
{
public:
    explicit SqliteStatementRecorder(sqlite3 *connection);
    ~SqliteStatementRecorder();
    SqliteStatementRecorder(const SqliteStatementRecorder &) = delete;
    SqliteStatementRecorder &operator=(const SqliteStatementRecorder &) = delete;

    const std::vector<std::string> &statements() const { return m_statements; }
    void clear() { m_statements.clear(); }

private:
    static int onTrace(unsigned type, void *context, void *statement, void *text);

    sqlite3 *m_connection;
    std::vector<std::string> m_statements;
};
