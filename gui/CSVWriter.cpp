/*
 * Turns an item model into lines of quoted fields and saves them as one text file. Both public
 * calls end in writeFile, which checks the arguments, opens a QSaveFile, has writeRecords walk the
 * model and commits. Header and cell texts pass through field, which does the quoting. The
 * settings are members read while writing, so they must be set before the call.
 */
#include "CSVWriter.h"

#include "CSVWriterCategory.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

CSVWriter::CSVWriter()
    : m_dataRole(Qt::DisplayRole)
    , m_headerRole(Qt::DisplayRole)
    , m_orientation(Qt::Horizontal)
    , m_separator(QStringLiteral(";"))
    , m_quote(QStringLiteral("\""))
    , m_writeHeader(true)
    , m_fieldCount(-1)
{ }

CLStatusCode CSVWriter::write(const QString &fileName, const QAbstractItemModel *model) const
{
    return writeFile(fileName, nullptr, model, true);
}

CLStatusCode CSVWriter::writeSelection(
    const QString &fileName, const QItemSelectionModel *selection, const QAbstractItemModel *model) const
{
    // Refused here because writeFile reads a null selection as "write every record", which is more
    // than the caller asked for.
    if (!selection)
        return SC_INVALID_ARGUMENT;
    return writeFile(fileName, selection, model, false);
}

CLStatusCode CSVWriter::writeFile(const QString &fileName, const QItemSelectionModel *selection,
    const QAbstractItemModel *model, bool needColumns) const
{
    if (fileName.isEmpty() || !model)
        return SC_INVALID_ARGUMENT;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fnk::makeCSVWriterStatus(fnk::CSVWriterCategory::FAIL_OPEN_FILE);
    QTextStream stream(&file);
    // Exports are read back by spreadsheets and the contact import: UTF-8 with a BOM
    // is the form both recognise.
    stream.setCodec("UTF-8");
    stream.setGenerateByteOrderMark(true);
    if (needColumns && model->columnCount(QModelIndex()) <= 0) {
        file.cancelWriting();
        return SC_INVALID_ARGUMENT;
    }
    writeRecords(stream, selection, model);
    // The stream buffers, so its text must reach the file before the status is read and the file
    // is committed.
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        file.cancelWriting();
    // commit also returns false after cancelWriting, so a failed stream ends in the same status.
    if (!file.commit())
        return fnk::makeCSVWriterStatus(fnk::CSVWriterCategory::FAIL_WRITE_FILE);
    return CLStatusCode();
}

namespace {

// Digits, blanks, "-", "(" and ")" with at most a leading "+": a spreadsheet
// may compute such a cell but cannot call anything from it, so a phone number
// is written as it is.
bool isPlainPhoneNumber(const QString &text)
{
    bool digit = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit >= QLatin1Char('0') && unit <= QLatin1Char('9'))
            digit = true;
        else if (unit != QLatin1Char(' ') && unit != QLatin1Char('-') && unit != QLatin1Char('(')
            && unit != QLatin1Char(')') && !(unit == QLatin1Char('+') && i == 0))
            return false;
    }
    // A digit is required: "+49 (30) 12" passes, while "-" or "+" alone does not and gets the
    // apostrophe in field.
    return digit;
}

} // namespace

QString CSVWriter::field(const QString &value, bool isData) const
{
    QString text = value;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // "=1+2" becomes "'=1+2", while "-5" stays as it is, since it passes as a plain number. Header
    // texts skip this step.
    if (isData && !text.isEmpty() && formulaStarts.contains(text.at(0)) && !isPlainPhoneNumber(text))
        text.prepend(QLatin1Char('\''));
    // An empty search string would match at every position, so doubling is done only when there is
    // a quote.
    if (!m_quote.isEmpty())
        text.replace(m_quote, m_quote + m_quote);
    return m_quote + text + m_quote;
}

void CSVWriter::writeRecords(
    QTextStream &stream, const QItemSelectionModel *selection, const QAbstractItemModel *model) const
{
    const Qt::Orientation orientation = static_cast<Qt::Orientation>(m_orientation);
    const bool byRows = orientation == Qt::Horizontal;
    int count = m_fieldCount;
    if (count < 1)
        count = byRows ? model->columnCount(QModelIndex()) : model->rowCount(QModelIndex());
    if (m_writeHeader && count > 0) {
        QStringList header;
        // simplified folds line breaks and runs of blanks into single spaces, so a wrapped column
        // title stays on one line.
        for (int section = 0; section < count; ++section)
            header << field(model->headerData(section, orientation, m_headerRole).toString().simplified(), false);
        stream << header.join(m_separator) << '\n';
    }
    QModelIndex start = model->index(0, 0);
    // start moves along the first cells of the records, cell along one record. sibling gives an
    // invalid index past the edge, which ends either loop, so an empty model writes no records.
    while (start.isValid()) {
        if (!selection || selection->isSelected(start)) {
            QStringList fields;
            QModelIndex cell = start;
            while (cell.isValid()) {
                fields << field(cell.data(m_dataRole).toString(), true);
                cell = byRows ? cell.sibling(cell.row(), cell.column() + 1)
                              : cell.sibling(cell.row() + 1, cell.column());
            }
            stream << fields.join(m_separator) << '\n';
        }
        start = byRows ? start.sibling(start.row() + 1, 0) : start.sibling(0, start.column() + 1);
    }
}
