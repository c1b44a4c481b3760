#pragma once

#include "CLLdapResultHandler.h"

#include <QString>

// Keeps the greatest value of the update attribute over a search: numbers
// compare as numbers and directory timestamps as instants, so that "10"
// follows "9" and a time with an offset is placed where it belongs; other
// values compare as text. It also counts the values equal to the greatest:
// a directory's timestamps often have whole seconds, and an entry written in
// the same second as the greatest one changes only that count.
//
// One search on one thread.
class LdapSyncValueParser : public CLLdapResultHandler
{
public:
    explicit LdapSyncValueParser(QString *syncValue)
        : m_syncValue(syncValue)
    { }

    void onSearchCompleted(const CLStatusCode &) override { }
    bool onEntryStart(const QString &) override { return true; }
    void onAttributeValue(const QString &attribute, const QByteArray &value) override;
    bool onEntryEnd(const QString &) override { return true; }

    // Negative, 0 or positive as a orders before, with or after b.
    static int compare(const QString &a, const QString &b);

    // How many values received equal the greatest (since it was last emptied).
    int greatestCount() const { return m_greatestCount; }

private:
    QString *m_syncValue;
    int m_greatestCount = 0;
};
