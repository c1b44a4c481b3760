/*
 * Keeps the result, status code and headers of one transfer, each header value being a heap copy
 * that the map holds by pointer. Copying and assigning therefore rebuild the headers through
 * setHeader(), so two responses never share a value object. Lookups fold the name asked for, while
 * setHeader() stores its name untouched, so a header is found only if it was stored trimmed and in
 * lower case.
 */
#include "HTTPResponse.h"

namespace {

CLString lookupKey(const CLString &name)
{
    CLString key(name);
    key.trim();
    key.toLowerCase();
    return key;
}

} // namespace

HTTPResponse::HTTPResponse(const HTTPResponse &other)
    : CLObject(other)
    , m_result(other.m_result)
    , m_httpCode(other.m_httpCode)
{
    for (CLString *name : other.m_headers.keys()) {
        const CLString *value = other.m_headers.get(*name);
        if (value)
            setHeader(*name, *value);
    }
}

HTTPResponse &HTTPResponse::operator=(const HTTPResponse &other)
{
    // Without this check the clear() below would empty the source as well.
    if (this == &other)
        return *this;
    m_result = other.m_result;
    m_httpCode = other.m_httpCode;
    m_headers.clear();
    for (CLString *name : other.m_headers.keys()) {
        const CLString *value = other.m_headers.get(*name);
        if (value)
            setHeader(*name, *value);
    }
    return *this;
}

HTTPResponse::~HTTPResponse() = default;

const CLString &HTTPResponse::header(const CLString &name) const
{
    static const CLString s_empty;
    const CLString *value = m_headers.get(lookupKey(name));
    return value ? *value : s_empty;
}

bool HTTPResponse::hasHeader(const CLString &name) const
{
    return m_headers.get(lookupKey(name)) != nullptr;
}

const CLList<CLString> &HTTPResponse::headerNames() const
{
    return m_headers.keys();
}

bool HTTPResponse::setHeader(const CLString &name, const CLString &value)
{
    CLString *copy = new CLString(value);
    // A copy whose length differs from its source counts as failed and is not stored.
    if (!copy || copy->length() != value.length()) {
        delete copy;
        return false;
    }
    // When the map refuses the pointer, it is still ours to delete.
    if (!m_headers.put(name, copy)) {
        delete copy;
        return false;
    }
    return true;
}

void HTTPResponse::reset()
{
    m_result = ResultNotPerformed;
    m_httpCode = 0;
    m_headers.clear();
}
