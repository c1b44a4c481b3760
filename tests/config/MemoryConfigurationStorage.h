/*
 * Replaces the configuration database with maps and a vector, so a test can prepare rows, make
 * calls fail and look at what was written. Settings are kept as text by scope or by operator id.
 * Login-history rows pass through toVariants() on the way in and copyColumns() on the way out, and
 * matches() decides which rows a condition selects. The overridden methods take one recursive
 * lock, and those that return a result report false only when a switch or an unsupported table
 * says so, not when nothing is found.
 */
#pragma once

#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "ConfigurationStorage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <mutex>

// Settings and login-history rows in memory, with switches that make a read or
// a table fail and a log of the writes. Rows of the table are kept as column
// name to QVariant (text, 64-bit number or bytes); its key is operator_id and login.
class MemoryConfigurationStorage : public ConfigurationStorage
{
public:
    typedef QMap<QString, QVariant> TableRow;

    bool LoadValues(int scope, Values &out) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        // Indexing adds a missing scope as false, so loads succeed until a test sets the switch.
        // The output is left alone on failure.
        if (failLoad[scope])
            return false;
        fill(settings[scope], out);
        return true;
    }
    bool LoadOperatorValues(int scope, Values &out, const CLString &operatorId) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (failLoad[scope])
            return false;
        // An empty operator id loads the settings of every operator into the same output. The
        // scope only selects the failure switch here; operator settings are not kept apart by
        // scope.
        for (auto it = operatorSettings.begin(); it != operatorSettings.end(); ++it) {
            if (operatorId.isEmpty() || it.key() == operatorId.toQString())
                fill(it.value(), out);
        }
        return true;
    }
    void SetValue(int scope, const CLString &key, const CLString &value) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        // The log holds the scope and the key but not the value: key "lang" in scope 2 gives "set
        // 2 lang".
        writes.append(QStringLiteral("set %1 %2").arg(scope).arg(key.toQString()));
        settings[scope][key.toQString()] = value.toQString();
    }
    void SetOperatorValue(int scope, const CLString &key, const CLString &operatorId, const CLString &value) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        // The operator id comes before the key, as in "set 1 KS-UK lang". Both are filled in by
        // one call, so a percent sign in the id is not taken for a placeholder.
        writes.append(QStringLiteral("set %1 %2 %3").arg(scope).arg(operatorId.toQString(), key.toQString()));
        operatorSettings[operatorId.toQString()][key.toQString()] = value.toQString();
    }
    void RemoveValue(int scope, const CLString &key) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        // Logged even when the key is not there, so the log shows the calls that were made and not
        // just the changes.
        writes.append(QStringLiteral("remove %1 %2").arg(scope).arg(key.toQString()));
        settings[scope].remove(key.toQString());
    }
    void RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        writes.append(QStringLiteral("remove %1 %2 %3").arg(scope).arg(operatorId.toQString(), key.toQString()));
        operatorSettings[operatorId.toQString()].remove(key.toQString());
    }

    // Replaces the row with the same operator_id and login in its old position, or appends a new
    // one. The replacement is complete: columns that the new row lacks are gone afterwards.
    bool InsertOrReplace(int table, const Row &row) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (table != LoginHistoryTable || failTable)
            return false;
        TableRow values = toVariants(row);
        for (TableRow &existing : loginHistory) {
            if (existing["operator_id"] == values["operator_id"] && existing["login"] == values["login"]) {
                existing = values;
                return true;
            }
        }
        loginHistory.append(values);
        return true;
    }
    // Takes the values to look for from the row itself, under the names in keyColumns, and merges
    // the row into every match. Unlike InsertOrReplace it keeps columns the row does not mention.
    // No match is still a success and adds nothing, and an empty list of key columns updates all
    // rows.
    bool UpdateWhere(int table, const CLStringList &keyColumns, const Row &row) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (table != LoginHistoryTable || failTable)
            return false;
        TableRow values = toVariants(row);
        TableRow keys;
        for (CLString *column : keyColumns)
            keys[column->toQString()] = values[column->toQString()];
        for (TableRow &existing : loginHistory) {
            if (matches(existing, keys)) {
                for (auto it = values.begin(); it != values.end(); ++it)
                    existing[it.key()] = it.value();
            }
        }
        return true;
    }
    // Removes every row that meets all conditions. Empty conditions therefore clear the table, and
    // removing nothing also counts as success.
    bool DeleteWhere(int table, const Row &conditions) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (table != LoginHistoryTable || failTable)
            return false;
        TableRow wanted = toVariants(conditions);
        loginHistory.erase(std::remove_if(loginHistory.begin(), loginHistory.end(),
                               [&](const TableRow &row) { return matches(row, wanted); }),
            loginHistory.end());
        return true;
    }
    // Copies the first match in stored order. Without a match the result is still true and the
    // output unchanged, so the caller has to look at the output to tell the two apart.
    bool SelectRow(int table, const CLStringList &columns, Row &out, const Row &conditions) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (table != LoginHistoryTable || failTable)
            return false;
        TableRow wanted = toVariants(conditions);
        for (const TableRow &row : loginHistory) {
            if (matches(row, wanted)) {
                copyColumns(row, columns, out);
                break;
            }
        }
        return true;
    }
    bool SelectOrdered(int table, const CLStringList &columns, CLList<Row> &out, const CLString &orderColumn,
        const CLString &direction, const Row &conditions, int limit) override
    {
        std::lock_guard<std::recursive_mutex> locker(lock);
        if (table != LoginHistoryTable || failTable)
            return false;
        TableRow wanted = toVariants(conditions);
        QVector<TableRow> selected;
        for (const TableRow &row : loginHistory) {
            if (matches(row, wanted))
                selected.append(row);
        }
        const QString order = orderColumn.toQString();
        // Any direction other than DESC sorts upwards.
        const bool descending = direction.equals(u"DESC", true);
        // The order column is compared as a number, so a missing column or text that is no number
        // counts as 0. The sort is stable: rows with equal values stay in stored order.
        std::stable_sort(selected.begin(), selected.end(), [&](const TableRow &a, const TableRow &b) {
            return descending ? a[order].toLongLong() > b[order].toLongLong()
                              : a[order].toLongLong() < b[order].toLongLong();
        });
        // A limit of zero or less means no limit. Rows with 5, 9 and 7 in the order column, sorted
        // by DESC with limit 2, give 9 and 7. Results are added behind whatever the list already
        // holds.
        for (int i = 0; i < selected.size() && (limit <= 0 || i < limit); ++i) {
            Row *row = new Row(16, 0.75f);
            copyColumns(selected[i], columns, *row);
            out.add(row);
        }
        return true;
    }

    // The login-history rows of one operator, in stored order.
    QVector<TableRow> rowsOf(const QString &operatorId) const
    {
        QVector<TableRow> rows;
        for (const TableRow &row : loginHistory) {
            if (row["operator_id"].toString() == operatorId)
                rows.append(row);
        }
        return rows;
    }

    // Recursive, so a thread that already holds it can still call the methods above.
    mutable std::recursive_mutex lock;
    QMap<int, QMap<QString, QString>> settings; // scope 0 and 2
    QMap<QString, QMap<QString, QString>> operatorSettings; // scope 1, by operator id
    QMap<int, bool> failLoad;
    // Makes all calls on the login history fail, while loading and writing settings goes on as
    // usual.
    bool failTable = false;
    QStringList writes;
    QVector<TableRow> loginHistory;

private:
    // Adds a fresh CLString for each entry, so the loaded values do not change when the stored
    // ones do.
    static void fill(const QMap<QString, QString> &values, Values &out)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            out.put(CLString(it.key()), new CLString(it.value()));
    }
    // Both integer types become a 64-bit number, so a condition given as CLInteger 5 finds a row
    // stored with CLInt64 5. A null or an object of another type becomes an invalid QVariant,
    // which copyColumns() later leaves out.
    static TableRow toVariants(const Row &row)
    {
        TableRow values;
        for (CLString *column : row.keys()) {
            CLObject *value = row.get(*column);
            QVariant variant;
            if (auto *text = dynamic_cast<CLString *>(value))
                variant = text->toQString();
            else if (auto *number = dynamic_cast<CLInteger *>(value))
                variant = qint64(number->intValue());
            else if (auto *wide = dynamic_cast<CLInt64 *>(value))
                variant = qint64(wide->value());
            else if (auto *bytes = dynamic_cast<CLBuffer *>(value))
                variant = QByteArray(reinterpret_cast<const char *>(bytes->data()), int(bytes->length()));
            values[column->toQString()] = variant;
        }
        return values;
    }
    // True when every wanted column has the same value in the row; with nothing wanted, any row
    // matches. value() is used because it does not add missing columns to the row.
    static bool matches(const TableRow &row, const TableRow &wanted)
    {
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            if (row.value(it.key()) != it.value())
                return false;
        }
        return true;
    }
    // Copies only the listed columns and skips those without a value, so the caller sees them as
    // absent. Numbers come back as CLInt64 even if they were stored from a CLInteger: 3 goes in as
    // CLInteger and comes out as CLInt64 3.
    static void copyColumns(const TableRow &row, const CLStringList &columns, Row &out)
    {
        for (CLString *column : columns) {
            const QVariant value = row.value(column->toQString());
            if (!value.isValid())
                continue;
            if (value.type() == QVariant::String)
                out.put(*column, new CLString(value.toString()));
            else if (value.type() == QVariant::ByteArray)
                out.put(*column, new CLBuffer(value.toByteArray().constData(), value.toByteArray().size()));
            else
                out.put(*column, new CLInt64(value.toLongLong()));
        }
    }
};
