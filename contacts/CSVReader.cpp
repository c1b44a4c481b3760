#include "CSVReader.h"

#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLLineReader.h"
#include "CSVColumnMapping.h"
#include "LogTag.h"

#include <QFile>

#include <algorithm>

namespace {

const LogTag kTag(CLString(u"CSVReader"));

const char16_t kSeparators[] = u",;\t";
const char16_t kQuotes[] = u"\"'";
// A quoted field of the detected dialect may be as long as the writer makes a
// long note; one that does not close within this many characters is given up.
constexpr int kMaxRecordLength = 1 << 20;
// Trying another dialect on a record gives up much sooner, so that stray
// quotes cannot make each line scan far ahead.
constexpr int kMaxTrialContinuationLines = 32;
constexpr int kMaxTrialRecordLength = 65536;
// The lines after the header that choose between dialects that split it.
constexpr int kDetectionLines = 8;
// A line without a line feed for this many bytes is skipped and reported.
constexpr uint32_t kMaxLineBytes = 4u << 20;

// Checks UTF-8 as it comes in chunks: no overlong forms, surrogates or code
// points above U+10FFFF.
class Utf8Validator
{
public:
    bool feed(const unsigned char *bytes, qint64 count)
    {
        for (qint64 i = 0; i < count && m_valid; ++i)
            take(bytes[i]);
        return m_valid;
    }
    bool complete() const { return m_valid && m_remaining == 0; }

private:
    void take(unsigned char byte)
    {
        if (m_remaining > 0) {
            if (byte < m_low || byte > m_high) {
                m_valid = false;
                return;
            }
            m_low = 0x80;
            m_high = 0xBF;
            --m_remaining;
            return;
        }
        m_low = 0x80;
        m_high = 0xBF;
        if (byte < 0x80)
            return;
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_remaining = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_remaining = 2;
            if (byte == 0xE0)
                m_low = 0xA0;
            else if (byte == 0xED)
                m_high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_remaining = 3;
            if (byte == 0xF0)
                m_low = 0x90;
            else if (byte == 0xF4)
                m_high = 0x8F;
        } else {
            m_valid = false;
        }
    }

    bool m_valid = true;
    int m_remaining = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The byte order of a file that starts with a UTF-16 byte-order mark.
CLLineReader::Units utf16Units(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CLLineReader::Bytes;
    const QByteArray start = file.read(2);
    if (start == QByteArray("\xFF\xFE", 2))
        return CLLineReader::Utf16LittleEndian;
    if (start == QByteArray("\xFE\xFF", 2))
        return CLLineReader::Utf16BigEndian;
    return CLLineReader::Bytes;
}

// Whether the file is UTF-8: it starts with the byte-order mark or all its bytes are valid UTF-8.
bool isUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Utf8Validator validator;
    bool first = true;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.constData());
        if (first && chunk.size() >= 3 && memcmp(bytes, kByteOrderMark, 3) == 0)
            return true;
        first = false;
        if (!validator.feed(bytes, chunk.size()))
            return false;
    }
    return validator.complete();
}

// A line read one unit per byte, decoded as UTF-8.
CLString decodeUtf8(const CLString &bytes)
{
    QByteArray raw(bytes.length(), Qt::Uninitialized);
    const char16_t *units = bytes.toUnicode();
    for (int i = 0; i < bytes.length(); ++i)
        raw[i] = static_cast<char>(units[i] & 0xFF);
    // With its size: a NUL inside is content, not the end.
    return CLString(QString::fromUtf8(raw.constData(), raw.size()));
}

// A line read one unit per byte, decoded as Windows-1252: files that are not UTF-8 come
// from spreadsheets that write it, and its letters in 0x80-0x9F (Š, Œ, €, ’ ...) are
// control characters in ISO 8859-1. The five bytes it leaves undefined stay as they are.
CLString decodeWindows1252(const CLString &bytes)
{
    static const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.length(), Qt::Uninitialized);
    const char16_t *units = bytes.toUnicode();
    for (int i = 0; i < bytes.length(); ++i) {
        const char16_t unit = units[i];
        text[i] = QChar(unit >= 0x80 && unit <= 0x9F ? kHigh[unit - 0x80] : unit);
    }
    return CLString(text);
}

bool appendField(CLList<CLString> &fields, const QString &text)
{
    auto *field = new CLString(text);
    if (!fields.add(field)) {
        delete field;
        return false;
    }
    return true;
}

} // namespace

CSVReader::CSVReader() = default;

CSVReader::~CSVReader()
{
    close();
}

void CSVReader::close()
{
    delete m_lines;
    m_lines = nullptr;
    delete m_stream;
    m_stream = nullptr;
    if (m_file)
        m_file->close();
    delete m_file;
    m_file = nullptr;
}

bool CSVReader::open(const CLString &path)
{
    m_rowCount = 0;
    m_header.clear();
    m_headerLine.clear();
    m_path = path;
    m_valid = reopen() && readRecord(m_header, true);
    return m_valid;
}

bool CSVReader::reopen()
{
    m_separator = u' ';
    m_quote = u' ';
    close();
    m_pending.clear();
    m_unbalancedLines.clear();
    m_overlongLines.clear();
    m_lineNumber = 0;
    m_utf16 = utf16Units(m_path.toQString());
    m_utf8 = m_utf16 == CLLineReader::Bytes && isUtf8File(m_path.toQString());
    m_file = new CLFile(m_path);
    if (!m_file->open(0) || m_file->size() <= 0) {
        close();
        return false;
    }
    m_stream = new CLFileInputStream(m_file);
    m_lines = new CLLineReader(m_stream);
    m_lines->setUnits(m_utf16);
    m_lines->setMaxLineLength(kMaxLineBytes);
    return true;
}

bool CSVReader::nextLine(NumberedLine &line)
{
    if (!m_pending.isEmpty()) {
        line = m_pending.takeFirst();
        return true;
    }
    if (!m_lines)
        return false;
    CLString raw;
    if (!m_lines->readLine(raw, CLString::EncodingLatin1))
        return false;
    line.number = ++m_lineNumber;
    if (m_lines->lineTooLong()) {
        m_overlongLines.append(line.number);
        kTag.warning(CLString(u"CSVReader::nextLine"),
            CLString::format(u"Line %d is longer than %d bytes: skipped", line.number, int(kMaxLineBytes)));
    }
    if (line.number == 1 && m_utf16 != CLLineReader::Bytes && raw.startsWith(char16_t(0xFEFF)))
        raw.substring(1, raw.length() - 1);
    if (line.number == 1 && m_utf8 && raw.length() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF)
        raw = raw.getSubstring(3, raw.length() - 3);
    if (m_utf8)
        line.text = decodeUtf8(raw);
    else if (m_utf16 == CLLineReader::Bytes)
        line.text = decodeWindows1252(raw);
    else
        line.text = raw;
    return true;
}

int CSVReader::split(
    CLString &line, CLList<CLString> &fields, char16_t separator, char16_t quote, bool trial, bool oneLine)
{
    fields.clear();
    const CLString original(line);
    const int maxLength = trial ? kMaxTrialRecordLength : kMaxRecordLength;
    const int maxLines = oneLine ? 0 : trial ? kMaxTrialContinuationLines : INT32_MAX;
    QList<NumberedLine> continuation;
    QString current;
    bool inField = false;
    bool inQuote = false;
    // Only blanks so far in this field: a quote here opens quoting. Elsewhere it is
    // text (24" screen), or it would swallow the records after it.
    bool atFieldStart = false;
    int at = 0;
    for (;;) {
        for (; at < line.length(); ++at) {
            const char16_t unit = line[at];
            if (!inField) {
                current.clear();
                inField = true;
                atFieldStart = true;
            }
            if (unit == separator && !inQuote) {
                appendField(fields, current);
                inField = false;
            } else if (unit == quote && inQuote && at + 1 < line.length() && line[at + 1] == quote) {
                // A doubled quote inside quotes is one quote character (RFC 4180).
                current.append(QChar(unit));
                ++at;
            } else if (unit == quote && (inQuote || atFieldStart)) {
                inQuote = !inQuote;
                atFieldStart = false;
            } else {
                current.append(QChar(unit));
                atFieldStart = atFieldStart && (unit == u' ' || unit == u'\t');
            }
        }
        if (!inQuote)
            break;
        NumberedLine next;
        const bool more = continuation.size() < maxLines && line.length() < maxLength && nextLine(next);
        if (!more) {
            // The quote never closes: give the lines back, so that only this record is lost.
            for (int i = continuation.size() - 1; i >= 0; --i)
                m_pending.prepend(continuation.at(i));
            line = original;
            fields.clear();
            return -1;
        }
        continuation.append(next);
        const int needed = line.length() + next.text.length() + 2;
        if (needed * 2 + 2 > line.capacity())
            line.reserve(std::max(needed, line.length() * 2));
        line.append(u'\n').append(next.text);
    }
    if (inField)
        appendField(fields, current);
    return fields.count();
}

bool CSVReader::detectDialect(const CLString &header)
{
    struct Candidate
    {
        char16_t separator;
        char16_t quote;
        int fields;
        int score;
    };
    QList<Candidate> candidates;
    CLList<CLString> fields;
    for (const char16_t *separator = kSeparators; *separator; ++separator) {
        for (const char16_t *quote = kQuotes; *quote; ++quote) {
            CLString line(header);
            const int count = split(line, fields, *separator, *quote, true, true);
            if (count > 1) {
                candidates.append({*separator, *quote, count, 0});
                break;
            }
        }
    }
    if (candidates.isEmpty())
        return false;
    if (candidates.size() > 1) {
        // A header such as '"Name, full";Phone' splits with "," as well as with
        // ";": the lines after it tell. They are only looked at, and given back.
        QList<NumberedLine> sample;
        NumberedLine next;
        while (sample.size() < kDetectionLines && nextLine(next))
            sample.append(next);
        for (int i = sample.size() - 1; i >= 0; --i)
            m_pending.prepend(sample.at(i));
        for (Candidate &candidate : candidates) {
            for (const NumberedLine &each : qAsConst(sample)) {
                CLString line(each.text);
                const int count = split(line, fields, candidate.separator, candidate.quote, true, true);
                candidate.score += count == candidate.fields ? 2 : count > 1 ? 1 : 0;
            }
        }
    }
    const Candidate *best = &candidates.first();
    for (const Candidate &candidate : qAsConst(candidates)) {
        if (candidate.score > best->score)
            best = &candidate;
    }
    m_separator = best->separator;
    m_quote = best->quote;
    return true;
}

bool CSVReader::readRecord(CLList<CLString> &fields, bool header)
{
    NumberedLine next;
    while (nextLine(next)) {
        CLString &line = next.text;
        const int number = next.number;
        bool found = false;
        bool unbalanced = false;
        bool detected = m_separator != u' ' && m_quote != u' ';
        if (!line.isEmpty()) {
            if (!detected)
                detected = detectDialect(line);
            if (detected) {
                const int count = split(line, fields, m_separator, m_quote, false);
                found = count > 1;
                unbalanced = count < 0;
            }
            // A file has one dialect, found on its first line that splits: a
            // later line that does not split in it ("Smith, John" alone in a
            // ";" file) is not a sign of another. Only a record whose quote
            // never closes is read alone in another dialect, which the records
            // after it do not take up: the damage stays within that record.
            for (const char16_t *separator = kSeparators; !found && (!detected || unbalanced) && *separator;
                 ++separator) {
                for (const char16_t *quote = kQuotes; !found && *quote; ++quote) {
                    const int count = split(line, fields, *separator, *quote, true);
                    unbalanced = unbalanced || count < 0;
                    found = count > 1;
                    if (found && !detected) {
                        m_separator = *separator;
                        m_quote = *quote;
                    }
                }
            }
        }
        if (unbalanced) {
            m_unbalancedLines.append(number);
            kTag.warning(
                CLString(u"CSVReader::readRecord"), CLString::format(u"Line %d: a quote is not closed", number));
        }
        if (found) {
            if (header)
                m_headerLine = line;
            return true;
        }
        fields.clear();
        if (header)
            return false;
    }
    return false;
}

bool CSVReader::splitLine(CLString &line, CLList<CLString> &fields)
{
    if (line.isEmpty())
        return false;
    if (m_separator != u' ' && m_quote != u' ')
        return split(line, fields, m_separator, m_quote, false) > 1;
    for (const char16_t *separator = kSeparators; *separator; ++separator) {
        for (const char16_t *quote = kQuotes; *quote; ++quote) {
            if (split(line, fields, *separator, *quote, true) > 1) {
                m_separator = *separator;
                m_quote = *quote;
                return true;
            }
        }
    }
    return false;
}

bool CSVReader::countRows(int atMost)
{
    if (!m_valid)
        return false;
    m_rowCount = 0;
    CLList<CLString> fields;
    while ((atMost < 0 || m_rowCount <= atMost) && readRecord(fields, false))
        ++m_rowCount;
    return m_rowCount > 0;
}

CSVReader::Row *CSVReader::readRow()
{
    if (!m_valid || !m_file || m_header.isEmpty())
        return nullptr;
    CLList<CLString> values;
    if (!readRecord(values, false))
        return nullptr;
    auto *row = new Row(16, 0.75f);
    auto column = m_header.begin();
    for (const CLString *value : values) {
        if (column == m_header.end())
            break;
        if (value && !value->isEmpty() && *column)
            row->put(**column, new CLString(*value));
        ++column;
    }
    return row;
}

bool CSVReader::rewindToRows()
{
    // The dialect found at open holds for the whole file.
    const char16_t separator = m_separator;
    const char16_t quote = m_quote;
    if (!reopen())
        return false;
    m_separator = separator;
    m_quote = quote;
    if (!m_header.isEmpty()) {
        CLList<CLString> headerLine;
        readRecord(headerLine, false);
    }
    return true;
}

CSVReader::Row *CSVReader::readMappedRow(const CSVColumnMapping &mapping)
{
    Row *row = readRow();
    if (!row)
        return nullptr;
    auto *mapped = new Row(16, 0.75f);
    for (int field = 0; field < mapping.fieldCount(); ++field) {
        QStringList parts;
        for (const CLString &column : mapping.columnNamesOfField(field)) {
            const CLString *value = row->get(column);
            if (value && !value->isEmpty())
                parts.append(value->toQString());
        }
        const QString joined = parts.join(QLatin1Char(' '));
        if (!joined.isEmpty())
            mapped->put(mapping.fieldName(field), new CLString(joined));
    }
    delete row;
    return mapped;
}

bool CSVReader::readMappedRows(CLList<Row> &out, const CSVColumnMapping &mapping)
{
    if (!rewindToRows())
        return false;
    while (Row *mapped = readMappedRow(mapping)) {
        if (!out.add(mapped))
            delete mapped;
    }
    return true;
}
