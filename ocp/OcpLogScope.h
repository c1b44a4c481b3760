#pragma once

#include <QString>

namespace ocp {

class OcpLogTag;

// For its lifetime the tag's lines on this thread carry the operation as their
// scope; the previous scope (or none) comes back at the end.
class OcpLogScope
{
public:
    OcpLogScope(const OcpLogTag &tag, const QString &operation);
    ~OcpLogScope();
    OcpLogScope(const OcpLogScope &) = delete;
    OcpLogScope &operator=(const OcpLogScope &) = delete;

private:
    const OcpLogTag &m_tag;
    QString m_operation;
    const QString *m_previous;
};

} // namespace ocp
