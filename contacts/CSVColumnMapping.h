#pragma once

#include "CLString.h"

#include <QList>

// Which CSV columns feed which contact field: the header's column names, the
// contact field names and, per field, the indexes of its columns in the order
// their values are joined. Not locked: the import wizard fills it before the
// import starts, the import thread reads it afterwards.
class CSVColumnMapping
{
public:
    CSVColumnMapping() = default;

    // Replaces the column names (the fields' column lists are left alone).
    void setColumns(const QList<CLString> &columns) { m_columns = columns; }
    const QList<CLString> &columns() const { return m_columns; }
    // Appends a field with no columns.
    void addField(const CLString &name);

    // The first column whose name equals columnName ignoring case is mapped to
    // the field; false when there is none.
    bool mapColumn(const CLString &columnName, int field, bool replace, int position);
    // With replace the field's columns are dropped first; a column already
    // mapped stays where it is; otherwise it goes in at position (-1: last).
    void mapColumnIndex(int column, int field, bool replace, int position);
    // Drops the field's columns.
    void clearField(int field, bool keepList);
    void clearAll(bool keepLists);
    // No field has a column.
    bool isEmpty() const;

    int fieldCount() const { return m_fields.size(); }
    CLString fieldName(int field) const;
    QList<int> fieldColumns(int field) const;
    QList<CLString> columnNamesOfField(int field) const;
    // Appends this mapping's columns, fields and their column lists to other.
    void copyTo(CSVColumnMapping &other) const;

private:
    QList<CLString> m_columns;
    QList<CLString> m_fields;
    QList<QList<int>> m_columnsOfField;
};
