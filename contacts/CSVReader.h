#pragma once

#include "CLHashMap.h"
#include "CLLineReader.h"
#include "CLList.h"
#include "CLString.h"

#include <QList>

class CLFile;
class CLFileInputStream;
class CSVColumnMapping;

// Reads the contact files users import, in the dialects spreadsheet programs
// write: the field separator (",", ";" or tab) and the quote character ('"'
// or "'") are detected on the header line, with the next few lines to choose
// between pairs that split it, and kept for the whole file (a line they split
// into one field only is skipped); quoted fields may hold separators and line
// breaks, and a doubled quote inside quotes stands for one quote character.
// Rows come out as maps from header column name to value.
//
// Files with a UTF-16 byte-order mark are read as UTF-16 in its byte order;
// files with a UTF-8 byte-order mark, or whose bytes are all valid UTF-8, as
// UTF-8; any other file as ISO 8859-1. A quote that is never closed spoils
// only its own record: the reader gives up on it after 1 MiB characters (after
// 32 further lines or 65536 characters while trying another dialect) or at the
// end of the file, reports its line, reads that line alone with another
// dialect when one splits it (or skips it) and goes on with the next line in
// the dialect found before. A line of more than 4 MiB bytes is skipped and
// reported.
//
// Not locked: one thread at a time.
class CSVReader
{
public:
    typedef CLHashMap<CLString> Row;

    CSVReader();
    ~CSVReader();
    CSVReader(const CSVReader &) = delete;
    CSVReader &operator=(const CSVReader &) = delete;

    // Opens the file and reads its header; false (and not valid) for a
    // missing, unreadable or empty file or a header that does not split.
    bool open(const CLString &path);
    // Back to the start of the file with the dialect undetected; false for an
    // unopenable or empty file.
    bool reopen();
    // The next record; in header mode only the next line counts.
    bool readRecord(CLList<CLString> &fields, bool header);
    // Splits a given text with the detected pair, or detects one on it.
    bool splitLine(CLString &line, CLList<CLString> &fields);
    // Counts the data rows from here to the end, or stops once there are more
    // than atMost (when not negative): a file too long to take is refused
    // without reading it all. True when there are any rows.
    bool countRows(int atMost = -1);
    int rowCount() const { return m_rowCount; }
    // The next data row, owned by the caller; null at the end.
    Row *readRow();
    // The whole file again, one map per data row from the mapping's field
    // names to the blank-joined non-empty values of their columns.
    bool readMappedRows(CLList<Row> &out, const CSVColumnMapping &mapping);
    // The same one row at a time: rewindToRows goes back to the first data
    // row (false when the file cannot be read again), readMappedRow gives the
    // next mapped row, owned by the caller, or null at the end.
    bool rewindToRows();
    Row *readMappedRow(const CSVColumnMapping &mapping);

    bool isValid() const { return m_valid; }
    const CLList<CLString> &header() const { return m_header; }
    const CLString &headerLine() const { return m_headerLine; }
    // The detected separator and quote; blank while not detected.
    char16_t separator() const { return m_separator; }
    char16_t quote() const { return m_quote; }
    bool isUtf8() const { return m_utf8; }
    // The lines (counted from 1) whose quote was never closed, since the last
    // open or reopen.
    const QList<int> &unbalancedLines() const { return m_unbalancedLines; }
    // The lines (counted from 1) skipped for their length, since the last open or reopen.
    const QList<int> &overlongLines() const { return m_overlongLines; }

private:
    struct NumberedLine
    {
        CLString text;
        int number = 0;
    };

    void close();
    bool nextLine(NumberedLine &line);
    // The number of fields; -1, with the line and the input as they were, when
    // a quote is still open where the record must end. A trial (another
    // dialect than the detected one) gives up on an open quote sooner; oneLine
    // reads no further line at all.
    int split(
        CLString &line, CLList<CLString> &fields, char16_t separator, char16_t quote, bool trial, bool oneLine = false);
    // Picks the dialect for the file on its header line: of the separators
    // that split it, each with the first quote that does, the one that also
    // splits the next lines best. False when none splits it within the line.
    bool detectDialect(const CLString &header);

    CLList<CLString> m_header;
    CLString m_headerLine;
    bool m_valid = false;
    CLString m_path;
    CLFile *m_file = nullptr;
    CLFileInputStream *m_stream = nullptr;
    CLLineReader *m_lines = nullptr;
    char16_t m_separator = u' ';
    char16_t m_quote = u' ';
    int m_rowCount = 0;
    bool m_utf8 = false;
    CLLineReader::Units m_utf16 = CLLineReader::Bytes;
    int m_lineNumber = 0; // lines taken from the file
    QList<NumberedLine> m_pending; // lines given back by a record that did not close
    QList<int> m_unbalancedLines;
    QList<int> m_overlongLines;
};
