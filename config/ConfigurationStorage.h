#pragma once

#include "CLHashMap.h"
#include "CLList.h"
#include "CLObject.h"
#include "CLObjectHashMap.h"
#include "CLString.h"
#include "CLStringList.h"

// What the configuration store needs of the settings and storage services:
// the settings rows of the three scopes and the rows of the login-history
// table. One implementation forwards to those services; tests use their own.
//
// Scopes: 0 the global Settings table, 1 OPERATOR_SETTINGS (rows per
// operator id), 2 the signed-in user's Settings table. Every value is text.
//
// Table rows are maps from lower-case column name to a value object: written
// values are CLString, CLInteger, CLInt64 or CLBuffer; read rows hold CLString
// for text, CLInteger or CLInt64 for integers and CLBuffer for blobs, and leave
// out NULL columns.
//
// Called with the configuration store's lock held for the settings writes, so
// an implementation must not call back into the store.
class ConfigurationStorage
{
public:
    typedef CLHashMap<CLString> Values;
    typedef CLObjectHashMap Row;

    // The table of stored login credentials.
    static constexpr int LoginHistoryTable = 3;

    virtual ~ConfigurationStorage() = default;

    // Every row of the scope's table as key to value; false when it cannot be read.
    virtual bool LoadValues(int scope, Values &out) = 0;
    // The rows of that operator (every row for an empty id).
    virtual bool LoadOperatorValues(int scope, Values &out, const CLString &operatorId) = 0;
    // Update or insert; results are not reported.
    virtual void SetValue(int scope, const CLString &key, const CLString &value) = 0;
    virtual void SetOperatorValue(int scope, const CLString &key, const CLString &operatorId, const CLString &value)
        = 0;
    virtual void RemoveValue(int scope, const CLString &key) = 0;
    virtual void RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId) = 0;

    // Table operations; each is false when the table is unknown or the database fails.
    virtual bool InsertOrReplace(int table, const Row &row) = 0;
    // Sets every column of row in the rows whose key columns equal row's values of them.
    virtual bool UpdateWhere(int table, const CLStringList &keyColumns, const Row &row) = 0;
    // Deletes the rows whose columns equal all the given values; true also when none matched.
    virtual bool DeleteWhere(int table, const Row &conditions) = 0;
    // The asked columns of the first matching row; out stays empty when none matches.
    virtual bool SelectRow(int table, const CLStringList &columns, Row &out, const Row &conditions) = 0;
    // The matching rows ordered by orderColumn ("ASC" or "DESC"), at most limit when limit > 0.
    virtual bool SelectOrdered(int table, const CLStringList &columns, CLList<Row> &out, const CLString &orderColumn,
        const CLString &direction, const Row &conditions, int limit)
        = 0;
};
