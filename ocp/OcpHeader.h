#pragma once

#include <QString>

namespace ocp {

// The header of a received OCAPI document.
struct OcpHeader
{
    QString version;
    int invokeId = 0;
    QString sessionId;
};

} // namespace ocp
