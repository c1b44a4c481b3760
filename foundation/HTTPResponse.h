#pragma once

#include "CLHashMap.h"
#include "CLObject.h"
#include "CLString.h"

// The outcome of one HTTP transfer: the HTTP layer's result code, the HTTP
// status code and the response headers. A plain value: not locked, one thread
// at a time (the HTTP layer hands it to callbacks by const reference).
class HTTPResponse : public CLObject
{
public:
    enum Result {
        ResultSuccess = 0, // completed with an HTTP code below 400
        ResultFailed = 1, // an HTTP code of 400 or more, or another failure
        ResultCouldNotConnect = 2,
        ResultAborted = 3, // cancelled
        ResultTimedOut = 4, // total time-out or stall limit
        ResultNotResolved = 5, // host or proxy name not resolved
        ResultOutOfMemory = 6,
        ResultNotPerformed = 7, // the transfer could not be set up
        ResultTooLarge = 8, // the response passed the request's size limit
    };

    HTTPResponse() = default;
    HTTPResponse(const HTTPResponse &other);
    HTTPResponse &operator=(const HTTPResponse &other);
    ~HTTPResponse() override;

    int result() const { return m_result; }
    // 0 when no HTTP answer was received.
    int httpCode() const { return m_httpCode; }
    bool isSuccess() const { return m_result == ResultSuccess; }

    // Looked up trimmed and lower-cased; a missing header gives an empty text.
    const CLString &header(const CLString &name) const;
    bool hasHeader(const CLString &name) const;
    // The stored (lower-case) names; valid until the headers change.
    const CLList<CLString> &headerNames() const;

    // For the HTTP layer.
    void setResult(int result) { m_result = result; }
    void setHttpCode(int code) { m_httpCode = code; }
    // Stores the value under the name as given; a later value replaces an earlier one.
    bool setHeader(const CLString &name, const CLString &value);
    // Result 7, no HTTP code, no headers.
    void reset();

private:
    int m_result = ResultNotPerformed;
    int m_httpCode = 0;
    CLHashMap<CLString> m_headers;
};
