/*
 * Turns the callbacks of a directory search into rows of a SQLite cache. Each entry runs through
 * onEntryStart, which clears the per-entry lists, onAttributeValue, which collects rows and
 * terminal numbers, and onEntryEnd, which adds the computed rows and writes them all with the two
 * statements prepared by the constructor. A false result from the start or end callback goes with
 * m_stopped, m_limitReached or m_writeStatus, which tell the caller why.
 */
#include "LdapCacheWriter.h"

#include "ContactAttributeManager.h"
#include "SearchFolding.h"

#include <sqlite3.h>

namespace {

// SQLite takes the length in bytes while QString counts 16-bit units, hence the doubling.
// SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the folded string may be
// passed.
bool bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    return sqlite3_bind_text16(statement, index, text.utf16(), text.size() * 2, SQLITE_TRANSIENT) == SQLITE_OK;
}

} // namespace

LdapCacheWriter::LdapCacheWriter(sqlite3 *database, const ContactAttributeManager &attributes,
    const QString &countryCode, int limit, const std::atomic<bool> *stopping)
    : m_database(database)
    , m_countryCode(countryCode)
    , m_limit(limit)
    , m_stopping(stopping)
{
    for (const ContactAttribute *row : attributes.attributes()) {
        Mapping mapping;
        mapping.key = row->name.toQString();
        // Without a pattern the QRegExp stays empty, which onAttributeValue takes as a plain
        // renaming that accepts every value.
        if (!row->pattern.isEmpty())
            mapping.pattern = QRegExp(row->pattern.toQString());
        mapping.replacement = row->replacement.toQString();
        // Several table rows may share an alias, so one directory value can be stored under
        // several keys.
        m_mapping[row->alias.toQString()].append(mapping);
    }
    sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO Contacts (assigned_uid, search_text) VALUES (?1, ?2)", -1,
        &m_insertContact, nullptr);
    sqlite3_prepare_v2(database, "INSERT INTO ContactAttributes (contact_id, key, value) VALUES (?1, ?2, ?3)", -1,
        &m_insertAttribute, nullptr);
}

LdapCacheWriter::~LdapCacheWriter()
{
    sqlite3_finalize(m_insertContact);
    sqlite3_finalize(m_insertAttribute);
}

bool LdapCacheWriter::onEntryStart(const QString &dn)
{
    if (m_stopping && m_stopping->load()) {
        m_stopped = true;
        return false;
    }
    // Checked before an entry is taken: with a limit of 2 the third entry sets m_limitReached,
    // while a directory of exactly 2 entries leaves it false.
    if (m_limit > 0 && m_count >= m_limit) {
        m_limitReached = true;
        return false;
    }
    m_pending.clear();
    m_terminalTypes.clear();
    m_shortNumbers.clear();
    m_publicNumbers.clear();
    return true;
}

void LdapCacheWriter::addRow(const QString &key, const QString &value)
{
    if (m_pending.size() < kMaxRowsPerEntry)
        m_pending.append({key, value.left(kMaxValueLength)});
}

void LdapCacheWriter::onAttributeValue(const QString &attribute, const QByteArray &bytes)
{
    const QString raw = QString::fromUtf8(bytes);
    const QString value = raw.trimmed();
    const auto mapping = m_mapping.constFind(attribute);
    if (mapping == m_mapping.constEnd()) {
        addRow(attribute, value);
    } else {
        for (const Mapping &entry : *mapping) {
            QString stored = value;
            if (!entry.pattern.isEmpty()) {
                // A value that does not match is skipped for this key, not stored unchanged.
                if (entry.pattern.indexIn(stored) < 0)
                    continue;
                stored.replace(entry.pattern, entry.replacement);
            }
            addRow(entry.key.isEmpty() ? attribute : entry.key, stored);
        }
    }
    if (raw.isEmpty() || m_shortNumbers.size() + m_publicNumbers.size() >= kMaxRowsPerEntry)
        return;
    if (attribute.compare(QLatin1String("typeofterminal"), Qt::CaseInsensitive) == 0) {
        const int underscore = raw.indexOf(QLatin1Char('_'));
        // "FX_33155667788" stores type "FX" under "33155667788", the key by which addTerminalRows
        // looks it up. A value with nothing before the underscore is ignored.
        if (underscore >= 1)
            m_terminalTypes.insert(raw.mid(underscore + 1), raw.left(underscore));
    } else if (attribute == QLatin1String("terminalpublicnumber")) {
        m_publicNumbers.append(raw);
    } else if (attribute == QLatin1String("terminalshortnumber")) {
        m_shortNumbers.append(raw);
    }
}

// Joins the numbers with their terminal types. Given type "FX" for "33155667788", the short number
// "1234_33155667788" becomes the row "cfTerminalShortNumberFX" with value "1234". A number of
// unknown type goes under an "otherCf" key instead.
void LdapCacheWriter::addTerminalRows()
{
    for (const QString &shortNumber : qAsConst(m_shortNumbers)) {
        const int underscore = shortNumber.indexOf(QLatin1Char('_'));
        if (underscore < 1)
            continue;
        const QString number = shortNumber.left(underscore);
        if (number == QLatin1String("0"))
            continue;
        const QString type = m_terminalTypes.value(shortNumber.mid(underscore + 1));
        const bool known = type == QLatin1String("FX") || type == QLatin1String("MB") || type == QLatin1String("PC");
        addRow(known ? QStringLiteral("cfTerminalShortNumber") + type
                     : QStringLiteral("otherCfTerminalShortNumber") + type,
            number);
    }
    for (const QString &publicNumber : qAsConst(m_publicNumbers)) {
        const QString type = m_terminalTypes.value(publicNumber);
        QString number = publicNumber;
        // With country code "33", "33155667788" is stored as "+33155667788". The length test keeps
        // a short number that happens to begin with the same digits as it is.
        if (number.size() >= 10 && !m_countryCode.isEmpty() && number.startsWith(m_countryCode))
            number.prepend(QLatin1Char('+'));
        const bool known = type == QLatin1String("FX") || type == QLatin1String("MB");
        addRow(known ? QStringLiteral("cfTerminalPublicNumber") + type
                     : QStringLiteral("otherCfTerminalPublicNumber") + type,
            number);
    }
}

bool LdapCacheWriter::onEntryEnd(const QString &dn)
{
    // Must come before the values are joined below, so that the computed numbers can be found by a
    // text search too.
    if (!m_terminalTypes.isEmpty())
        addTerminalRows();
    m_terminalTypes.clear();
    m_shortNumbers.clear();
    m_publicNumbers.clear();
    // The entry with every value folded, one per line, which a text search matches.
    QStringList values;
    values.reserve(m_pending.size());
    for (const Row &row : qAsConst(m_pending))
        values.append(row.value);
    sqlite3_reset(m_insertContact);
    if (!bindText(m_insertContact, 1, dn)
        || !bindText(m_insertContact, 2, SearchFolding::fold(values.join(QLatin1Char('\n'))))
        || sqlite3_step(m_insertContact) != SQLITE_DONE) {
        m_writeStatus = CLStatusCode(SC_UNKNOWN);
        return false;
    }
    // Read before the attribute inserts, since each of those changes the last row id of the
    // connection.
    const qint64 contactId = sqlite3_last_insert_rowid(m_database);
    for (const Row &row : qAsConst(m_pending)) {
        sqlite3_reset(m_insertAttribute);
        const bool bound = sqlite3_bind_int64(m_insertAttribute, 1, contactId) == SQLITE_OK
            && bindText(m_insertAttribute, 2, row.key) && bindText(m_insertAttribute, 3, row.value);
        if (!bound || sqlite3_step(m_insertAttribute) != SQLITE_DONE) {
            m_writeStatus = CLStatusCode(SC_UNKNOWN);
            return false;
        }
    }
    m_pending.clear();
    ++m_count;
    return true;
}
