#pragma once

#include <QString>
#include <QStringList>

// One search request: where to start, how deep, which entries (an RFC 4515
// filter), which of their attributes (none named = all) and how many entries
// at most (0 = no limit of the caller's own). A plain value.
class CLLdapQuery
{
public:
    enum Scope {
        ScopeBase = 0,
        ScopeOneLevel = 1,
        ScopeSubtree = 2,
    };

    CLLdapQuery() = default;
    CLLdapQuery(const QString &baseDn, int scope, const QString &filter, const QStringList &attributes = QStringList(),
        int sizeLimit = 0)
        : m_baseDn(baseDn)
        , m_scope(scope)
        , m_filter(filter)
        , m_attributes(attributes)
        , m_sizeLimit(sizeLimit)
    { }

    const QString &baseDn() const { return m_baseDn; }
    void setBaseDn(const QString &baseDn) { m_baseDn = baseDn; }
    int scope() const { return m_scope; }
    void setScope(int scope) { m_scope = scope; }
    const QString &filter() const { return m_filter; }
    void setFilter(const QString &filter) { m_filter = filter; }
    const QStringList &attributes() const { return m_attributes; }
    void setAttributes(const QStringList &attributes) { m_attributes = attributes; }
    int sizeLimit() const { return m_sizeLimit; }
    void setSizeLimit(int sizeLimit) { m_sizeLimit = sizeLimit; }
    // When the size limit ends the search: hand over the entries read before
    // it (the search still answers the size-limit status) instead of none.
    bool keepsPartialResult() const { return m_keepPartialResult; }
    void setKeepPartialResult(bool keep) { m_keepPartialResult = keep; }

private:
    QString m_baseDn;
    int m_scope = ScopeSubtree;
    QString m_filter;
    QStringList m_attributes;
    int m_sizeLimit = 0;
    bool m_keepPartialResult = false;
};
