#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace fnk {
namespace manager_sc {

// The "login_mngr" category of the login service: its own errors below 0,
// HTTP status codes above (those below 400 count as success).
class LoginManagerCategory : public CLStatusCategory
{
public:
    enum Code {
        LOGIN_ERR_SERVICE_UNAVAILABLE = -3,
        LOGIN_ERR_NETWORK_REQUEST_FAILED = -2,
        LOGIN_ERR_INVALID_CREDENTIALS = -1,
    };

    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;
    bool isSuccess(int code) const override { return code > 0 && code < 400; }

    static const LoginManagerCategory *instance();

private:
    LoginManagerCategory() = default;
};

} // namespace manager_sc
} // namespace fnk

// 0 gives the default success status; any other code that code in "login_mngr".
CLStatusCode MakeLoginManagerStatus(int code);
