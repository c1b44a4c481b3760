#pragma once

#include "CLStatusCode.h"

#include <QString>

class QAbstractItemModel;
class QItemSelectionModel;
class QTextStream;

// Writes an item model as a CSV text file: a header line from the model's
// header data, then one line per record, every field quoted. Embedded quote
// characters are doubled (RFC 4180), so a value may hold the quote, the
// separator and line breaks; a data field that begins with "=", "+", "-", "@",
// a tab or a carriage return gets a leading apostrophe so that a spreadsheet
// shows it as text instead of running it as a formula, unless it is a plain
// phone number (digits, blanks, "-", "(", ")", one leading "+").
//
// Results: success, SC_INVALID_ARGUMENT for bad arguments or a model without
// columns, fnk::CSVWriterCategory::FAIL_OPEN_FILE when the file cannot be opened,
// FAIL_WRITE_FILE when it cannot be written whole (a full disk); the file is
// written beside its place and replaces it only when complete, so a failure
// leaves any earlier file as it was.
// Threads: any, one writer per thread; the model is read on the calling thread.
class CSVWriter
{
public:
    CSVWriter();

    CLStatusCode write(const QString &fileName, const QAbstractItemModel *model) const;
    // Only the records whose first cell is selected.
    CLStatusCode writeSelection(
        const QString &fileName, const QItemSelectionModel *selection, const QAbstractItemModel *model) const;

    int dataRole() const { return m_dataRole; }
    void setDataRole(int role) { m_dataRole = role; }
    int headerRole() const { return m_headerRole; }
    void setHeaderRole(int role) { m_headerRole = role; }
    // Qt::Horizontal: a record is a row; Qt::Vertical: a record is a column.
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    QString separator() const { return m_separator; }
    void setSeparator(const QString &separator) { m_separator = separator; }
    QString quote() const { return m_quote; }
    void setQuote(const QString &quote) { m_quote = quote; }
    bool writeHeader() const { return m_writeHeader; }
    void setWriteHeader(bool writeHeader) { m_writeHeader = writeHeader; }
    // Below 1: the model decides.
    int fieldCount() const { return m_fieldCount; }
    void setFieldCount(int count) { m_fieldCount = count; }

    // One field as written: quotes doubled, wrapped in quote; a data field
    // that a spreadsheet would read as a formula starts with an apostrophe.
    QString field(const QString &value, bool isData) const;

private:
    CLStatusCode writeFile(const QString &fileName, const QItemSelectionModel *selection,
        const QAbstractItemModel *model, bool needColumns) const;
    void writeRecords(QTextStream &stream, const QItemSelectionModel *selection, const QAbstractItemModel *model) const;

    int m_dataRole;
    int m_headerRole;
    int m_orientation;
    QString m_separator;
    QString m_quote;
    bool m_writeHeader;
    int m_fieldCount;
};
