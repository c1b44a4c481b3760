#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLObject.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringList.h"

#include <cstdint>

class SqliteDatabase;

// Builds and runs the common statements on one table of a SqliteDatabase from
// column lists, rows and condition maps, so that callers write no SQL for them.
//
// A row is a CLObjectHashMap from column name to value. Values are CLString,
// CLInteger, CLInt64, CLDouble and CLBuffer; a column without an entry is NULL.
// Every value travels to SQLite as a bound parameter; the table name, column
// names, order texts and sub-queries go into the SQL as they are and must be
// the program's own constants. Reading gives CLInteger (the low 32 bits of the
// stored integer), CLDouble, CLString and CLBuffer; NULL gives no entry.
//
// Outside the bulk insert, a CLDouble is written as its integer part and any
// value of another class (a CLBoolean, say) makes the operation fail without
// running it.
//
// Each operation prepares, runs and finalises its own statement, so tables may
// be made and dropped freely while the database is open. The database is
// borrowed and must outlive the table. Not locked: one thread at a time, the
// same thread as the database's other users.
class SqliteTable : public CLObject
{
public:
    SqliteTable(const SqliteDatabase &database, const CLString &table);
    // Every SELECT reads the sub-query under the table's name
    // ("WITH table AS (subQuery) SELECT ..."); count() reads the plain table.
    SqliteTable(const SqliteDatabase &database, const CLString &table, const CLString &subQuery);
    ~SqliteTable() override;
    SqliteTable(const SqliteTable &) = delete;
    SqliteTable &operator=(const SqliteTable &) = delete;

    const CLString &name() const { return m_table; }

    // The first matching row's values are put into row (replacing values under
    // the same names). False when no row matches or the query fails; the
    // i-th result column is stored under the i-th name of columns.
    bool selectRow(const CLStringList &columns, CLObjectHashMap &row, const CLObjectHashMap &conditions) const;
    bool selectRow(const CLStringList &columns, CLObjectHashMap &row) const;

    // Appends a new row map per result row; true when the query ran to its end
    // (rows appended before an error stay). Conditions are equalities joined by
    // AND; a limit below 1 means none.
    bool select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions,
        const CLString &orderBy, int limit) const;
    // orderBy = orderColumn, then a blank and orderDirection when it is not empty.
    bool select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions,
        const CLString &orderColumn, const CLString &orderDirection, int limit) const;
    bool select(
        const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLObjectHashMap &conditions, int limit) const;
    bool select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLString &orderBy, int limit) const;
    bool select(const CLStringList &columns, CLList<CLObjectHashMap> &rows, int limit) const;

    // The rows that satisfy where, a condition of the program's own SQL in
    // which each "?" takes the next value of parameters (bound, never pasted
    // into the text). An empty where selects every row.
    bool selectMatching(const CLStringList &columns, CLList<CLObjectHashMap> &rows, const CLString &where,
        const CLObjectList &parameters) const;

    // out = 0 first, then the row count of the table.
    bool count(int &out) const;

    // One prepared INSERT for all rows, each bound and stepped in turn (null
    // rows skipped). Stops at the first row that fails and returns SQLite's
    // status; the rows before it stay unless the caller rolls back. On success
    // firstRowId (may be null) receives the first row's rowid; the rows of one
    // call inside one transaction get consecutive rowids.
    CLStatusCode insert(const CLStringList &columns, const CLList<CLObjectHashMap> &rows, int64_t *firstRowId) const;

    // INSERT OR REPLACE of one row, its keys as the columns.
    bool insertOrReplace(const CLObjectHashMap &row) const;
    // The same; on success rowId = the low 32 bits of the new rowid.
    bool insertOrReplace(const CLObjectHashMap &row, CLInteger &rowId) const;
    // All rows in one statement (several when SQLite's parameter limit is
    // reached, then inside one savepoint). Every row must hold every column.
    bool insertOrReplace(const CLStringList &columns, const CLList<CLObjectHashMap> &rows) const;

    // Sets every column of row, keys included, in the rows whose key columns
    // equal row's values for them. False at once for an empty key list.
    bool update(const CLStringList &keyColumns, const CLObjectHashMap &row) const;
    // One key; an empty key name changes every row of the table.
    bool update(const CLString &keyColumn, const CLObjectHashMap &row) const;

    // Deletes the rows equal to all conditions.
    bool remove(const CLObjectHashMap &conditions) const;
    bool remove(const CLString &column, const CLObject &value) const;
    // The rows whose column is one of values; false at once for an empty list.
    bool remove(const CLString &column, const CLObjectList &values) const;
    // The rows whose i-th column is IN the i-th value list. A value list is an
    // SQL text (literals separated by commas, or a sub-query) and so must be
    // the program's own constant. False at once when the lists are empty or
    // differ in length.
    bool remove(const CLStringList &columns, const CLStringList &valueLists) const;
    bool removeAll() const;

private:
    const SqliteDatabase &m_database;
    CLString m_table;
    CLString m_subQuery;
};
