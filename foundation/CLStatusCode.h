#pragma once

#include "CLStatusCategory.h"

#include <QString>

#include <cstdint>

// The codes of the default category. 0 (success) has no name.
enum CLDefaultStatus : int32_t {
    SC_PENDING = 1,
    SC_INVALID_ARGUMENT = 2,
    SC_INVALID_OPERATION = 3,
    SC_FORBIDDEN = 4,
    SC_NOT_FOUND = 5,
    SC_ALREADY_EXISTS = 6,
    SC_TIMED_OUT = 7,
    SC_BUSY = 8,
    SC_UNKNOWN = 9,
    SC_INTERNAL_ERROR = 10,
    SC_UPDATE_REQUIRED = 11,
    SC_NOT_IMPLEMENTED = 12,
    SC_NOT_SUPPORTED = 13,
    SC_ABORTED = 14,
    SC_NO_MEMORY = 15,
    SC_BUG = 16,
    SC_MISSING_DOTNET = 17,
};

// The category named "default": 0 and SC_PENDING count as success.
const CLStatusCategory *defaultStatusCategory();

// The result of an operation that can fail: a code and the category that gives
// it its meaning. A plain value, copied freely; the same number in another
// category is another status.
class CLStatusCode
{
public:
    // Success: code 0 in the default category.
    CLStatusCode() = default;
    // That code in the default category, so that `return SC_NOT_FOUND;` reads naturally.
    CLStatusCode(int code);
    CLStatusCode(int code, const CLStatusCategory *category)
        : m_code(code)
        , m_category(category ? category : defaultStatusCategory())
    { }

    int code() const { return m_code; }
    const CLStatusCategory *category() const { return m_category; }

    // Back to success, for callers that report through an out-parameter.
    void clear()
    {
        m_code = 0;
        m_category = defaultStatusCategory();
    }
    bool isSuccess() const { return m_category->isSuccess(m_code); }
    // The category's text, with "%1" replaced by the code when the category asks for it.
    QString message() const;

    bool operator==(const CLStatusCode &other) const
    {
        return m_code == other.m_code && m_category == other.m_category;
    }
    bool operator!=(const CLStatusCode &other) const { return !(*this == other); }

private:
    int32_t m_code = 0;
    const CLStatusCategory *m_category = defaultStatusCategory();
};

// {code, default category}.
CLStatusCode makeStatusCode(int code);

// For the factories of other categories: 0 is the default success status,
// any other code belongs to category.
inline CLStatusCode makeStatusCode(int code, const CLStatusCategory *category)
{
    return code == 0 ? CLStatusCode() : CLStatusCode(code, category);
}
