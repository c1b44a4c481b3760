/*
 * Lends the tag a pointer to its own string, so scopes on one thread must end in reverse order of
 * creation.
 */
#include "OcpLogScope.h"

#include "OcpLogTag.h"

namespace ocp {

OcpLogScope::OcpLogScope(const OcpLogTag &tag, const QString &operation)
    : m_tag(tag)
    , m_operation(operation)
    , m_previous(tag.exchangeScope(&m_operation))
{ }

OcpLogScope::~OcpLogScope()
{
    m_tag.exchangeScope(m_previous);
}

} // namespace ocp
