// Fuzz target of the login platform's answer readers: any bytes as the body
// of a "LoginPCClient", form-login ("KComProfileResponse") and
// "GetDigestPassword" answer, read the way the login service reads them.
#include "AccountInfo.h"
#include "CLBuffer.h"
#include "CLStatusCode.h"
#include "LoginParser.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    const CLBuffer body(data, static_cast<int>(size));
    // Each reader is handed a status that starts as success, as the service does.
    CLStatusCode accountStatus;
    const std::unique_ptr<Orbiline::AccountInfo> account(Orbiline::parseAccountInfo(body, accountStatus));
    CLStatusCode profileStatus;
    const std::unique_ptr<Orbiline::AccountInfo> profile(Orbiline::parseKSESAccountInfo(body, profileStatus));
    CLStatusCode digestStatus;
    Orbiline::parseDigestPasswordResponse(body, digestStatus);
    return 0;
}
