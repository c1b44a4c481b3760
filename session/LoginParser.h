#pragma once

#include "CLBuffer.h"
#include "CLStatusCode.h"

#include <QString>

namespace Orbiline {

class AccountInfo;

// Readers of the login platform's answers. Each takes the HTTP answer body and
// a status the caller starts as success; on failure the status holds the web
// service's own code, or code 1 of "zbrp" for an answer that cannot be used.
// They keep no state and may run on any thread.

// The account of a "LoginPCClient" SOAP answer (an AccountInfoImpl owned by the
// caller); null on failure.
AccountInfo *parseAccountInfo(const CLBuffer &body, CLStatusCode &status);
// The account of a "KComProfileResponse" document; null on failure.
AccountInfo *parseKSESAccountInfo(const CLBuffer &body, CLStatusCode &status);
// The trimmed digest response of a "GetDigestPassword" SOAP answer; empty on failure.
QString parseDigestPasswordResponse(const CLBuffer &body, CLStatusCode &status);

} // namespace Orbiline
