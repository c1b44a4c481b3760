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
#include <memory>
#include <mutex>

class Communicator;
class ConfigurationValues;
class HTTPHelperPrivate;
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
// another thread while a send runs (sign-out aborts every live helper).
// onRequestCompleted reports on the HTTP session's thread for asynchronous
// requests, on the thread of an Abort (or of the destructor) that cancels a
// running one, and on the sending thread for synchronous ones, under no lock.
// The handlers of a report, whether the dispatcher runs them there at once or
// later from a queue, may send again on the helper, abort it or delete it:
// the calls of the helper that the report interrupted then return without
// touching the helper, and the reported request is deleted once its report
// has ended. Refused, with an error logged: a send from the report of the
// destructor's own cancel (the helper is going; Abort then answers false).
// The destructor cancels the current request (reported on its thread, as
// aborted), stops sends running on other threads, and waits until every call
// of the helper on another thread has returned, reports included, except when
// the destructor itself runs inside a report's handlers: then a thread whose
// newest call of this helper hands out a report may be waiting for this one,
// and that report goes on without the helper. Nothing is reported once the
// helper is gone, nor while a thread in a report's handlers deletes the request.
// The private part's lock guards the current request, the calls under way, the
// abort flag and the resolved address; it is never held while a request is
// cancelled, sent or deleted, nor while a report is handed out. The response
// buffer is written by the transfer and read by its report.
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

    // Joins helpers to a handler that may go before them: a helper tells the
    // handler through the link, until the handler's owner severs it. Shared by
    // the helpers and the handler's owner; its lock orders a helper's call into
    // the handler and the severing, and is never held while the handler runs.
    class DestructionLink
    {
    public:
        explicit DestructionLink(DestructionHandler *handler)
            : m_handler(handler)
        { }
        DestructionLink(const DestructionLink &) = delete;
        DestructionLink &operator=(const DestructionLink &) = delete;

        // Calls the handler with the helper, unless the link is severed.
        void Tell(HTTPHelper *helper);
        // No helper calls the handler once this returns: a call under way on
        // another thread is awaited. Not from inside the handler.
        void Sever();

    private:
        std::mutex m_lock;
        std::condition_variable m_callEnded;
        DestructionHandler *m_handler;
        int m_calls = 0;
    };

    // Aborts a helper's request for a registry that does not own the helper;
    // it may be kept after the helper is gone, and its Abort then answers false.
    class AbortHandle
    {
    public:
        AbortHandle() = default;
        // As HTTPHelper::Abort, while the helper lives.
        bool Abort() const;

    private:
        friend class HTTPHelper;
        explicit AbortHandle(std::shared_ptr<HTTPHelperPrivate> helper)
            : m_helper(std::move(helper))
        { }
        std::shared_ptr<HTTPHelperPrivate> m_helper;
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
    // completion is still posted, as aborted, on this thread) and deletes it.
    // Calls on other threads are stopped and awaited as the class comment says.
    virtual ~HTTPHelper();
    HTTPHelper(const HTTPHelper &) = delete;
    HTTPHelper &operator=(const HTTPHelper &) = delete;

    // Both before the helper is shared with other threads. A handler set
    // directly must outlive the helper; one behind a link may go first.
    void SetDestructionHandler(DestructionHandler *handler);
    void SetDestructionLink(std::shared_ptr<DestructionLink> link) { m_destructionLink = std::move(link); }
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
    // none, the HTTP layer refuses or the helper is being destroyed. From
    // another thread, it also stops a send still being prepared there. A
    // request whose completion is being reported already is left to that report.
    bool Abort();
    AbortHandle GetAbortHandle() const { return AbortHandle(m_private); }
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

    // Posts the events of the response. Everything is read from the helper and
    // the response before the first post: from there a handler may delete both.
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
    friend class HTTPHelperPrivate;

    // A new request (the caller's) for a send that has begun, with the user
    // agent, stall limit, certificates, limits, headers and proxy; null when
    // none could be made.
    HTTPRequest *Prepare(HTTPSession &session, int flags);
    bool AppendBody(const CLString &body);
    ConfigurationValues *Configuration() const;

    Communicator *m_communicator;
    std::shared_ptr<DestructionLink> m_destructionLink;
    int m_requestId;
    // Shared with the calls under way, which may outlive the helper.
    const std::shared_ptr<HTTPHelperPrivate> m_private;
    int64_t m_maxResponseSize = HTTPRequest::kDefaultMaxResponseSize;
    int m_timeoutMs = 0;
    CLBuffer m_bodyBuffer;
    CLBuffer m_responseBuffer;
    CLBufferInputStream m_bodyStream;
    CLBufferOutputStream m_responseStream;
    CLHashMap<CLString> m_headers;
    // Under the private part's lock.
    CLString m_resolvedHost;
    int m_resolvedPort = 0;
    CLString m_resolvedAddress;
};
