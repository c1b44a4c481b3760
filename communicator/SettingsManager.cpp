/*
 * Keeps settings as text rows in the storage manager's tables and holds no copy of its own, so
 * each read goes to the database. Bool and integer setters turn their value into text and pass it
 * to the text setters; the matching getters fetch the text and parse it. Single reads and
 * existence checks all end in readValue, whose three-way answer separates a missing row from one
 * with a NULL value. Storage and table id are looked up anew on every call and checked before use.
 */
#include "SettingsManager.h"

#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLStringList.h"
#include "Communicator.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "StorageManager.h"

#include <new>

namespace {

// The table id of a scope; -1 for another scope.
int tableOf(int scope)
{
    // The -1 must not reach the storage manager as a table id; callers test for a negative table
    // first.
    switch (scope) {
    case SettingsManager::SCOPE_GLOBAL:
        return StorageManager::TABLE_GLOBAL_SETTINGS;
    case SettingsManager::SCOPE_OPERATOR:
        return StorageManager::TABLE_OPERATOR_SETTINGS;
    case SettingsManager::SCOPE_USER:
        return StorageManager::TABLE_USER_SETTINGS;
    default:
        return -1;
    }
}

const CLString &keyColumn()
{
    static const CLString name(u"key");
    return name;
}

const CLString &valueColumn()
{
    static const CLString name(u"value");
    return name;
}

const CLString &operatorColumn()
{
    // The table is created with OPERATOR_ID in capitals; SQLite ignores letter case in column
    // names.
    static const CLString name(u"operator_id");
    return name;
}

void putText(CLObjectHashMap &row, const CLString &column, const CLString &text)
{
    // A successful put hands the object to the row; only a refused one is still ours to delete.
    CLString *value = new CLString(text);
    if (value && !row.put(column, value))
        delete value;
}

// The key (and operator id) of a row: its conditions, or the start of a row to write.
void putKey(CLObjectHashMap &row, const CLString &key, const CLString *operatorId)
{
    if (operatorId)
        putText(row, operatorColumn(), *operatorId);
    putText(row, keyColumn(), key);
}

// Takes pointers because an initializer_list cannot hold references. The names come from the
// static column functions, so they outlive the call and none is null.
CLStringList columns(std::initializer_list<const CLString *> names)
{
    CLStringList list;
    for (const CLString *name : names)
        list.append(*name);
    return list;
}

CLString boolText(bool value)
{
    CLString text;
    text.append(value);
    return text;
}

CLString intText(int value)
{
    CLString text;
    text.append(value);
    return text;
}

} // namespace

SettingsManager::SettingsManager(Communicator *communicator)
    : Service(kSettingsServiceId, CLString())
    , m_communicator(communicator)
{ }

SettingsManager::~SettingsManager() = default;

StorageManager *SettingsManager::Storage() const
{
    return m_communicator ? m_communicator->GetStorageManager() : nullptr;
}

void SettingsManager::SetValue(int scope, const CLString &key, const CLString &value)
{
    StorageManager *storage = Storage();
    const int table = tableOf(scope);
    if (!storage || table < 0)
        return;
    CLObjectHashMap row;
    putKey(row, key, nullptr);
    putText(row, valueColumn(), value);
    // A row whose value is NULL also counts as present and is updated. A lookup that fails counts
    // as absent and goes to the insert.
    if (HasValue(scope, key))
        storage->Update(table, keyColumn(), row);
    else
        storage->InsertOrReplace(table, row);
}

// Of the three tables only OPERATOR_SETTINGS has an operator_id column, so the operator calls need
// SCOPE_OPERATOR.
void SettingsManager::SetOperatorValue(
    int scope, const CLString &key, const CLString &operatorId, const CLString &value)
{
    StorageManager *storage = Storage();
    const int table = tableOf(scope);
    if (!storage || table < 0)
        return;
    CLObjectHashMap row;
    putKey(row, key, &operatorId);
    putText(row, valueColumn(), value);
    // Both columns must identify the row, as in the table's primary key: with the key alone,
    // setting "a" for operator "x" would also change "a" of operator "y".
    if (HasOperatorValue(scope, key, operatorId))
        storage->UpdateWhere(table, columns({&operatorColumn(), &keyColumn()}), row);
    else
        storage->InsertOrReplace(table, row);
}

void SettingsManager::SetBool(int scope, const CLString &key, bool value)
{
    SetValue(scope, key, boolText(value));
}

void SettingsManager::SetOperatorBool(int scope, const CLString &key, const CLString &operatorId, bool value)
{
    SetOperatorValue(scope, key, operatorId, boolText(value));
}

void SettingsManager::SetInt(int scope, const CLString &key, int value)
{
    SetValue(scope, key, intText(value));
}

void SettingsManager::SetOperatorInt(int scope, const CLString &key, const CLString &operatorId, int value)
{
    SetOperatorValue(scope, key, operatorId, intText(value));
}

namespace {

// The value of the row matching the conditions: 1 found with a text, 0 found
// without one (NULL), -1 no row or a failure.
int readValue(StorageManager *storage, int table, const CLString &key, const CLString *operatorId, CLString *value)
{
    // Checked here so that the getters can pass Storage() and tableOf() straight in.
    if (!storage || table < 0)
        return -1;
    CLObjectHashMap where;
    putKey(where, key, operatorId);
    CLObjectHashMap row;
    if (!storage->SelectRow(table, columns({&valueColumn()}), row, where))
        return -1;
    // The cast gives null for a missing column as well as for a value that is not text; both count
    // as found without a text.
    const auto *text = dynamic_cast<const CLString *>(row.get(valueColumn()));
    if (!text)
        return 0;
    // The text is copied out because row is destroyed on return. HasValue and HasOperatorValue
    // pass null, as they need only the answer.
    if (value)
        *value = *text;
    return 1;
}

} // namespace

bool SettingsManager::GetValue(int scope, const CLString &key, CLString &value)
{
    return readValue(Storage(), tableOf(scope), key, nullptr, &value) == 1;
}

bool SettingsManager::GetOperatorValue(int scope, const CLString &key, const CLString &operatorId, CLString &value)
{
    return readValue(Storage(), tableOf(scope), key, &operatorId, &value) == 1;
}

bool SettingsManager::GetBool(int scope, const CLString &key, bool *value)
{
    CLString text;
    if (!GetValue(scope, key, text))
        return false;
    // With a null pointer the call still tells whether the key has a text.
    if (value)
        *value = text.toBool();
    return true;
}

bool SettingsManager::GetOperatorBool(int scope, const CLString &key, const CLString &operatorId, bool *value)
{
    CLString text;
    if (!GetOperatorValue(scope, key, operatorId, text))
        return false;
    if (value)
        *value = text.toBool();
    return true;
}

bool SettingsManager::GetInt(int scope, const CLString &key, int *value)
{
    CLString text;
    if (!GetValue(scope, key, text))
        return false;
    // Any stored text answers true, so "abc" gives 0 just as a stored "0" does.
    if (value)
        *value = text.toInteger(10);
    return true;
}

bool SettingsManager::GetOperatorInt(int scope, const CLString &key, const CLString &operatorId, int *value)
{
    CLString text;
    if (!GetOperatorValue(scope, key, operatorId, text))
        return false;
    if (value)
        *value = text.toInteger(10);
    return true;
}

bool SettingsManager::HasValue(int scope, const CLString &key)
{
    // Accepts 0 as well as 1: for a row with a NULL value this is true while GetValue is false.
    return readValue(Storage(), tableOf(scope), key, nullptr, nullptr) >= 0;
}

bool SettingsManager::HasOperatorValue(int scope, const CLString &key, const CLString &operatorId)
{
    return readValue(Storage(), tableOf(scope), key, &operatorId, nullptr) >= 0;
}

bool SettingsManager::RemoveValue(int scope, const CLString &key)
{
    StorageManager *storage = Storage();
    const int table = tableOf(scope);
    // Matches on the key alone, so in SCOPE_OPERATOR it covers that key for every operator.
    return storage && table >= 0 && storage->DeleteWhereEqual(table, keyColumn(), key);
}

bool SettingsManager::RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId)
{
    StorageManager *storage = Storage();
    const int table = tableOf(scope);
    if (!storage || table < 0)
        return false;
    CLObjectHashMap where;
    putKey(where, key, &operatorId);
    return storage->DeleteWhere(table, where);
}

bool SettingsManager::LoadValues(int scope, CLHashMap<CLString> &values)
{
    // An empty operator id means no filter. In SCOPE_OPERATOR the rows of all operators then share
    // one map without their operator id, so "a" of "x" and "a" of "y" end up as one entry.
    return LoadOperatorValues(scope, values, CLString());
}

bool SettingsManager::LoadOperatorValues(int scope, CLHashMap<CLString> &values, const CLString &operatorId)
{
    StorageManager *storage = Storage();
    const int table = tableOf(scope);
    if (!storage || table < 0)
        return false;
    const CLStringList names = columns({&keyColumn(), &valueColumn()});
    // Rows are collected here first, so a failed select returns before values is touched.
    CLList<CLObjectHashMap> rows;
    bool selected = false;
    if (operatorId.isEmpty()) {
        selected = storage->Select(table, names, rows);
    } else {
        CLObjectHashMap where;
        putText(where, operatorColumn(), operatorId);
        selected = storage->SelectWhere(table, names, rows, where);
    }
    if (!selected)
        return false;
    for (CLObjectHashMap *row : rows) {
        const auto *key = dynamic_cast<const CLString *>(row->get(keyColumn()));
        // Tested before the value is taken out, which makes the static_cast below valid. A skipped
        // row leaves an entry already in values under its key as it was.
        if (!key || !dynamic_cast<const CLString *>(row->get(valueColumn())))
            continue;
        // The value moves from the row into the map.
        auto *value = static_cast<CLString *>(row->remove(valueColumn()));
        // The row has given the value up, so a refused put leaves it with no other owner.
        if (!values.put(*key, value))
            delete value;
    }
    return true;
}
