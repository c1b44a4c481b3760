/*
 * Exercises the connection class against a real database file in a temporary folder: quoting,
 * parameter binding, stepping through scripts, early stops and error codes. Queries push their
 * rows into a Collector, whose return value decides whether the query goes on. The fixture opens
 * the connection and creates table t before each test, and the last test builds its own connection
 * to watch the states before opening and after closing.
 */
#include "SqliteConnection.h"

#include "SqliteStatusCategory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

namespace {

// Keeps every row; stops after stopAfter rows when it is not negative.
class Collector : public SqliteConnection::RowHandler
{
public:
    explicit Collector(int stopAfter = -1)
        : m_stopAfter(stopAfter)
    { }
    bool onRow(const QVector<QString> &columnNames, const QVector<QVariant> &values) override
    {
        names = columnNames;
        rows.push_back(values);
        // The row is stored before the verdict, so a Collector(1) keeps one row and then answers 1
        // < 1, false, which ends the query.
        return m_stopAfter < 0 || static_cast<int>(rows.size()) < m_stopAfter;
    }
    QVector<QString> names;
    std::vector<QVector<QVariant>> rows;

private:
    int m_stopAfter;
};

class SqliteConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_connection.setPath(m_dir.filePath("conn.db3"));
        ASSERT_TRUE(m_connection.open().isSuccess());
        ASSERT_TRUE(m_connection.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v);").isSuccess());
    }
    // A close that fails counts as a test failure too, so each fixture test also checks that its
    // queries left the connection closable.
    void TearDown() override { EXPECT_TRUE(m_connection.close().isSuccess()); }

    QTemporaryDir m_dir;
    SqliteConnection m_connection;
};

} // namespace

TEST(SqliteConnectionQuoting, EscapesAndQuotesThroughSqlitePrintf)
{
    struct Case
    {
        QString text;
        QString escaped;
        QString quoted;
    };
    // A null QString and an empty one part ways only in quote: null becomes the bare word NULL,
    // empty becomes ''. The percent row shows that the text is taken as an argument and not as a
    // format.
    const Case cases[] = {
        {"it's", "it''s", "'it''s'"},
        {"''", "''''", "''''''"},
        {"", "", "''"},
        {QString(), "", "NULL"},
        {QString::fromUtf8("Jos\xc3\xa9 \xf0\x9f\x98\x80"), QString::fromUtf8("Jos\xc3\xa9 \xf0\x9f\x98\x80"),
            QString::fromUtf8("'Jos\xc3\xa9 \xf0\x9f\x98\x80'")},
        {"%s %d \\", "%s %d \\", "'%s %d \\'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SqliteConnection::escape(c.text), c.escaped);
        EXPECT_EQ(SqliteConnection::quote(c.text), c.quoted);
    }
}

TEST_F(SqliteConnectionTest, BindsEachVariantTypeAsItsStorageClass)
{
    struct Case
    {
        const char *name;
        QVariant value;
        const char *storedType;
        QVariant readBack;
    };
    // Integers come back as 32-bit ints whatever width was bound: 4000000000 is stored whole but
    // reads as 4000000000 - 4294967296 = -294967296. A bool is stored as the text "true", and a
    // null string as NULL, not as empty text.
    const Case cases[] = {
        {"int", QVariant(-7), "integer", QVariant(-7)},
        {"uint", QVariant(4000000000u), "integer", QVariant(int(4000000000u - 4294967296LL))},
        {"long long", QVariant(qlonglong(5)), "integer", QVariant(5)},
        {"double", QVariant(2.5), "real", QVariant(2.5)},
        {"string", QVariant(QString("it's")), "text", QVariant(QString("it's"))},
        {"bytes", QVariant(QByteArray("\0\1", 2)), "blob", QVariant(QByteArray("\0\1", 2))},
        {"bool", QVariant(true), "text", QVariant(QString("true"))},
        {"null", QVariant(), "null", QVariant()},
        {"null string", QVariant(QString()), "null", QVariant()},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            m_connection.query("INSERT INTO t (id, v) VALUES (?, ?);", {id, c.value}, nullptr, nullptr).isSuccess());
        // The id is bound explicitly, so the last insert id must equal it.
        EXPECT_EQ(m_connection.lastInsertId(), QVariant(qlonglong(id)));
        EXPECT_EQ(m_connection.changes(), 1);
        Collector rows;
        ASSERT_TRUE(m_connection.query("SELECT typeof(v), v FROM t WHERE id = ?;", {id}, &rows, nullptr).isSuccess());
        ASSERT_EQ(rows.rows.size(), 1u);
        EXPECT_EQ(rows.names, (QVector<QString> {"typeof(v)", "v"}));
        EXPECT_EQ(rows.rows[0][0], QVariant(QString(c.storedType)));
        EXPECT_EQ(rows.rows[0][1], c.readBack);
        ++id;
    }
}

TEST_F(SqliteConnectionTest, RunsAScriptOneStatementAtATime)
{
    QString rest;
    Collector first;
    ASSERT_TRUE(m_connection.query("SELECT 1 AS one; SELECT 2;  ", &first, &rest).isSuccess());
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0][0], QVariant(1));
    // The rest begins at the next statement with the blanks on both sides trimmed, so a script
    // that is used up leaves an empty string.
    EXPECT_EQ(rest, QString("SELECT 2;"));

    QString script = "INSERT INTO t (v) VALUES (?); INSERT INTO t (v) VALUES ('b');\n";
    int statements = 0;
    // The cap of 10 ends the loop should the rest ever stop shrinking.
    while (!script.isEmpty() && statements < 10) {
        // The same string is both input and rest, so each pass drops the statement just run. The
        // second statement has no placeholder, yet the surplus parameter does not make it fail.
        ASSERT_TRUE(m_connection.query(script, {QString("a")}, nullptr, &script).isSuccess());
        ++statements;
    }
    EXPECT_EQ(statements, 2);
    Collector all;
    ASSERT_TRUE(m_connection.query("SELECT group_concat(v) FROM t;", &all, nullptr).isSuccess());
    EXPECT_EQ(all.rows.at(0).at(0), QVariant(QString("a,b")));
}

TEST_F(SqliteConnectionTest, HandlerStopsTheQueryWithAbort)
{
    ASSERT_TRUE(m_connection.exec("INSERT INTO t (v) VALUES (1), (2), (3);").isSuccess());
    Collector stopper(1);
    // The preset text proves that an aborted query leaves the rest unwritten, so a caller cannot
    // use it to resume the script.
    QString rest = "untouched";
    const CLStatusCode status = m_connection.query("SELECT v FROM t; SELECT 1;", &stopper, &rest);
    EXPECT_EQ(status.code(), SQLITE_ABORT);
    EXPECT_EQ(status.category(), sqlite3StatusCategory());
    EXPECT_EQ(stopper.rows.size(), 1u);
    EXPECT_EQ(rest, QString("untouched"));
}

TEST_F(SqliteConnectionTest, ReportsFailuresInTheSqlite3Category)
{
    struct Case
    {
        const char *sql;
        int code;
    };
    // Order matters here: the fourth row inserts id 1, and the fifth fails only because that id is
    // then taken.
    const Case cases[] = {
        {"", SQLITE_MISUSE},
        {"  -- only a comment", SQLITE_MISUSE},
        {"SELEKT 1;", SQLITE_ERROR},
        {"INSERT INTO t (id) VALUES (1); ", SQLITE_OK},
        {"INSERT INTO t (id) VALUES (1);", SQLITE_CONSTRAINT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const CLStatusCode status = m_connection.query(c.sql, nullptr, nullptr);
        EXPECT_EQ(status.code(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(status.category()->name(), QLatin1String("sqlite3"));
        }
    }
}

TEST(SqliteConnectionLifecycle, ClosedConnectionAnswersMisuse)
{
    SqliteConnection connection;
    EXPECT_FALSE(connection.isOpen());
    // Closing a connection that was never opened counts as success.
    EXPECT_TRUE(connection.close().isSuccess());
    EXPECT_FALSE(connection.lastInsertId().isValid());
    EXPECT_EQ(connection.changes(), 0);
    EXPECT_EQ(connection.exec("SELECT 1;").code(), SQLITE_MISUSE);
    EXPECT_EQ(connection.query("SELECT 1;", nullptr, nullptr).code(), SQLITE_MISUSE);

    QTemporaryDir dir;
    // The parent folders do not exist and SQLite does not create them, so opening fails. The same
    // object can then take another path and open normally.
    connection.setPath(dir.filePath("missing/sub/x.db3"));
    EXPECT_EQ(connection.open().code(), SQLITE_CANTOPEN);
    EXPECT_FALSE(connection.isOpen());
    connection.setPath(dir.filePath("x.db3"));
    ASSERT_TRUE(connection.open().isSuccess());
    // An invalid QVariant, not 0, stands for "no insert yet", even on an open connection.
    EXPECT_FALSE(connection.lastInsertId().isValid()) << "no insert yet";
    EXPECT_TRUE(connection.close().isSuccess());
    EXPECT_FALSE(connection.isOpen());
}
