#pragma once

#include "OcpHeader.h"

#include <QByteArray>

namespace ocp {

class OcpRequestBuilder;

// Writes OCAPI documents (UTF-8) by the session's compression flags: bit 0
// no line breaks, bit 1 the OCAPI namespace as default namespace, bit 2
// responses without message element.
class OcpDocumentWriter
{
public:
    // The namespace of every OCAPI element.
    static const QString Namespace;

    static QByteArray request(int flags, int invokeId, const QString &sessionId, const OcpRequestBuilder &builder);
    // An answer to a server request; an empty messageType writes no message element.
    static QByteArray response(int flags, const OcpHeader &header, const QString &messageType, int requestResult,
        const QString &errorDescription);
};

} // namespace ocp
