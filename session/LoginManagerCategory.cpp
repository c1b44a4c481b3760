/*
 * Gives the "login_mngr" codes their texts: the listed negative codes get a fixed sentence,
 * positive ones a shared HTTP text, and a status is made by pairing a code with one category
 * object.
 */
#include "LoginManagerCategory.h"

namespace fnk {
namespace manager_sc {

QLatin1String LoginManagerCategory::name() const
{
    return QLatin1String("login_mngr");
}

QLatin1String LoginManagerCategory::message(int code, bool *hasArgument) const
{
    const char *text = nullptr;
    switch (code) {
    case LOGIN_ERR_INVALID_CREDENTIALS:
        text = "Invalid credentials (LOGIN_ERR_INVALID_CREDENTIALS)";
        break;
    case LOGIN_ERR_NETWORK_REQUEST_FAILED:
        text = "Could not send network request (LOGIN_ERR_NETWORK_REQUEST_FAILED)";
        break;
    case LOGIN_ERR_SERVICE_UNAVAILABLE:
        text = "Service unavailable (LOGIN_ERR_SERVICE_UNAVAILABLE)";
        break;
    default:
        // Positive codes are HTTP ones: 503 yields "HTTP error (LOGIN_%1)" with hasArgument true,
        // so %1 still waits for its number. 0 and unlisted negatives go to defaultMessage.
        if (code <= 0)
            return defaultMessage(code, hasArgument);
        if (hasArgument)
            *hasArgument = true;
        return QLatin1String("HTTP error (LOGIN_%1)");
    }
    if (hasArgument)
        *hasArgument = false;
    return QLatin1String(text);
}

const LoginManagerCategory *LoginManagerCategory::instance()
{
    static const LoginManagerCategory category;
    return &category;
}

} // namespace manager_sc
} // namespace fnk

CLStatusCode MakeLoginManagerStatus(int code)
{
    return makeStatusCode(code, fnk::manager_sc::LoginManagerCategory::instance());
}
