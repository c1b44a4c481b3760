#pragma once

#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "CLHashMap.h"
#include "CLString.h"
#include "HTTPRequest.h"
#include "HTTPResponse.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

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
// Threads: one thread sends at a time; Abort and the destructor may come from
// another thread while a send runs (sign-out aborts every live helper), and
// the destructor then stops that send, and waits until it and every Abort on
// another thread have returned. onRequestCompleted runs on the HTTP session's
// thread for asynchronous requests, on the thread of an Abort that cancels a
// running one, and on the sending thread for synchronous ones; it runs under
// no lock, posts from there and takes no lock of the helper; the destructor
// waits for a completion being reported on another thread. A helper is never
// deleted from inside its own completion (owners keep it until their next
// step). m_sendLock guards the request pointer and the counts of running sends
// and Aborts; it is never held while a request is cancelled or sent, nor taken
// inside the session lock. The response buffer is written by the transfer and
// read by its completion.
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
    // completion is still posted, as aborted) and deletes it. A send running
    // on another thread is stopped and awaited first.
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
    // The body of the last synchronous request, for its sender once
    // SendRequestSync has returned (only a 200 status carries one).
    const CLBuffer &GetResponseBody() const { return m_responseBuffer; }
    // Cancels the current request: a running one completes as aborted (status
    // 0), reported on this thread before Abort returns. False when there is
    // none or the HTTP layer refuses. From another thread, it also stops a send
    // still being prepared there. A request whose completion is being reported
    // already is left to that report.
    bool Abort();
    // The following requests connect to address for host:port, resolved by
    // the program's own resolver, with the name kept in the URL (so TLS checks
    // the certificate against the name). An empty host: none.
    void SetResolvedAddress(const CLString &host, int port, const CLString &address);
    // The most bytes a response of the following requests may bring; past it
    // the request fails (status 0). Default HTTPRequest::kDefaultMaxResponseSize.
    void SetMaxResponseSize(int64_t bytes) { m_maxResponseSize = bytes; }
    // The longest one of the following requests may take, connecting and the TLS
    // handshake included (the stall limit only watches a running transfer); past it
    // the request fails (status 0). 0, the default: no limit.
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // One per helper, from a process-wide counter: the first helper has 1.
    int GetRequestId() const { return m_requestId; }

    void onRequestCompleted(const HTTPResponse &response) override;
    CLInputStream *onRewindBody(const HTTPResponse &response) override;
    // An Abort that came before a synchronous send's run began found no run to
    // cancel yet: the run ends as soon as it begins.
    bool isRunCancelled() override;

    // The event status of a response: 200 for any 2xx answer, and for a success
    // without an answer; the HTTP code for another answer; 404 for a failure
    // without an answer; 0 for a transfer that did not complete (aborted, timed
    // out, cut off or too large, also after an answer's head had come) and for
    // network failures. Only 200 carries the body.
    static int ResponseStatus(const HTTPResponse &response, bool *withBody);
    // " (Linux 6.1)" for the kernel name "Linux" and release "6.1.0-13-amd64".
    static CLString SystemSuffix(const char *kernelName, const char *kernelRelease);
    // The base followed by this system's suffix.
    static CLString UserAgent(const CLString &base);
    // The proxy properties (either may be null: their defaults then apply).
    static ProxySettings ReadProxySettings(ConfigurationValues *configuration, const OperatorQuery *operators);
    static void ApplyProxySettings(const ProxySettings &settings, HTTPSession &session);

private:
    // Under m_sendLock: prepares a new current request and counts the send as
    // running; null when no request could be made.
    HTTPRequest *BeginSend(HTTPSession &session, int flags);
    // True when an Abort came since BeginSend.
    bool SendAborted();
    // The send no longer uses the request or the helper's fields.
    void EndSend();
    // User agent, stall limit, a new current request, certificates, headers and
    // proxy; false when no request could be made. Under m_sendLock (locker);
    // the request it replaces goes to *previous, for the caller to drop
    // outside the lock.
    bool Prepare(HTTPSession &session, int flags, std::unique_lock<std::mutex> &locker, HTTPRequest **previous);
    // Under m_sendLock (locker): until no Abort uses the current request.
    void WaitForAborts(std::unique_lock<std::mutex> &locker);
    // Cancels a request and deletes it when the HTTP layer lets it go.
    static void DropRequest(HTTPRequest *request);
    bool AppendBody(const CLString &body);
    ConfigurationValues *Configuration() const;

    Communicator *m_communicator;
    DestructionHandler *m_destructionHandler = nullptr;
    int m_requestId;
    std::mutex m_sendLock;
    std::condition_variable m_sendEnded;
    HTTPRequest *m_request = nullptr;
    int m_sendsRunning = 0;
    std::condition_variable m_abortEnded;
    int m_abortsRunning = 0; // Aborts cancelling the current request now
    bool m_abortSend = false; // an Abort came while a send was running
    int64_t m_maxResponseSize = HTTPRequest::kDefaultMaxResponseSize;
    int m_timeoutMs = 0;
    CLBuffer m_bodyBuffer;
    CLBuffer m_responseBuffer;
    CLBufferInputStream m_bodyStream;
    CLBufferOutputStream m_responseStream;
    CLHashMap<CLString> m_headers;
    CLString m_resolvedHost;
    int m_resolvedPort = 0;
    CLString m_resolvedAddress;
};
