#pragma once

#include "CLLdapResultHandler.h"
#include "CLStatusCode.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegExp>
#include <QStringList>

#include <atomic>

class ContactAttributeManager;
struct sqlite3;
struct sqlite3_stmt;

// Streams the entries of a directory search into a cache database: one
// "Contacts" row per entry (keyed by its distinguished name, with its values
// folded for a text search, written when the entry ends) and one
// "ContactAttributes" row per stored value, named and rewritten by the
// repository's attribute table. The terminal attributes of an entry become
// the computed short and public number keys when the entry ends.
//
// Directory values are outside input: each is cut to kMaxValueLength units and
// an entry keeps at most kMaxRowsPerEntry rows.
//
// One search on one thread; the caller owns the transaction.
class LdapCacheWriter : public CLLdapResultHandler
{
public:
    static constexpr int kMaxValueLength = 1024;
    static constexpr int kMaxRowsPerEntry = 256;

    // limit: the most entries taken (0: no limit); stopping ends the search early.
    LdapCacheWriter(sqlite3 *database, const ContactAttributeManager &attributes, const QString &countryCode, int limit,
        const std::atomic<bool> *stopping);
    ~LdapCacheWriter() override;

    // False when the insert statements cannot be prepared.
    bool isReady() const { return m_insertContact && m_insertAttribute; }

    void onSearchCompleted(const CLStatusCode &) override { }
    bool onEntryStart(const QString &dn) override;
    void onAttributeValue(const QString &attribute, const QByteArray &value) override;
    bool onEntryEnd(const QString &dn) override;

    int count() const { return m_count; }
    bool limitReached() const { return m_limitReached; }
    bool stopped() const { return m_stopped; }
    // The first write that failed, success when none did.
    const CLStatusCode &writeStatus() const { return m_writeStatus; }

private:
    struct Mapping
    {
        QString key;
        QRegExp pattern;
        QString replacement;
    };
    struct Row
    {
        QString key;
        QString value;
    };

    void addRow(const QString &key, const QString &value);
    void addTerminalRows();

    sqlite3 *m_database;
    sqlite3_stmt *m_insertContact = nullptr;
    sqlite3_stmt *m_insertAttribute = nullptr;
    QMap<QString, QList<Mapping>> m_mapping;
    QString m_countryCode;
    int m_limit;
    const std::atomic<bool> *m_stopping;

    QHash<QString, QString> m_terminalTypes;
    QStringList m_shortNumbers;
    QStringList m_publicNumbers;
    QList<Row> m_pending;
    int m_count = 0;
    bool m_limitReached = false;
    bool m_stopped = false;
    CLStatusCode m_writeStatus;
};
