/*
 * Turns the login service's numeric results into status codes with readable texts: MakeZbrpStatus
 * pairs a code with the one shared category object, which finds the text in a fixed table.
 */
#include "ZbrpCLStatusCategory.h"

namespace Orbiline {

namespace {

struct Entry
{
    int code;
    const char *text;
};

const Entry kMessages[] = {
    {1, "Bad XML (ZBRP_SC_BAD_XML)"},
    {100, "Object not found (ZBRP_SC_NOT_FOUND)"},
    {101, "Bad user or password (ZBRP_SC_BAD_USER_OR_PASS)"},
    {103, "Password expired (ZBRP_SC_PASSWORD_EXPIRED)"},
    {105, "No PC support (ZBRP_SC_NO_PC_SUPPORT)"},
    {106, "Auth failed (ZBRP_SC_AUTH_FAILED)"},
    {118, "Account Locked (ZBRP_SC_ACCOUNT_LOCKED)"},
};

} // namespace

QLatin1String ZbrpCLStatusCategory::name() const
{
    return QLatin1String("zbrp");
}

QLatin1String ZbrpCLStatusCategory::message(int code, bool *hasArgument) const
{
    if (code == 0)
        return defaultMessage(code, hasArgument);
    for (const Entry &entry : kMessages) {
        if (entry.code == code) {
            if (hasArgument)
                *hasArgument = false;
            return QLatin1String(entry.text);
        }
    }
    // A code outside the table, such as 102, gets a text with a %1 placeholder, and hasArgument
    // reports that; both outputs must agree.
    if (hasArgument)
        *hasArgument = true;
    return QLatin1String("Unknown error (zbrp:%1)");
}

const ZbrpCLStatusCategory *ZbrpCLStatusCategory::instance()
{
    // Built on first use and kept until the program exits, so the pointer given to makeStatusCode
    // stays valid.
    static const ZbrpCLStatusCategory category;
    return &category;
}

CLStatusCode MakeZbrpStatus(int code)
{
    return makeStatusCode(code, ZbrpCLStatusCategory::instance());
}

} // namespace Orbiline
