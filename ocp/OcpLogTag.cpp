/*
 * Pads tag names to a fixed width and keeps, per thread, a map from tag to the scope pointer in
 * force. The map only borrows its pointers: whoever sets a scope must keep the string alive until
 * it is exchanged away.
 */
#include "OcpLogTag.h"

#include <QHash>

namespace ocp {

namespace {

constexpr int kTagWidth = 12;

// The scopes of this thread, by tag.
QHash<const OcpLogTag *, const QString *> &threadScopes()
{
    thread_local QHash<const OcpLogTag *, const QString *> scopes;
    return scopes;
}

} // namespace

OcpLogTag::OcpLogTag(const char *name)
    : m_paddedName(QString::fromLatin1(name).leftJustified(kTagWidth, QLatin1Char(' ')))
{ }

const QString *OcpLogTag::scope() const
{
    return threadScopes().value(this, nullptr);
}

const QString *OcpLogTag::exchangeScope(const QString *scope) const
{
    QHash<const OcpLogTag *, const QString *> &scopes = threadScopes();
    const QString *previous = scopes.value(this, nullptr);
    // Null erases the entry instead of storing it, so the map holds just the tags that have a
    // scope.
    if (scope)
        scopes.insert(this, scope);
    else
        scopes.remove(this);
    return previous;
}

} // namespace ocp

namespace ocp {

const OcpLogTag &sessionLogTag()
{
    static const OcpLogTag tag("OcpSession");
    return tag;
}

} // namespace ocp
