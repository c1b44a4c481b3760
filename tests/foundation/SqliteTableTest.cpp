/*
 * Runs the table and database classes against a real SQLite file and checks both the exact SQL
 * they send and its effect on the data. The fixture creates a People table with three known rows,
 * and a statement recorder attached to the database handle captures the text of what runs. Rows
 * travel as maps from column name to value object, built by small helpers, and single values are
 * read back with queryValue to check results independently of the table class. The recorder sees
 * the checks' own queries as well, so tests compare its list before they query the table
 * themselves.
 */
#include "SqliteTable.h"

#include "CLBoolean.h"
#include "CLBuffer.h"
#include "CLDouble.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "SqliteDatabase.h"
#include "SqliteStatementRecorder.h"
#include "SqliteStatusCategory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::initializer_list<std::pair<const char16_t *, CLObject *>>;

// The caller owns the returned map and either keeps it in a unique_ptr or hands it to a CLList.
// The value objects are handed over to the map by pointer; the tests do not delete them.
CLObjectHashMap *makeRow(Row values)
{
    auto *row = new CLObjectHashMap();
    for (const auto &value : values)
        row->put(CLString(value.first), value.second);
    return row;
}

CLStringList names(std::initializer_list<const char16_t *> list)
{
    CLStringList out;
    for (const char16_t *name : list)
        out.append(CLString(name));
    return out;
}

// A missing column, a NULL and a value of another type all give -1, so tests should expect only
// non-negative numbers through this helper.
int intAt(const CLObjectHashMap &row, const char16_t *column)
{
    const auto *value = dynamic_cast<const CLInteger *>(row.get(CLString(column)));
    return value ? value->intValue() : -1;
}

std::u16string textAt(const CLObjectHashMap &row, const char16_t *column)
{
    const auto *value = dynamic_cast<const CLString *>(row.get(CLString(column)));
    return value ? std::u16string(value->toUnicode(), value->length()) : u"<none>";
}

class SqliteTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CLHashMap<CLString> settings;
        settings.put(CLString(u"database"), new CLString(m_dir.filePath("test.db3")));
        m_database = new SqliteDatabase(settings);
        ASSERT_TRUE(m_database->open(true).isSuccess());
        ASSERT_TRUE(m_database->execute(CLString(u"CREATE TABLE People (id INTEGER PRIMARY KEY, name TEXT UNIQUE "
                                                 u"NOT NULL, n INTEGER, r REAL, b BLOB);")));
        // The seed needs the People table, so it follows the CREATE statement.
        reseed();
        m_people = new SqliteTable(*m_database, CLString(u"People"));
    }

    void TearDown() override
    {
        // The table was built on a reference to the database, so it goes first, and the database
        // is closed before it is deleted.
        delete m_people;
        m_database->close();
        delete m_database;
    }

    // Puts back the three known rows under fixed ids. Bob and Cy share n = 2, so conditions on n
    // match two rows. The id column has no AUTOINCREMENT, so the next free id after a reseed is 4
    // again, whatever was inserted before.
    void reseed()
    {
        ASSERT_TRUE(m_database->execute(CLString(u"DELETE FROM People; INSERT INTO People (id, name, n) VALUES "
                                                 u"(1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 2);")));
    }

    int rowCount()
    {
        CLStatusCode status;
        return m_database->queryValue(CLString(u"SELECT COUNT(*) FROM People;"), &status).toInt();
    }

    // For queries that must succeed: a failure is reported with its SQL, but the test carries on
    // with the value it got.
    QVariant scalar(const char16_t *sql)
    {
        CLStatusCode status;
        QVariant value = m_database->queryValue(CLString(sql), &status);
        EXPECT_TRUE(status.isSuccess()) << sql;
        return value;
    }

    QTemporaryDir m_dir;
    SqliteDatabase *m_database = nullptr;
    SqliteTable *m_people = nullptr;
};

} // namespace

TEST_F(SqliteTableTest, BuildsEachStatementWithValuesAsParametersAndRunsIt)
{
    // One call on the table, the exact statements it must send, in order, and the number of rows
    // left afterwards. The database argument serves the case that builds a table object of its
    // own.
    struct Case
    {
        const char *name;
        std::function<bool(const SqliteTable &, const SqliteDatabase &)> run;
        std::vector<std::string> sql;
        int rowsAfter;
    };
    const Case cases[] = {
        {"first row",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLObjectHashMap row;
                // No LIMIT is sent although only one row is wanted; the row kept is the first one
                // the query yields.
                return t.selectRow(names({u"id", u"name"}), row) && intAt(row, u"id") == 1;
            },
            {"SELECT id, name FROM People;"}, 3},
        {"first matching row",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLObjectHashMap row;
                std::unique_ptr<CLObjectHashMap> conditions(makeRow({{u"name", new CLString(u"Bob")}}));
                return t.selectRow(names({u"id", u"name"}), row, *conditions) && intAt(row, u"id") == 2;
            },
            {"SELECT id, name FROM People WHERE name = ?;"}, 3},
        {"ordered and limited",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLList<CLObjectHashMap> rows;
                return t.select(names({u"id"}), rows, CLString(u"id DESC"), 2) && rows.count() == 2
                    && intAt(*rows.get(0), u"id") == 3 && intAt(*rows.get(1), u"id") == 2;
            },
            {"SELECT id FROM People ORDER BY id DESC LIMIT 2;"}, 3},
        {"limit 0 means none",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLList<CLObjectHashMap> rows;
                // A limit of 0 or below adds no LIMIT clause, so all three rows come back rather
                // than none.
                return t.select(names({u"id"}), rows, 0) && rows.count() == 3;
            },
            {"SELECT id FROM People;"}, 3},
        {"condition, order column and direction, negative limit",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLList<CLObjectHashMap> rows;
                std::unique_ptr<CLObjectHashMap> conditions(makeRow({{u"n", new CLInteger(2)}}));
                // Bob and Cy both have n = 2; descending by name puts Cy first, which shows that
                // the direction was applied and not just the column.
                return t.select(names({u"name"}), rows, *conditions, CLString(u"name"), CLString(u"DESC"), -1)
                    && rows.count() == 2 && textAt(*rows.get(0), u"name") == u"Cy";
            },
            {"SELECT name FROM People WHERE n = ? ORDER BY name DESC;"}, 3},
        {"named sub-query",
            [](const SqliteTable &, const SqliteDatabase &db) {
                // The third argument makes this a table that exists only as a query: its text goes
                // in a WITH clause ahead of the select, under the name given second. Nothing
                // called cs is in the database.
                SqliteTable cte(db, CLString(u"cs"), CLString(u"SELECT id, name FROM People WHERE n = 2"));
                CLList<CLObjectHashMap> rows;
                return cte.select(names({u"name"}), rows, 5) && rows.count() == 2;
            },
            {"WITH cs AS (SELECT id, name FROM People WHERE n = 2) SELECT name FROM cs LIMIT 5;"}, 3},
        {"count",
            [](const SqliteTable &t, const SqliteDatabase &) {
                int n = -1;
                return t.count(n) && n == 3;
            },
            {"SELECT COUNT(*) COUNT FROM People;"}, 3},
        {"bulk insert",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLList<CLObjectHashMap> rows;
                rows.add(makeRow({{u"name", new CLString(u"Dee")}}));
                rows.add(makeRow({{u"name", new CLString(u"Eve")}}));
                int64_t first = 0;
                // The rows have no id entry, so NULL is bound for it and SQLite assigns 4 and 5.
                // The call reports the first of these. The same statement runs once per row, hence
                // the two equal texts expected below.
                return t.insert(names({u"id", u"name"}), rows, &first).isSuccess() && first == 4;
            },
            {"INSERT INTO People (id, name) VALUES (?, ?)", "INSERT INTO People (id, name) VALUES (?, ?)"}, 5},
        {"insert or replace one row",
            [](const SqliteTable &t, const SqliteDatabase &) {
                std::unique_ptr<CLObjectHashMap> row(
                    makeRow({{u"id", new CLInteger(2)}, {u"name", new CLString(u"Bo")}}));
                CLInteger id(0);
                // Id 2 is already Bob's, so his row is replaced and the count stays 3. The id
                // written comes back through the second argument.
                return t.insertOrReplace(*row, id) && id.intValue() == 2;
            },
            {"INSERT OR REPLACE INTO People (id, name) VALUES (?, ?);"}, 3},
        {"insert or replace rows",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLList<CLObjectHashMap> rows;
                rows.add(makeRow({{u"id", new CLInteger(3)}, {u"name", new CLString(u"Cyd")}}));
                // A null row in the list is skipped: only two value groups are sent. Id 3 replaces
                // Cy and id 9 is new, which makes four rows.
                rows.add(nullptr);
                rows.add(makeRow({{u"id", new CLInteger(9)}, {u"name", new CLString(u"Ivy")}}));
                return t.insertOrReplace(names({u"id", u"name"}), rows);
            },
            {"INSERT OR REPLACE INTO People ( id, name ) VALUES ( ?, ? ), ( ?, ? );"}, 4},
        {"update by key columns",
            [](const SqliteTable &t, const SqliteDatabase &) {
                std::unique_ptr<CLObjectHashMap> row(makeRow({{u"id", new CLInteger(1)}, {u"n", new CLInteger(7)}}));
                // The empty name among the keys is ignored. The key column also stays in the SET
                // part, so its value is bound twice, once to be set and once to be matched.
                return t.update(names({u"id", u""}), *row);
            },
            {"UPDATE People SET id = ?, n = ? WHERE id = ?"}, 3},
        {"update every row",
            [](const SqliteTable &t, const SqliteDatabase &) {
                std::unique_ptr<CLObjectHashMap> row(makeRow({{u"n", new CLInteger(0)}}));
                // An empty key given as a single string means no WHERE clause at all, so every row
                // is updated. An empty key list is refused instead.
                return t.update(CLString(), *row);
            },
            {"UPDATE People SET n = ?"}, 3},
        {"remove by conditions",
            [](const SqliteTable &t, const SqliteDatabase &) {
                std::unique_ptr<CLObjectHashMap> conditions(makeRow({{u"n", new CLInteger(2)}}));
                return t.remove(*conditions);
            },
            {"DELETE FROM People WHERE n = ?;"}, 1},
        {"remove by one value",
            [](const SqliteTable &t, const SqliteDatabase &) { return t.remove(CLString(u"name"), CLString(u"Ann")); },
            {"DELETE FROM People WHERE name = ?;"}, 2},
        {"remove by value list",
            [](const SqliteTable &t, const SqliteDatabase &) {
                CLObjectList ids;
                ids.add(new CLInteger(1));
                ids.add(new CLInteger(3));
                return t.remove(CLString(u"id"), ids);
            },
            {"DELETE FROM People WHERE id IN (?, ?);"}, 1},
        {"remove by IN texts",
            [](const SqliteTable &t, const SqliteDatabase &) {
                // These texts are placed in the statement as they stand, unlike the values of the
                // other remove calls, which is what lets a sub-query work. The id part picks 2 and
                // 3, the n part allows both, and only Ann is left.
                return t.remove(names({u"id", u"n"}), names({u"SELECT id FROM People WHERE n = 2", u"1, 2"}));
            },
            {"DELETE FROM People WHERE id IN (SELECT id FROM People WHERE n = 2 ) AND n IN (1, 2 );"}, 1},
        {"remove all", [](const SqliteTable &t, const SqliteDatabase &) { return t.removeAll(); },
            {"DELETE FROM People;"}, 0},
    };
    SqliteStatementRecorder recorder(m_database->handle());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeding comes before the clear, otherwise its DELETE and INSERT would show up among
        // the case's statements.
        reseed();
        recorder.clear();
        EXPECT_TRUE(c.run(*m_people, *m_database));
        EXPECT_EQ(recorder.statements(), std::vector<std::string> {c.sql});
        // Counting runs a SELECT of its own, so it has to follow the comparison of the recorded
        // statements.
        EXPECT_EQ(rowCount(), c.rowsAfter);
    }
}

TEST_F(SqliteTableTest, TextTravelsVerbatimWhateverItHolds)
{
    // Quotes, a would-be second statement, printf marks, a character outside the 16-bit range and
    // an empty text. Each goes through a parameter twice, once when written and once as the
    // condition that finds it again.
    const char16_t *texts[] = {u"O'Brien", u"x'); DROP TABLE People; --", u"%q %s \\ \"", u"Jos\u00e9 \U0001F600", u""};
    int id = 10;
    for (const char16_t *text : texts) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        std::unique_ptr<CLObjectHashMap> row(makeRow({{u"id", new CLInteger(id)}, {u"name", new CLString(text)}}));
        ASSERT_TRUE(m_people->insertOrReplace(*row));
        CLObjectHashMap back;
        std::unique_ptr<CLObjectHashMap> conditions(makeRow({{u"name", new CLString(text)}}));
        ASSERT_TRUE(m_people->selectRow(names({u"id", u"name"}), back, *conditions));
        EXPECT_EQ(intAt(back, u"id"), id);
        EXPECT_EQ(textAt(back, u"name"), std::u16string(text));
        ++id;
    }
    // Three seeded rows plus five texts; the table also survived the text that spells out a DROP.
    EXPECT_EQ(rowCount(), 8);
}

TEST_F(SqliteTableTest, ReadsValuesByStorageClass)
{
    // The leading zero would cut the blob short if it were handled as a C string.
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    CLList<CLObjectHashMap> rows;
    rows.add(makeRow({{u"id", new CLInteger(20)}, {u"name", new CLString(u"big")},
        {u"n", new CLInt64((int64_t(1) << 32) + 1)}, {u"r", new CLDouble(2.5)}, {u"b", new CLBuffer(bytes, 4)}}));
    // The columns n and r are left out of this row, so NULL is bound for them, while b gets a
    // buffer of length zero.
    rows.add(makeRow({{u"id", new CLInteger(21)}, {u"name", new CLString(u"empty")}, {u"b", new CLBuffer()}}));
    ASSERT_TRUE(m_people->insert(names({u"id", u"name", u"n", u"r", u"b"}), rows, nullptr).isSuccess());

    CLList<CLObjectHashMap> read;
    // Ordering by id puts the seeded rows at 0 to 2, so the two new rows are at 3 and 4.
    ASSERT_TRUE(m_people->select(names({u"n", u"r", u"b"}), read, CLString(u"id"), -1));
    ASSERT_EQ(read.count(), 5);
    const CLObjectHashMap &big = *read.get(3);
    EXPECT_EQ(intAt(big, u"n"), 1) << "the low 32 bits of 2^32 + 1";
    const auto *real = dynamic_cast<const CLDouble *>(big.get(CLString(u"r")));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->value(), 2.5);
    const auto *blob = dynamic_cast<const CLBuffer *>(big.get(CLString(u"b")));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob->data()), blob->length()), std::string("\0\1\2\xFF", 4));

    const CLObjectHashMap &empty = *read.get(4);
    EXPECT_EQ(empty.get(CLString(u"r")), nullptr) << "NULL gives no entry";
    const auto *emptyBlob = dynamic_cast<const CLBuffer *>(empty.get(CLString(u"b")));
    ASSERT_NE(emptyBlob, nullptr) << "an empty buffer is an empty blob, not NULL";
    EXPECT_EQ(emptyBlob->length(), 0u);
}

TEST_F(SqliteTableTest, DoubleIsWrittenAsItsIntegerPartOutsideTheBulkInsert)
{
    std::unique_ptr<CLObjectHashMap> row(
        makeRow({{u"id", new CLInteger(30)}, {u"name", new CLString(u"a")}, {u"r", new CLDouble(2.9)}}));
    // This path turns the double into an integer before binding: 2.9 is stored as 2 and read back
    // as 2.0.
    ASSERT_TRUE(m_people->insertOrReplace(*row));
    EXPECT_EQ(scalar(u"SELECT r FROM People WHERE id = 30;").toDouble(), 2.0);

    CLList<CLObjectHashMap> rows;
    rows.add(makeRow({{u"id", new CLInteger(31)}, {u"name", new CLString(u"b")}, {u"r", new CLDouble(2.9)}}));
    // The bulk insert binds the double itself, so the same 2.9 survives whole.
    ASSERT_TRUE(m_people->insert(names({u"id", u"name", u"r"}), rows, nullptr).isSuccess());
    EXPECT_EQ(scalar(u"SELECT r FROM People WHERE id = 31;").toDouble(), 2.9);

    // A 32-bit int ends at 2147483647, so 1e12 has no integer form and the call fails instead of
    // storing a wrapped number.
    std::unique_ptr<CLObjectHashMap> huge(
        makeRow({{u"id", new CLInteger(32)}, {u"name", new CLString(u"c")}, {u"r", new CLDouble(1e12)}}));
    EXPECT_FALSE(m_people->insertOrReplace(*huge)) << "no 32-bit integer part";
}

TEST_F(SqliteTableTest, ValueWithoutWrittenFormFailsWithoutTouchingTheTable)
{
    SqliteStatementRecorder recorder(m_database->handle());
    // The id could be written but the CLBoolean could not. One such value is enough to refuse the
    // whole call, whether it is meant as data, as a condition or as part of a value list.
    std::unique_ptr<CLObjectHashMap> row(makeRow({{u"id", new CLInteger(1)}, {u"n", new CLBoolean(true)}}));
    CLObjectHashMap out;
    CLList<CLObjectHashMap> rows;
    CLObjectList values;
    values.add(new CLInteger(1));
    values.add(new CLBoolean(true));

    EXPECT_FALSE(m_people->insertOrReplace(*row));
    EXPECT_FALSE(m_people->update(CLString(u"id"), *row));
    EXPECT_FALSE(m_people->remove(*row));
    EXPECT_FALSE(m_people->remove(CLString(u"id"), values));
    EXPECT_FALSE(m_people->selectRow(names({u"id"}), out, *row));
    EXPECT_FALSE(m_people->select(names({u"id"}), rows, *row, -1));
    // An empty record means that the refusal comes before any SQL is sent, so there is nothing to
    // undo.
    EXPECT_TRUE(recorder.statements().empty());
    EXPECT_EQ(scalar(u"SELECT group_concat(id || ':' || n) FROM People;").toString(), QString("1:1,2:2,3:2"));
}

TEST_F(SqliteTableTest, RefusesDegenerateArgumentsWithoutRunningAnything)
{
    SqliteStatementRecorder recorder(m_database->handle());
    std::unique_ptr<CLObjectHashMap> row(makeRow({{u"n", new CLInteger(5)}}));
    CLObjectHashMap noConditions;
    CLObjectList noValues;
    EXPECT_FALSE(m_people->update(CLStringList(), *row));
    // A list holding only empty names counts as no key: with the empty names skipped nothing
    // remains to match on, and the update is refused rather than applied to every row.
    EXPECT_FALSE(m_people->update(names({u""}), *row));
    EXPECT_FALSE(m_people->update(names({u"id"}), *row)) << "the key has no value in the row";
    // Empty conditions do not mean "everything" here; clearing the table takes an explicit
    // removeAll.
    EXPECT_FALSE(m_people->remove(noConditions));
    EXPECT_FALSE(m_people->remove(CLString(u"id"), noValues));
    // Columns and IN texts are paired by position, so lists of different lengths are refused.
    EXPECT_FALSE(m_people->remove(names({u"id", u"n"}), names({u"1"})));
    EXPECT_FALSE(m_people->remove(CLStringList(), CLStringList()));
    CLList<CLObjectHashMap> rows;
    rows.add(makeRow({{u"id", new CLInteger(8)}}));
    // Stricter than the bulk insert, which binds NULL for a column the row lacks.
    EXPECT_FALSE(m_people->insertOrReplace(names({u"id", u"name"}), rows)) << "a row lacks a listed column";
    EXPECT_TRUE(recorder.statements().empty());
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(SqliteTableTest, SelectRowWithoutMatchLeavesTheRowAlone)
{
    ASSERT_TRUE(m_people->removeAll());
    CLObjectHashMap row;
    // The old value shows whether a select without a match clears or overwrites the caller's row.
    // It does neither, so the return value is the only sign that nothing was found.
    row.put(CLString(u"id"), new CLInteger(42));
    EXPECT_FALSE(m_people->selectRow(names({u"id"}), row));
    EXPECT_EQ(row.count(), 1);
    EXPECT_EQ(intAt(row, u"id"), 42);
    int n = -1;
    EXPECT_TRUE(m_people->count(n));
    EXPECT_EQ(n, 0);
}

TEST_F(SqliteTableTest, BulkInsertGivesConsecutiveRowIdsInsideATransaction)
{
    CLList<CLObjectHashMap> rows;
    for (int i = 0; i < 50; ++i) {
        CLString name(u"p");
        name.append(i);
        rows.add(makeRow({{u"name", new CLString(name)}, {u"n", new CLInteger(i)}}));
    }
    ASSERT_TRUE(m_database->beginTransaction());
    int64_t first = -1;
    ASSERT_TRUE(m_people->insert(names({u"name", u"n"}), rows, &first).isSuccess());
    ASSERT_TRUE(m_database->commit());
    EXPECT_EQ(first, 4);
    // The new ids run from 4 to 53 while n runs from 0 to 49, so id - 4 = n holds for all 50 rows
    // only if the ids are consecutive and follow the list's order.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM People WHERE id - 4 = n;").toInt(), 50);

    int64_t untouched = 77;
    CLList<CLObjectHashMap> none;
    // Inserting an empty list is a success that does nothing, and the output for the first id
    // keeps its old value.
    EXPECT_TRUE(m_people->insert(names({u"name"}), none, &untouched).isSuccess());
    EXPECT_EQ(untouched, 77);
}

TEST_F(SqliteTableTest, BulkInsertStopsAtAConstraint)
{
    CLList<CLObjectHashMap> rows;
    rows.add(makeRow({{u"name", new CLString(u"Dee")}}));
    rows.add(makeRow({{u"name", new CLString(u"Ann")}})); // name is unique
    rows.add(makeRow({{u"name", new CLString(u"Fay")}}));
    int64_t first = -1;
    // Rows go in one at a time: Dee is stored, Ann collides with the seeded name, and Fay is never
    // tried.
    const CLStatusCode status = m_people->insert(names({u"name"}), rows, &first);
    EXPECT_EQ(status.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(status.category(), sqliteStatusCategory());
    EXPECT_EQ(status.message(), QString("constraint failed"));
    // The first id is reported only on full success, even though Dee did get one.
    EXPECT_EQ(first, -1);
    // Dee stays because the bulk insert does not roll back on its own; a caller who needs all or
    // nothing has to wrap it in a transaction.
    EXPECT_EQ(scalar(u"SELECT group_concat(name) FROM People;").toString(), QString("Ann,Bob,Cy,Dee"));

    CLList<CLObjectHashMap> missing;
    missing.add(makeRow({{u"n", new CLInteger(1)}})); // name is NOT NULL: a missing value binds NULL
    EXPECT_EQ(m_people->insert(names({u"name", u"n"}), missing, nullptr).code(), SQLITE_CONSTRAINT);
}

TEST_F(SqliteTableTest, LongValueListsAreSlicedUnderTheParameterLimitAndStayAtomic)
{
    // Lowers the limit for this connection to four parameters per statement. With two columns that
    // leaves room for two rows at a time, so ten rows take at least five statements, and the ten
    // ids of the remove at least three.
    sqlite3_limit(m_database->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 4);
    CLList<CLObjectHashMap> rows;
    CLObjectList ids;
    for (int i = 0; i < 10; ++i) {
        CLString name(u"q");
        name.append(i);
        rows.add(makeRow({{u"id", new CLInteger(100 + i)}, {u"name", new CLString(name)}}));
        ids.add(new CLInteger(100 + i));
    }
    ASSERT_TRUE(m_people->insertOrReplace(names({u"id", u"name"}), rows));
    EXPECT_EQ(rowCount(), 13);
    ASSERT_TRUE(m_people->remove(CLString(u"id"), ids));
    EXPECT_EQ(rowCount(), 3);

    // The last slice is refused: the slices before it are undone.
    rows.add(makeRow({{u"id", new CLInteger(200)}, {u"name", new CLString(u"x")}}));
    // The trigger rejects only the eleventh row, the last in the list, so by then the earlier
    // slices have run. The count must still return to 3.
    ASSERT_TRUE(m_database->execute(CLString(u"CREATE TRIGGER no_x BEFORE INSERT ON People WHEN NEW.name = 'x' "
                                             u"BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
    EXPECT_FALSE(m_people->insertOrReplace(names({u"id", u"name"}), rows));
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(SqliteTableTest, QueryValueAnswersOnlyForOneRowAndOneColumn)
{
    struct Case
    {
        const char16_t *sql;
        int code;
        const CLStatusCategory *category;
        QVariant value;
    };
    // The integer 4294967297 is 2^32 + 1 and comes back as 1, its low 32 bits. No row, several
    // rows or several columns give SC_INVALID_OPERATION in the default category, while errors from
    // SQLite itself keep their code in the sqlite category.
    const Case cases[] = {
        {u"PRAGMA user_version;", 0, defaultStatusCategory(), QVariant(0)},
        {u"SELECT 'abc';", 0, defaultStatusCategory(), QVariant(QString("abc"))},
        {u"SELECT 4294967297;", 0, defaultStatusCategory(), QVariant(1)},
        {u"SELECT id FROM People;", SC_INVALID_OPERATION, defaultStatusCategory(), QVariant()},
        {u"SELECT id, name FROM People WHERE id = 1;", SC_INVALID_OPERATION, defaultStatusCategory(), QVariant()},
        {u"SELECT id FROM People WHERE id = 99;", SC_INVALID_OPERATION, defaultStatusCategory(), QVariant()},
        {u"SELEKT 1;", SQLITE_ERROR, sqliteStatusCategory(), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.sql).toStdString());
        // Starting from a code that no case expects shows that the status is written on success as
        // well as on failure.
        CLStatusCode status(123);
        const QVariant value = m_database->queryValue(CLString(c.sql), &status);
        EXPECT_EQ(status.code(), c.code);
        EXPECT_EQ(status.category(), c.category);
        EXPECT_EQ(value, c.value);
    }
    // The status pointer is optional; without it, an invalid value is the only sign of failure.
    EXPECT_FALSE(m_database->queryValue(CLString(u"SELECT 1, 2;"), nullptr).isValid());
}

TEST(SqliteDatabaseTest, OpensAnExistingFileOnlyUnlessAskedToCreate)
{
    QTemporaryDir dir;
    CLHashMap<CLString> settings;
    settings.put(CLString(u"database"), new CLString(dir.filePath("déjà.db3")));
    SqliteDatabase database(settings);

    // Without leave to create, a missing file is an error.
    const CLStatusCode missing = database.open(false);
    EXPECT_EQ(missing.code(), SQLITE_CANTOPEN);
    // The name differs from that of SqliteConnection, whose errors carry "sqlite3".
    EXPECT_EQ(missing.category()->name(), QLatin1String("sqlite"));
    EXPECT_FALSE(database.isOpen());
    EXPECT_FALSE(database.execute(CLString(u"SELECT 1;"))) << "not open";
    // A table object may be made while the database is closed. It fails until the database is
    // open, and this same object works after the reopening below.
    SqliteTable table(database, CLString(u"t"));
    EXPECT_FALSE(table.removeAll()) << "not open";

    ASSERT_TRUE(database.open(true).isSuccess());
    ASSERT_TRUE(database.isOpen());
    CLStatusCode status;
    EXPECT_FALSE(database.execute(CLString(u"CREATE TABLE"), &status));
    EXPECT_EQ(status.code(), SQLITE_ERROR);
    // The status still holds the error of the call before, so this also checks that a success
    // overwrites it.
    EXPECT_TRUE(database.execute(CLString(u"CREATE TABLE t (a);"), &status));
    EXPECT_TRUE(status.isSuccess());
    database.close();
    EXPECT_FALSE(database.isOpen());
    EXPECT_TRUE(QFile::exists(dir.filePath("déjà.db3")));

    ASSERT_TRUE(database.open(false).isSuccess());
    // Succeeds only if table t was kept in the file across the close; an empty table still counts
    // as success.
    EXPECT_TRUE(table.removeAll());
    database.close();
}
