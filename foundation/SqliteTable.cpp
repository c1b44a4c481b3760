/*
 * Turns column lists, row maps and conditions into SQL text with bound values, runs it on the
 * borrowed connection and turns result rows back into foundation objects. The table methods feed
 * text pieces and value pointers to a Statement, and the order in which values are added decides
 * their parameter numbers. Reads prepare, bind and step, then fill maps by column position; writes
 * go through Statement::run(), except the bulk insert, which keeps one prepared statement and
 * binds each row itself. Long value or row lists are cut into slices that fit the connection's
 * parameter limit.
 */
#include "SqliteTable.h"

#include "CLBuffer.h"
#include "CLDouble.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "SqliteDatabase.h"
#include "SqliteStatusCategory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <typeinfo>

namespace {

enum class ValueKind { None, Text, Integer, Int64, Double, Blob };

ValueKind kindOf(const CLObject *value)
{
    // The null test must come first: typeid on a dereferenced null pointer throws std::bad_typeid.
    if (!value)
        return ValueKind::None;
    // The exact classes first, by the address of their type record (one per
    // class in this static build): far cheaper than a cast that walks the
    // hierarchy, and this runs for every bound value.
    const std::type_info *type = &typeid(*value);
    if (type == &typeid(CLString) || type == &typeid(CLFixedString))
        return ValueKind::Text;
    if (type == &typeid(CLInteger))
        return ValueKind::Integer;
    if (type == &typeid(CLInt64))
        return ValueKind::Int64;
    if (type == &typeid(CLDouble))
        return ValueKind::Double;
    if (type == &typeid(CLBuffer))
        return ValueKind::Blob;
    // An object of a derived class misses the exact comparisons above and is sorted here by its
    // base class, so it is bound like that base.
    if (dynamic_cast<const CLFixedString *>(value))
        return ValueKind::Text;
    if (dynamic_cast<const CLInteger *>(value))
        return ValueKind::Integer;
    if (dynamic_cast<const CLInt64 *>(value))
        return ValueKind::Int64;
    if (dynamic_cast<const CLDouble *>(value))
        return ValueKind::Double;
    if (dynamic_cast<const CLBuffer *>(value))
        return ValueKind::Blob;
    return ValueKind::None;
}

// Outside the bulk insert a double is written as its integer part; one that
// has no 32-bit integer part has no written form.
bool hasIntegerPart(double value)
{
    // The bounds are exclusive and one wider than int because the later cast drops the fraction:
    // 2147483647.9 becomes 2147483647 and -2147483648.9 becomes -2147483648, both of which fit,
    // while 2147483648.0 does not. NaN fails both comparisons and is refused too.
    return value > -2147483649.0 && value < 2147483648.0;
}

// Binds a borrowed value at a 1-based position. The value must live until the
// statement is finalised (texts and blobs are not copied). A value of another
// class binds NULL.
int bindValue(sqlite3_stmt *statement, int index, const CLObject *value, bool doubleAsInteger)
{
    switch (kindOf(value)) {
    case ValueKind::Text: {
        const auto *text = static_cast<const CLFixedString *>(value);
        // SQLite takes the length in bytes and the text is UTF-16, so a text of 3 units is passed
        // as 6.
        return sqlite3_bind_text16(statement, index, text->toUnicode(), text->length() * 2, SQLITE_STATIC);
    }
    case ValueKind::Integer:
        return sqlite3_bind_int(statement, index, static_cast<const CLInteger *>(value)->intValue());
    case ValueKind::Int64:
        return sqlite3_bind_int64(statement, index, static_cast<const CLInt64 *>(value)->value());
    case ValueKind::Double: {
        const double number = static_cast<const CLDouble *>(value)->value();
        // The cast truncates towards zero (3.9 gives 3, -3.9 gives -3). It is defined only for
        // numbers that fit an int; Statement::parameter() has already refused the others, and the
        // bulk insert passes false and never gets here.
        if (doubleAsInteger)
            return sqlite3_bind_int(statement, index, static_cast<int>(number));
        return sqlite3_bind_double(statement, index, number);
    }
    case ValueKind::Blob: {
        const auto *buffer = static_cast<const CLBuffer *>(value);
        // A null data pointer would bind NULL: an empty buffer is an empty blob.
        if (buffer->length() == 0)
            return sqlite3_bind_zeroblob(statement, index, 0);
        return sqlite3_bind_blob(statement, index, buffer->data(), static_cast<int>(buffer->length()), SQLITE_STATIC);
    }
    case ValueKind::None:
        break;
    }
    return sqlite3_bind_null(statement, index);
}

// Makes the foundation value of a result column; null for NULL (and when the
// heap is exhausted).
CLObject *columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return new CLInteger(sqlite3_column_int(statement, column));
    case SQLITE_FLOAT:
        return new CLDouble(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is fetched before its size: this call may convert the stored value to UTF-16,
        // and the byte count below then describes that converted text. Two bytes make one unit,
        // and a null pointer gives an empty string.
        const auto *units = static_cast<const char16_t *>(sqlite3_column_text16(statement, column));
        const int bytes = sqlite3_column_bytes16(statement, column);
        return new CLString(units, units ? bytes / 2 : 0);
    }
    case SQLITE_BLOB: {
        const void *bytes = sqlite3_column_blob(statement, column);
        return new CLBuffer(bytes, sqlite3_column_bytes(statement, column));
    }
    default:
        return nullptr;
    }
}

// The current result row into row: the i-th column under the i-th name.
void readRow(sqlite3_stmt *statement, const CLStringList &columns, CLObjectHashMap &row)
{
    const int available = sqlite3_column_count(statement);
    int position = 0;
    for (const CLString *name : columns) {
        if (!name)
            continue;
        if (position >= available)
            break;
        // The position moves on only for non-null names, just as Statement::names() writes only
        // those into the SELECT. With the columns a, null, b the query has two result columns, and
        // the second one lands under b. A NULL column stores nothing, so an entry that the map
        // already had under that name stays.
        CLObject *value = columnValue(statement, position++);
        // When the map does not take the value, it still belongs to this function and has to be
        // freed here.
        if (value && !row.put(*name, value))
            delete value;
    }
}

// The borrowed values of a statement, in the order of their "?" in its text.
class BoundValues
{
public:
    BoundValues() = default;
    BoundValues(const BoundValues &) = delete;
    BoundValues &operator=(const BoundValues &) = delete;
    ~BoundValues() { std::free(m_items); }

    bool add(const CLObject *value)
    {
        // Room grows from 16 to 32 to 64 and so on, so a long list needs few reallocations. Only
        // pointers are stored; the objects must outlive this list.
        if (m_count == m_capacity) {
            const int capacity = m_capacity == 0 ? 16 : m_capacity * 2;
            // The result goes into a separate pointer because a failed realloc leaves the old
            // block allocated; m_items must still point to it for the destructor to free it.
            auto *items = static_cast<const CLObject **>(std::realloc(m_items, capacity * sizeof(const CLObject *)));
            if (!items)
                return false;
            m_items = items;
            m_capacity = capacity;
        }
        m_items[m_count++] = value;
        return true;
    }
    int count() const { return m_count; }
    const CLObject *at(int index) const { return m_items[index]; }

private:
    const CLObject **m_items = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};

// A statement under construction: its text pieces, joined once at the end,
// and the values bound to its parameters. The first failure (a value without
// a written form, an exhausted heap) sticks and the statement is not run.
class Statement
{
public:
    explicit Statement(bool doubleAsInteger)
        : m_doubleAsInteger(doubleAsInteger)
    { }

    Statement &text(const char16_t *piece)
    {
        if (m_valid && !m_pieces.append(CLString(piece)))
            m_valid = false;
        return *this;
    }
    Statement &text(const CLFixedString &piece)
    {
        if (m_valid && !m_pieces.append(CLString(piece)))
            m_valid = false;
        return *this;
    }
    Statement &number(int value)
    {
        // Writes the number as digits into the SQL text itself, so it takes up no parameter.
        CLString digits;
        digits.append(value);
        return text(digits);
    }
    // A "?" for the value, which is bound when the statement runs.
    Statement &value(const CLObject *value) { return parameter(value).text(u"?"); }
    // The value for the next "?" already written in the text.
    Statement &parameter(const CLObject *value)
    {
        // A null value, such as a map lookup that found no entry, counts as kind None and stops
        // the whole statement instead of being bound as NULL. The bulk insert calls bindValue()
        // directly and so does write NULL in that case.
        const ValueKind kind = kindOf(value);
        if (kind == ValueKind::None)
            m_valid = false;
        else if (kind == ValueKind::Double && m_doubleAsInteger
            && !hasIntegerPart(static_cast<const CLDouble *>(value)->value()))
            m_valid = false;
        if (m_valid && !m_values.add(value))
            m_valid = false;
        return *this;
    }
    // Each non-null name, separated.
    Statement &names(const CLStringList &columns, const char16_t *separator)
    {
        bool first = true;
        for (const CLString *name : columns) {
            if (!name)
                continue;
            if (!first)
                text(separator);
            text(*name);
            first = false;
        }
        return *this;
    }
    // "col = ?" for every entry of the map, in the map's order, separated.
    Statement &equalities(const CLObjectHashMap &map, const char16_t *separator)
    {
        const CLList<CLString> &keys = map.keys();
        const CLList<CLObject> &values = map.values();
        // Keys and values are walked side by side, so the n-th value must belong to the n-th key.
        // For a map with id = 7 and name = "x", in that order and with the separator " AND ", the
        // text is "id = ? AND name = ?" and the values 7 and "x" are added in the same order.
        auto value = values.begin();
        bool first = true;
        for (const CLString *key : keys) {
            if (!first)
                text(separator);
            text(*key).text(u" = ").value(*value);
            ++value;
            first = false;
        }
        // A key list that does not cover the whole map would leave out a condition or a column. In
        // a DELETE that would match more rows than asked for, so the statement is refused.
        if (keys.count() != map.count())
            m_valid = false;
        return *this;
    }
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }

    // Prepares the joined text; null (and the status in result) when it cannot be.
    sqlite3_stmt *prepare(sqlite3 *connection, int *result)
    {
        CLString *sql = m_valid ? m_pieces.join() : nullptr;
        // A builder that has become invalid for whatever reason is reported as SQLITE_NOMEM, the
        // same as a failed join. Callers with a more precise status to give must check isValid()
        // first.
        if (!sql) {
            *result = SQLITE_NOMEM;
            return nullptr;
        }
        sqlite3_stmt *statement = nullptr;
        *result = sqlite3_prepare16_v2(connection, sql->toUnicode(), sql->length() * 2, &statement, nullptr);
        // SQLite reports success with a null statement when the text holds nothing to run. Turning
        // that into an error lets callers test the returned pointer alone.
        if (*result == SQLITE_OK && !statement)
            *result = SQLITE_MISUSE;
        if (*result != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        return statement;
    }
    int bind(sqlite3_stmt *statement) const
    {
        for (int i = 0; i < m_values.count(); ++i) {
            // Parameters count from 1 and the list from 0. The first failing bind ends the loop,
            // and its result goes back to the caller, which then does not step the statement.
            const int result = bindValue(statement, i + 1, m_values.at(i), m_doubleAsInteger);
            if (result != SQLITE_OK)
                return result;
        }
        return SQLITE_OK;
    }
    // Prepare, bind, one step, finalise: true when the statement ran to its end.
    bool run(sqlite3 *connection)
    {
        if (!m_valid)
            return false;
        int result = SQLITE_OK;
        sqlite3_stmt *statement = prepare(connection, &result);
        if (!statement)
            return false;
        result = bind(statement);
        if (result == SQLITE_OK)
            result = sqlite3_step(statement);
        // Finalising comes after a failed bind as well, since the prepared statement would
        // otherwise leak and keep the connection from closing. The result was taken before, so it
        // is not lost.
        sqlite3_finalize(statement);
        // SQLITE_ROW counts as failure here, so only statements that return no rows belong in
        // run().
        return result == SQLITE_DONE;
    }

private:
    CLStringList m_pieces;
    BoundValues m_values;
    bool m_doubleAsInteger;
    bool m_valid = true;
};

// How many parameters one statement may hold on this connection.
int parameterLimit(sqlite3 *connection)
{
    // The -1 asks for the current limit without changing it. Without an open connection there is
    // nothing to ask, and 999 is used.
    const int limit = connection ? sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 0;
    return limit > 0 ? limit : 999;
}

// Runs the statements that build(first, count) makes for items [0, total) in
// slices of at most perStatement items. One slice runs alone; several run in
// a savepoint so that they still take effect together or not at all.
template <typename Build> bool runInSlices(sqlite3 *connection, int total, int perStatement, Build build)
{
    // Zero arises when one row has more columns than the connection allows parameters. No slice
    // could hold such a row, and the loop below would never advance.
    if (perStatement < 1)
        return false;
    // A single statement already takes effect as a whole or not at all, so it needs no savepoint.
    // This path also takes an empty list, for which build is called with a count of 0.
    if (total <= perStatement)
        return build(0, total);
    // A savepoint may be opened inside a transaction that the caller has already begun, where a
    // second BEGIN would fail.
    if (sqlite3_exec(connection, "SAVEPOINT sqlite_table_slices", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    // The last slice takes what is left: 2500 items at 999 per statement run as 999, 999 and 502.
    // The first failure ends the loop.
    for (int first = 0; ok && first < total; first += perStatement)
        ok = build(first, total - first < perStatement ? total - first : perStatement);
    if (!ok)
        sqlite3_exec(connection, "ROLLBACK TO sqlite_table_slices", nullptr, nullptr, nullptr);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release is needed on
    // both paths. Without it the connection would stay inside an open transaction.
    sqlite3_exec(connection, "RELEASE sqlite_table_slices", nullptr, nullptr, nullptr);
    return ok;
}

} // namespace

SqliteTable::SqliteTable(const SqliteDatabase &database, const CLString &table)
    : m_database(database)
    , m_table(table)
{ }

SqliteTable::SqliteTable(const SqliteDatabase &database, const CLString &table, const CLString &subQuery)
    : m_database(database)
    , m_table(table)
    , m_subQuery(subQuery)
{ }

SqliteTable::~SqliteTable() = default;

namespace {

// The sub-query becomes a common table expression that hides a real table of the same name for
// this one statement. That is why the FROM part is the same with and without it.
void selectHead(Statement &statement, const CLString &table, const CLString &subQuery, const CLStringList &columns)
{
    if (!subQuery.isEmpty())
        statement.text(u"WITH ").text(table).text(u" AS (").text(subQuery).text(u") ");
    statement.text(u"SELECT ").names(columns, u", ").text(u" FROM ").text(table);
}

void whereClause(Statement &statement, const CLObjectHashMap &conditions)
{
    // With no conditions the whole clause is left out, because a bare WHERE does not parse.
    if (!conditions.isEmpty())
        statement.text(u" WHERE ").equalities(conditions, u" AND ");
}

// Declared ahead because the select methods below call it before its definition.
bool collectRows(Statement &builder, sqlite3 *connection, const CLStringList &columns, CLList<CLObjectHashMap> &rows);

const CLObjectHashMap &noConditions()
{
    // One shared map that lives until the program ends, so the returned reference stays valid for
    // the overloads that take no conditions.
    static const CLObjectHashMap empty;
    return empty;
}

} // namespace

bool SqliteTable::selectRow(const CLStringList &columns, CLObjectHashMap &row, const CLObjectHashMap &conditions) const
{
    // Doubles among the conditions are compared by their integer part: a condition of 2.7 looks
    // for 2.
    Statement builder(true);
    selectHead(builder, m_table, m_subQuery, columns);
    whereClause(builder, conditions);
    builder.text(u";");
    if (!builder.isValid())
        return false;
    int result = SQLITE_OK;
    sqlite3_stmt *statement = builder.prepare(m_database.handle(), &result);
    if (!statement)
        return false;
    result = builder.bind(statement);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // The statement is stepped once and then dropped, so further matches are not read. There is no
    // ORDER BY, so which of several matches comes first is up to SQLite. With no match, row is
    // left as it was.
    if (result == SQLITE_ROW)
        readRow(statement, columns, row);
    sqlite3_finalize(statement);
    return result == SQLITE_ROW;
}

bool SqliteTable::selectRow(const CLStringList &columns, CLObjectHashMap &row) const
{
    return selectRow(columns, row, noConditions());
}

bool SqliteTable::select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions,
    const CLString &orderBy, int limit) const
{
    Statement builder(true);
    selectHead(builder, m_table, m_subQuery, columns);
    whereClause(builder, conditions);
    if (!orderBy.isEmpty())
        builder.text(u" ORDER BY ").text(orderBy);
    if (limit > 0)
        builder.text(u" LIMIT ").number(limit);
    builder.text(u";");
    return collectRows(builder, m_database.handle(), columns, rows);
}

bool SqliteTable::selectMatching(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLString &where,
    const CLObjectList &parameters) const
{
    Statement builder(true);
    selectHead(builder, m_table, m_subQuery, columns);
    if (!where.isEmpty())
        builder.text(u" WHERE ").text(where);
    // Values are bound in list order to the "?" marks inside where. One value too many makes its
    // bind fail, and with it the query; a "?" left without a value counts as NULL, and an equality
    // with NULL matches no row.
    for (const CLObject *parameter : parameters)
        builder.parameter(parameter);
    builder.text(u";");
    return collectRows(builder, m_database.handle(), columns, rows);
}

namespace {

bool collectRows(Statement &builder, sqlite3 *connection, const CLStringList &columns, CLList<CLObjectHashMap> &rows)
{
    if (!builder.isValid())
        return false;
    int result = SQLITE_OK;
    sqlite3_stmt *statement = builder.prepare(connection, &result);
    if (!statement)
        return false;
    result = builder.bind(statement);
    // SQLITE_OK from the binding lets the loop start and SQLITE_ROW keeps it going. It ends with
    // SQLITE_DONE after the last row or with an error code, and only the former makes the method
    // return true.
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(statement);
        if (result != SQLITE_ROW)
            break;
        auto *row = new CLObjectHashMap(16, 0.75f);
        // The map joins the list before it is filled, so from then on the list holds it and only a
        // map that was not added is deleted here.
        if (!row || !rows.add(row)) {
            delete row;
            result = SQLITE_NOMEM;
            break;
        }
        readRow(statement, columns, *row);
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE;
}

} // namespace

bool SqliteTable::select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions,
    const CLString &orderColumn, const CLString &orderDirection, int limit) const
{
    CLString orderBy(orderColumn);
    if (!orderDirection.isEmpty())
        orderBy.append(u" ").append(orderDirection);
    return select(columns, rows, conditions, orderBy, limit);
}

bool SqliteTable::select(
    const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions, int limit) const
{
    return select(columns, rows, conditions, CLString(), limit);
}

bool SqliteTable::select(
    const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLString &orderBy, int limit) const
{
    return select(columns, rows, noConditions(), orderBy, limit);
}

bool SqliteTable::select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, int limit) const
{
    return select(columns, rows, noConditions(), CLString(), limit);
}

bool SqliteTable::count(int &out) const
{
    out = 0;
    Statement builder(true);
    builder.text(u"SELECT COUNT(*) COUNT FROM ").text(m_table).text(u";");
    int result = SQLITE_OK;
    sqlite3_stmt *statement = builder.prepare(m_database.handle(), &result);
    if (!statement)
        return false;
    // Nothing is bound since the text has no parameters. COUNT(*) gives one row even for an empty
    // table, so a step without a row means the query failed, and out stays 0.
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        out = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return result == SQLITE_ROW;
}

CLStatusCode SqliteTable::insert(
    const CLStringList &columns, const CLList<CLObjectHashMap> &rows, int64_t *firstRowId) const
{
    Statement builder(false);
    builder.text(u"INSERT INTO ").text(m_table).text(u" (").names(columns, u", ").text(u") VALUES (");
    bool first = true;
    // Writes one "?" for each non-null name, so the marks match the column list above in number
    // and order; the row loop below skips the same names when it counts positions.
    for (const CLString *name : columns) {
        if (!name)
            continue;
        builder.text(first ? u"?" : u", ?");
        first = false;
    }
    builder.text(u")");
    int result = SQLITE_OK;
    sqlite3_stmt *statement = builder.prepare(m_database.handle(), &result);
    if (!statement)
        return makeSqliteStatusCode(result);

    sqlite3 *connection = m_database.handle();
    int64_t firstId = 0;
    bool inserted = false;
    // Starts as done so that a list without usable rows ends in success rather than in an error.
    result = SQLITE_DONE;
    for (const CLObjectHashMap *row : rows) {
        if (!row)
            continue;
        int position = 0;
        for (const CLString *name : columns) {
            if (!name)
                continue;
            // A column missing from the row gives a null value, which is bound as NULL. The false
            // keeps the fraction of a double, so 2.7 is stored as 2.7 here.
            result = bindValue(statement, ++position, row->get(*name), false);
            if (result != SQLITE_OK)
                break;
        }
        if (result == SQLITE_OK)
            result = sqlite3_step(statement);
        if (result != SQLITE_DONE)
            break;
        if (!inserted) {
            // Read right after the first successful step, because each later insert on this
            // connection replaces the value.
            firstId = sqlite3_last_insert_rowid(connection);
            inserted = true;
        }
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // row could not be bound without this.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        return makeSqliteStatusCode(result);
    // When every row was null nothing was inserted, and the caller's variable keeps its old value,
    // as it does after an error.
    if (inserted && firstRowId)
        *firstRowId = firstId;
    return CLStatusCode();
}

bool SqliteTable::insertOrReplace(const CLObjectHashMap &row) const
{
    Statement builder(true);
    builder.text(u"INSERT OR REPLACE INTO ").text(m_table).text(u" (");
    bool first = true;
    // The names come from keys() and the marks from values(), so this relies on both lists having
    // the same order. An empty map leaves both brackets empty, which SQLite rejects when
    // preparing.
    for (const CLString *key : row.keys()) {
        builder.text(first ? u"" : u", ").text(*key);
        first = false;
    }
    builder.text(u") VALUES (");
    first = true;
    for (const CLObject *value : row.values()) {
        builder.text(first ? u"" : u", ").value(value);
        first = false;
    }
    builder.text(u");");
    return builder.run(m_database.handle());
}

bool SqliteTable::insertOrReplace(const CLObjectHashMap &row, CLInteger &rowId) const
{
    if (!insertOrReplace(row))
        return false;
    // The rowid belongs to the connection, not to the statement, so it has to be read before
    // anything else inserts on it.
    rowId.setValue(static_cast<int32_t>(sqlite3_last_insert_rowid(m_database.handle())));
    return true;
}

bool SqliteTable::insertOrReplace(const CLStringList &columns, const CLList<CLObjectHashMap> &rows) const
{
    int columnCount = 0;
    for (const CLString *name : columns)
        columnCount += name ? 1 : 0;
    // The rows that are there, so that slices can be cut by position.
    BoundValues present;
    for (const CLObjectHashMap *row : rows) {
        if (row && !present.add(row))
            return false;
    }
    sqlite3 *connection = m_database.handle();
    // Each row uses one parameter per column: with 7 columns and a limit of 999, one statement
    // takes 142 rows, which is 994 parameters. Without any column the 1 avoids a division by zero.
    const int perStatement = columnCount > 0 ? parameterLimit(connection) / columnCount : 1;
    return runInSlices(connection, present.count(), perStatement, [&](int firstRow, int rowCount) {
        Statement builder(true);
        builder.text(u"INSERT OR REPLACE INTO ").text(m_table).text(u" ( ").names(columns, u", ").text(u" ) VALUES ");
        for (int i = 0; i < rowCount; ++i) {
            // The list holds plain CLObject pointers; the cast back is valid because only row maps
            // were added to it above.
            const auto *row = static_cast<const CLObjectHashMap *>(present.at(firstRow + i));
            builder.text(i == 0 ? u"( " : u", ( ");
            bool first = true;
            for (const CLString *name : columns) {
                if (!name)
                    continue;
                // A row without an entry for a column makes this slice fail before it runs, and
                // runInSlices then undoes the slices before it.
                builder.text(first ? u"" : u", ").value(row->get(*name));
                first = false;
            }
            builder.text(u" )");
        }
        builder.text(u";");
        return builder.run(connection);
    });
}

bool SqliteTable::update(const CLStringList &keyColumns, const CLObjectHashMap &row) const
{
    if (keyColumns.isEmpty())
        return false;
    Statement builder(true);
    // The SET values are added first and the key values after them, as their marks stand in the
    // text. With the key id and a row of id = 7 and name = "x", the text is "UPDATE t SET id = ?,
    // name = ? WHERE id = ?" and 7 is bound twice.
    builder.text(u"UPDATE ").text(m_table).text(u" SET ").equalities(row, u", ").text(u" WHERE ");
    bool first = true;
    for (const CLString *key : keyColumns) {
        if (!key || key->isEmpty())
            continue;
        // A key column that the row does not contain gives a null value and stops the update, so
        // no condition is silently dropped.
        builder.text(first ? u"" : u" AND ").text(*key).text(u" = ").value(row.get(*key));
        first = false;
    }
    // When every key name was null or empty there is no condition to write, and the statement is
    // not run.
    if (first)
        builder.invalidate();
    return builder.run(m_database.handle());
}

bool SqliteTable::update(const CLString &keyColumn, const CLObjectHashMap &row) const
{
    Statement builder(true);
    builder.text(u"UPDATE ").text(m_table).text(u" SET ").equalities(row, u", ");
    // A non-empty key name that the row lacks does not widen the update to the whole table: the
    // null value makes the statement invalid.
    if (!keyColumn.isEmpty())
        builder.text(u" WHERE ").text(keyColumn).text(u" = ").value(row.get(keyColumn));
    return builder.run(m_database.handle());
}

bool SqliteTable::remove(const CLObjectHashMap &conditions) const
{
    Statement builder(true);
    builder.text(u"DELETE FROM ").text(m_table).text(u" WHERE ").equalities(conditions, u" AND ").text(u";");
    // An empty map never deletes everything; that takes removeAll().
    if (conditions.isEmpty())
        builder.invalidate();
    return builder.run(m_database.handle());
}

bool SqliteTable::remove(const CLString &column, const CLObject &value) const
{
    Statement builder(true);
    builder.text(u"DELETE FROM ").text(m_table).text(u" WHERE ").text(column).text(u" = ").value(&value).text(u";");
    return builder.run(m_database.handle());
}

bool SqliteTable::remove(const CLString &column, const CLObjectList &values) const
{
    if (values.isEmpty())
        return false;
    BoundValues items;
    // Null entries are kept here, but Statement::value() refuses them later, so a single null
    // makes the whole removal fail.
    for (const CLObject *value : values) {
        if (!items.add(value))
            return false;
    }
    sqlite3 *connection = m_database.handle();
    // Each slice is a DELETE with its own IN list. A row matches if its value is in one of the
    // lists, so the slices together remove the same rows as one long list would.
    return runInSlices(connection, items.count(), parameterLimit(connection), [&](int first, int count) {
        Statement builder(true);
        builder.text(u"DELETE FROM ").text(m_table).text(u" WHERE ").text(column).text(u" IN (");
        for (int i = 0; i < count; ++i)
            builder.text(i == 0 ? u"" : u", ").value(items.at(first + i));
        builder.text(u");");
        return builder.run(connection);
    });
}

bool SqliteTable::remove(const CLStringList &columns, const CLStringList &valueLists) const
{
    // Equal lengths keep the value list iterator, which moves along with the columns, from running
    // past its end.
    if (columns.isEmpty() || columns.count() != valueLists.count())
        return false;
    Statement builder(true);
    builder.text(u"DELETE FROM ").text(m_table).text(u" WHERE ");
    auto valueList = valueLists.begin();
    bool first = true;
    for (const CLString *column : columns) {
        const CLString *values = *valueList;
        ++valueList;
        // A missing name or list stops the building at once, because leaving out its condition
        // would delete more rows than asked for.
        if (!column || !values) {
            builder.invalidate();
            break;
        }
        // For the columns a and b with the lists "1, 2" and "5" the condition reads "a IN (1, 2 )
        // AND b IN (5 )". Nothing is bound here.
        builder.text(first ? u"" : u" AND ").text(*column).text(u" IN (").text(*values).text(u" )");
        first = false;
    }
    builder.text(u";");
    return builder.run(m_database.handle());
}

bool SqliteTable::removeAll() const
{
    Statement builder(true);
    // Without a WHERE every row goes, while the table itself stays.
    builder.text(u"DELETE FROM ").text(m_table).text(u";");
    return builder.run(m_database.handle());
}
