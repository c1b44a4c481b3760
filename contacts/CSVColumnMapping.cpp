/*
 * Keeps the header's columns, the contact fields and, for each field, an ordered list of column
 * indexes. A field is known by its position in the order of the addField calls; a number out of
 * range is ignored when mapping and gives an empty result when reading. Column names serve only to
 * find an index and to list a field's columns.
 */
#include "CSVColumnMapping.h"

void CSVColumnMapping::addField(const CLString &name)
{
    m_fields.append(name);
    // Both lists grow together, because one field number indexes either of them.
    m_columnsOfField.append(QList<int>());
}

bool CSVColumnMapping::mapColumn(const CLString &columnName, int field, bool replace, int position)
{
    for (int column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).equals(columnName, true)) {
            mapColumnIndex(column, field, replace, position);
            return true;
        }
    }
    return false;
}

void CSVColumnMapping::mapColumnIndex(int column, int field, bool replace, int position)
{
    if (field < 0 || field >= m_columnsOfField.size())
        return;
    QList<int> &columns = m_columnsOfField[field];
    if (replace)
        columns.clear();
    if (columns.contains(column))
        return;
    // With columns 2 and 5 mapped, adding 7 at position 1 gives 2, 7, 5; at -1 or 9 it goes last.
    if (position < 0 || position > columns.size())
        columns.append(column);
    else
        columns.insert(position, column);
}

void CSVColumnMapping::clearField(int field, bool)
{
    if (field >= 0 && field < m_columnsOfField.size())
        m_columnsOfField[field].clear();
}

void CSVColumnMapping::clearAll(bool keepLists)
{
    for (int field = 0; field < m_columnsOfField.size(); ++field)
        clearField(field, keepLists);
}

bool CSVColumnMapping::isEmpty() const
{
    for (const QList<int> &columns : m_columnsOfField) {
        if (!columns.isEmpty())
            return false;
    }
    return true;
}

CLString CSVColumnMapping::fieldName(int field) const
{
    return field >= 0 && field < m_fields.size() ? m_fields.at(field) : CLString();
}

QList<int> CSVColumnMapping::fieldColumns(int field) const
{
    return field >= 0 && field < m_columnsOfField.size() ? m_columnsOfField.at(field) : QList<int>();
}

QList<CLString> CSVColumnMapping::columnNamesOfField(int field) const
{
    QList<CLString> names;
    for (int column : fieldColumns(field)) {
        // mapColumnIndex does not check the column and setColumns leaves the lists alone, so an
        // index may lie beyond the header; such an index is skipped.
        if (column >= 0 && column < m_columns.size())
            names.append(m_columns.at(column));
    }
    return names;
}

void CSVColumnMapping::copyTo(CSVColumnMapping &other) const
{
    other.m_columns.append(m_columns);
    other.m_fields.append(m_fields);
    other.m_columnsOfField.append(m_columnsOfField);
}
