#pragma once

#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "CLHashMap.h"
#include "CLString.h"
#include "HTTPRequest.h"
#include "HTTPResponse.h"

class Communicator;
class ConfigurationValues;
class HTTPSession;
class OperatorQuery;

// Sends one request of a service on the service's HTTP session with the
// program's user agent, stall limit, certificate checks and proxy settings,
// and reports its outcome as an HTTPResponseEvent (and an HTTPProxyEvent after
// a 407 answer) through the Communicator's dispatcher.
//
// A helper carries one request: its body and response buffers are never
// emptied, so a second request on the same helper appends to both.
//
// Threads: send, abort and destroy on the owner's thread. onRequestCompleted
// runs on the HTTP session's thread for asynchronous requests (with the
// session's lock held, which also serialises it against Abort and the
// destructor) and on the caller's thread for synchronous ones; it posts from
// there. The request pointer is touched only by the owner's thread; the
// response buffer is written by the transfer and read by its completion.
class HTTPHelper : public HTTPRequest::Callback
{
public:
    // Told when a helper is destroyed, from its destructor (on the owner's thread).
    class DestructionHandler
    {
    public:
        virtual void OnHTTPHelperDestroyed(HTTPHelper *helper) = 0;

    protected:
        ~DestructionHandler() = default;
    };

    enum Flags {
        // The CA bundle named by the configuration instead of the default one.
        FlagConfiguredCaBundle = 1,
        // Host names are checked on every request anyway.
        FlagVerifyHost = 2,
    };

    // What the proxy configuration asks of the session.
    struct ProxySettings
    {
        enum SystemProxy {
            SystemProxyUnchanged = 0,
            SystemProxyOff = 1,
            SystemProxyOn = 2,
        };
        SystemProxy systemProxy = SystemProxyUnchanged;
        CLString explicitProxy; // "host:port"; empty for none
        bool withCredentials = false;
        CLString user;
        CLString password;
    };

    // communicator null: requests are refused and nothing is posted.
    explicit HTTPHelper(Communicator *communicator);
    // Tells the destruction handler, then cancels the current request (its
    // completion is still posted, as aborted) and deletes it.
    virtual ~HTTPHelper();
    HTTPHelper(const HTTPHelper &) = delete;
    HTTPHelper &operator=(const HTTPHelper &) = delete;

    void SetDestructionHandler(DestructionHandler *handler) { m_destructionHandler = handler; }
    // A header sent with every request of this helper; a later value for the
    // same name replaces the earlier one.
    bool AddHeader(const CLString &name, const CLString &value);

    // Starts a GET (empty content type; the body is ignored) or a POST of the
    // body as UTF-8. Writes the helper's request id to *requestId (may be null)
    // before the transfer starts. False when the transfer could not be set up;
    // otherwise the outcome follows as an HTTPResponseEvent with that id.
    bool SendRequest(HTTPSession &session, const CLString &url, const CLString &contentType, const CLString &body,
        int *requestId, int flags);
    // The same on the calling thread; the HTTPResponseEvent is posted before
    // the call returns. Result 7 (not performed) when it could not be set up.
    HTTPResponse SendRequestSync(
        HTTPSession &session, const CLString &url, const CLString &contentType, const CLString &body, int flags);
    // Cancels the current request: a running one completes as aborted (status
    // 0). False when there is none or the HTTP layer refuses.
    bool Abort();

    // One per helper, from a process-wide counter: the first helper has 1.
    int GetRequestId() const { return m_requestId; }

    void onRequestCompleted(const HTTPResponse &response) override;
    CLInputStream *onRewindBody(const HTTPResponse &response) override;

    // The event status of a response: 200 for any 2xx answer, and for a success
    // without an answer; the HTTP code for another answer; 404 for a failure
    // without an answer; 0 otherwise. Only 200 carries the body.
    static int ResponseStatus(const HTTPResponse &response, bool *withBody);
    // " (Linux 6.1)" for the kernel name "Linux" and release "6.1.0-13-amd64".
    static CLString SystemSuffix(const char *kernelName, const char *kernelRelease);
    // The base followed by this system's suffix.
    static CLString UserAgent(const CLString &base);
    // The proxy properties (either may be null: their defaults then apply).
    static ProxySettings ReadProxySettings(ConfigurationValues *configuration, const OperatorQuery *operators);
    static void ApplyProxySettings(const ProxySettings &settings, HTTPSession &session);

private:
    // User agent, stall limit, a new current request, certificates, headers and
    // proxy; false when no request could be made.
    bool Prepare(HTTPSession &session, int flags);
    // Cancels the current request and deletes it when the HTTP layer lets it go.
    void DropRequest();
    bool AppendBody(const CLString &body);
    ConfigurationValues *Configuration() const;

    Communicator *m_communicator;
    DestructionHandler *m_destructionHandler = nullptr;
    int m_requestId;
    HTTPRequest *m_request = nullptr;
    CLBuffer m_bodyBuffer;
    CLBuffer m_responseBuffer;
    CLBufferInputStream m_bodyStream;
    CLBufferOutputStream m_responseStream;
    CLHashMap<CLString> m_headers;
};
