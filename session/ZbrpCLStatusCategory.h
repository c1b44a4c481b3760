#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace Orbiline {

// The result codes of the operator's login web service ("zbrp"). Only 0 is a
// success; code 1 is also the answer readers' own code for an unusable answer.
class ZbrpCLStatusCategory : public CLStatusCategory
{
public:
    enum Code {
        SC_BAD_XML = 1,
        SC_NOT_FOUND = 100,
        SC_BAD_USER_OR_PASS = 101,
        SC_PASSWORD_EXPIRED = 103,
        SC_NO_PC_SUPPORT = 105,
        SC_AUTH_FAILED = 106,
        SC_ACCOUNT_LOCKED = 118,
    };

    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;
    bool isSuccess(int code) const override { return code == 0; }

    static const ZbrpCLStatusCategory *instance();

private:
    ZbrpCLStatusCategory() = default;
};

// 0 gives the default success status; any other code that code in "zbrp".
CLStatusCode MakeZbrpStatus(int code);

} // namespace Orbiline
