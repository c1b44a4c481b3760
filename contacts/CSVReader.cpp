#include "CSVReader.h"

#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLLineReader.h"
#include "CSVColumnMapping.h"
#include "LogTag.h"

#include <QFile>

namespace {

const LogTag kTag(CLString(u"CSVReader"));

const char16_t kSeparators[] = u",;\t";
const char16_t kQuotes[] = u"\"'";
constexpr int kMaxContinuationLines = 32;
constexpr int kMaxRecordLength = 65536;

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
    return CLString(QString::fromUtf8(raw));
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
    m_lineNumber = 0;
    m_utf8 = isUtf8File(m_path.toQString());
    m_file = new CLFile(m_path);
    if (!m_file->open(0) || m_file->size() <= 0) {
        close();
        return false;
    }
    m_stream = new CLFileInputStream(m_file);
    m_lines = new CLLineReader(m_stream);
    return true;
}

bool CSVReader::nextLine(CLString &line, int *number)
{
    if (!m_pending.isEmpty()) {
        const NumberedLine pending = m_pending.takeFirst();
        line = pending.first;
        *number = pending.second;
        return true;
    }
    if (!m_lines)
        return false;
    CLString raw;
    if (!m_lines->readLine(raw, CLString::EncodingLatin1))
        return false;
    *number = ++m_lineNumber;
    if (*number == 1 && m_utf8 && raw.length() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF)
        raw = raw.getSubstring(3, raw.length() - 3);
    line = m_utf8 ? decodeUtf8(raw) : raw;
    return true;
}

int CSVReader::split(CLString &line, CLList<CLString> &fields, char16_t separator, char16_t quote)
{
    fields.clear();
    const CLString original(line);
    QList<NumberedLine> continuation;
    QString current;
    bool inField = false;
    bool inQuote = false;
    int at = 0;
    for (;;) {
        for (; at < line.length(); ++at) {
            const char16_t unit = line[at];
            if (!inField) {
                current.clear();
                inField = true;
            }
            if (unit == separator && !inQuote) {
                appendField(fields, current);
                inField = false;
            } else if (unit == quote && inQuote && at + 1 < line.length() && line[at + 1] == quote) {
                // A doubled quote inside quotes is one quote character (RFC 4180).
                current.append(QChar(unit));
                ++at;
            } else if (unit == quote) {
                inQuote = !inQuote;
            } else {
                current.append(QChar(unit));
            }
        }
        if (!inQuote)
            break;
        NumberedLine next;
        const bool more = continuation.size() < kMaxContinuationLines && line.length() < kMaxRecordLength
            && nextLine(next.first, &next.second);
        if (!more) {
            // The quote never closes: give the lines back, so that only this record is lost.
            for (int i = continuation.size() - 1; i >= 0; --i)
                m_pending.prepend(continuation.at(i));
            line = original;
            fields.clear();
            return -1;
        }
        continuation.append(next);
        line.append(u'\n').append(next.first);
    }
    if (inField)
        appendField(fields, current);
    return fields.count();
}

bool CSVReader::readRecord(CLList<CLString> &fields, bool header)
{
    CLString line;
    int number = 0;
    while (nextLine(line, &number)) {
        bool found = false;
        bool unbalanced = false;
        const bool detected = m_separator != u' ' && m_quote != u' ';
        if (!line.isEmpty()) {
            if (detected) {
                const int count = split(line, fields, m_separator, m_quote);
                found = count > 1;
                unbalanced = count < 0;
            }
            for (const char16_t *separator = kSeparators; !found && *separator; ++separator) {
                for (const char16_t *quote = kQuotes; !found && *quote; ++quote) {
                    const int count = split(line, fields, *separator, *quote);
                    unbalanced = unbalanced || count < 0;
                    found = count > 1;
                    // A record whose quote never closes keeps the dialect of the
                    // records around it: the damage stays within that record.
                    if (found && !(detected && unbalanced)) {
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
        return split(line, fields, m_separator, m_quote) > 1;
    for (const char16_t *separator = kSeparators; *separator; ++separator) {
        for (const char16_t *quote = kQuotes; *quote; ++quote) {
            if (split(line, fields, *separator, *quote) > 1) {
                m_separator = *separator;
                m_quote = *quote;
                return true;
            }
        }
    }
    return false;
}

bool CSVReader::countRows()
{
    if (!m_valid)
        return false;
    m_rowCount = 0;
    CLList<CLString> fields;
    while (readRecord(fields, false))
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

bool CSVReader::readMappedRows(CLList<Row> &out, const CSVColumnMapping &mapping)
{
    if (!reopen())
        return false;
    if (!m_header.isEmpty()) {
        CLList<CLString> headerLine;
        readRecord(headerLine, false);
    }
    while (Row *row = readRow()) {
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
        if (!out.add(mapped))
            delete mapped;
    }
    return true;
}
