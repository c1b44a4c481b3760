/*
 * Turns the codes of the default category into text and builds status values from them. A status
 * asks its category for the text; the default category searches its table and falls back to the
 * shared wording for 0 and for codes the table lacks. Statuses made from a bare code go through
 * makeStatusCode, which pairs the code with the one object defaultStatusCategory returns, so
 * categories can be compared by pointer.
 */
#include "CLStatusCode.h"

// Where the SC_MISSING_DOTNET message sends the user; a build may point it elsewhere.
#ifndef LUMADESK_DOTNET_DOWNLOAD_URL
#define LUMADESK_DOTNET_DOWNLOAD_URL "https://dotnet.microsoft.com/download/dotnet-framework"
#endif

namespace fnk {
namespace {

struct StatusText
{
    int code;
    const char *text;
};

const StatusText kDefaultTexts[] = {
    {SC_PENDING, "Pending operation (SC_PENDING)"},
    {SC_INVALID_ARGUMENT, "Invalid value or argument (SC_INVALID_ARGUMENT)"},
    {SC_INVALID_OPERATION, "Invalid operation (SC_INVALID_OPERATION)"},
    {SC_FORBIDDEN, "Forbidden (SC_FORBIDDEN)"},
    {SC_NOT_FOUND, "Object not found (SC_NOT_FOUND)"},
    {SC_ALREADY_EXISTS, "Object already exists (SC_ALREADY_EXISTS)"},
    {SC_TIMED_OUT, "Timed out (SC_TIMED_OUT)"},
    {SC_BUSY, "Busy (SC_BUSY)"},
    {SC_UNKNOWN, "Unknown error (SC_UNKNOWN)"},
    {SC_INTERNAL_ERROR, "Internal error (SC_INTERNAL_ERROR)"},
    {SC_UPDATE_REQUIRED, "Update required (SC_UPDATE_REQUIRED)"},
    {SC_NOT_IMPLEMENTED, "Not implemented (SC_NOT_IMPLEMENTED)"},
    {SC_NOT_SUPPORTED, "Not supported (SC_NOT_SUPPORTED)"},
    {SC_ABORTED, "Aborted (SC_ABORTED)"},
    {SC_NO_MEMORY, "Not enough memory (SC_NO_MEMORY)"},
    {SC_BUG, "BUG!!! (SC_BUG)"},
    {SC_MISSING_DOTNET, "Download <a href='" LUMADESK_DOTNET_DOWNLOAD_URL "'>.NET Framework</a>. (SC_MISSING_DOTNET)"},
};

class DefaultCLStatusCategory : public CLStatusCategory
{
public:
    QLatin1String name() const override
    {
        static const QLatin1String name("default");
        return name;
    }

    QLatin1String message(int code, bool *hasArgument) const override
    {
        // 0 has no row, so it skips the search and gets "Success" from the fallback.
        if (code != 0) {
            for (const StatusText &row : kDefaultTexts) {
                if (row.code == code) {
                    // Table texts are complete as they stand, so the caller must not put the code
                    // in.
                    if (hasArgument)
                        *hasArgument = false;
                    return QLatin1String(row.text);
                }
            }
        }
        return defaultMessage(code, hasArgument);
    }

    // A pending operation has not failed.
    bool isSuccess(int code) const override { return code == 0 || code == SC_PENDING; }
};

} // namespace
} // namespace fnk

const CLStatusCategory *defaultStatusCategory()
{
    // Built on first use, so statuses made during static initialisation are safe.
    static const fnk::DefaultCLStatusCategory category;
    return &category;
}

CLStatusCode makeStatusCode(int code)
{
    return CLStatusCode(code, defaultStatusCategory());
}

CLStatusCode::CLStatusCode(int code)
    : CLStatusCode(makeStatusCode(code))
{ }

QString CLStatusCode::message() const
{
    // Starts false, so a category that leaves the flag alone gets no substitution.
    bool hasArgument = false;
    QLatin1String text = m_category->message(m_code, &hasArgument);
    QString result(text);
    // For code 99 the default category gives "Unknown error (%1)", which becomes "Unknown error
    // (99)" here.
    if (hasArgument)
        result = result.arg(m_code, 0, 10, QLatin1Char(' '));
    return result;
}
