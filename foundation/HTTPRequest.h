#pragma once

#include "CLObject.h"
#include "CLString.h"
#include "HTTPResponse.h"

#include <cstdint>

class CLInputStream;
class CLOutputStream;
class HTTPRequestPrivate;
class HTTPSession;

// One HTTP or HTTPS transfer on a session, run synchronously on the caller's
// thread or asynchronously on the session thread. The response body goes to a
// sink stream and a request body comes from a source stream, neither held in
// memory here; the outcome is an HTTPResponse.
//
// Threads: a request is set up and started by one thread at a time; cancel()
// and the destructor may come from any thread. A cancel that arrives while a
// run is being set up is honoured once the transfer is registered; a cancel on
// an idle request leaves the next run alone.
// The completion of an asynchronous transfer is reported on the session thread
// without the session lock, so onRequestCompleted may cancel, delete or start
// any request of the session (this one included); cancel() reports on the
// caller's thread, also without it. The callbacks that come while the data
// flows (sent, started, headers, rewind, the sink's writes) run inside libcurl
// with the session lock held: they must not wait for another thread nor touch
// a request of the same session. The callbacks of a synchronous transfer run on
// the caller's thread without any lock.
class HTTPRequest : public CLObject
{
public:
    // The receiver of a request's progress; every operation does nothing by
    // default. The request never deletes it.
    class Callback
    {
    public:
        virtual void onRequestSent() { }
        virtual void onResponseStarted() { }
        // Status line and headers are complete (result 0 and the HTTP code set);
        // called at the first byte of the body of a GET or POST.
        virtual void onResponseHeaders(const HTTPResponse &) { }
        virtual void onRequestCompleted(const HTTPResponse &) { }
        // The body must be sent again (after an authentication challenge): a
        // fresh stream at its start, or null when it cannot be sent again.
        virtual CLInputStream *onRewindBody(const HTTPResponse &) { return nullptr; }
        // Asked once a synchronous run has begun, when a cancel reaches it: true
        // ends the run as a cancel would, for one asked for before it began.
        virtual bool isRunCancelled() { return false; }

    protected:
        ~Callback() = default;
    };

    enum Method {
        MethodNone = 0,
        MethodDelete = 1,
        MethodGet = 2,
        MethodPost = 3,
        MethodPut = 4,
    };

    // The default of setMaxResponseSize: generous for web-service answers,
    // small enough that a hostile server cannot exhaust memory through a sink
    // that keeps the body.
    static constexpr int64_t kDefaultMaxResponseSize = 64 * 1024 * 1024;

    explicit HTTPRequest(HTTPSession &session);
    // A synchronous transfer running on another thread is stopped and awaited
    // (its completion is reported there first), so that nothing is freed under
    // it; it must not be deleted from that transfer's own callbacks. A
    // completion being reported on another thread is awaited too; from inside
    // that report, on its thread, the request may be deleted at once. An
    // asynchronous transfer still running is detached without a report;
    // owners cancel first.
    ~HTTPRequest() override;
    HTTPRequest(const HTTPRequest &) = delete;
    HTTPRequest &operator=(const HTTPRequest &) = delete;

    // An extra header, sent as name ": " value; the name keeps its case.
    void setHeader(const CLString &name, const CLString &value);
    void setCallback(Callback *callback);
    // Check the server's certificate chain against the CA file (empty: the
    // program's bundle beside the executable, else the system's bundle; a
    // relative name is taken beside the executable) or not. Only that bundle
    // is trusted, never libcurl's default CA folder besides it.
    void setVerifyPeer(bool verify, const CLString &caFile);
    // Check the server's name against its certificate or not.
    void setVerifyHost(bool verify);
    // Connect to address for host:port (a name resolved by the program's own
    // resolver) while the URL keeps the name; empty host or address: none.
    void setResolvedAddress(const CLString &host, int port, const CLString &address);
    // Abort a transfer moving less than 1 byte per second for ms / 1000 whole
    // seconds; 0 (or less than a second) is off.
    void setLowSpeedTimeout(int milliseconds);
    // The longest a transfer may take; 0 is no limit.
    void setTimeout(int milliseconds);
    // The most bytes of response head and body a transfer may receive; past
    // it the transfer stops with result 8. 0 is no limit (for sinks that do
    // not keep the body in memory).
    void setMaxResponseSize(int64_t bytes);

    // Synchronous forms: the response stays valid until the next transfer of
    // this request or its destruction. A content length below 0 is unknown; a
    // null content type sends no "Content-Type" line of ours.
    const HTTPResponse &get(const CLString &url, CLOutputStream *sink);
    const HTTPResponse &post(const CLString &url, CLOutputStream *sink, CLInputStream *body,
        const CLString *contentType, int64_t contentLength);
    const HTTPResponse &put(const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType,
        int64_t contentLength);
    const HTTPResponse &del(const CLString &url, CLOutputStream *sink);

    // Asynchronous forms: true when the outcome will be (or already was)
    // reported through onRequestCompleted; false, with no report, when the
    // transfer could not be set up.
    bool getAsync(const CLString &url, CLOutputStream *sink);
    bool postAsync(const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType,
        int64_t contentLength);
    bool putAsync(const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType,
        int64_t contentLength);
    bool delAsync(const CLString &url, CLOutputStream *sink);

    // Ends a running transfer with result 3 and one onRequestCompleted; true
    // also when nothing runs. A synchronous transfer running on another thread
    // is stopped there and reports on that thread; an asynchronous one still
    // being set up by another thread reports on that thread. A transfer whose
    // completion is being reported already is over: true at once, without
    // waiting for that report.
    bool cancel();
    // Pause and resume a running asynchronous transfer.
    bool pause();
    bool resume();
    // The libcurl code of the last setup step that failed.
    int lastError() const;

private:
    friend class HTTPSessionImplementation;
    friend class HTTPRequestPrivate;

    const HTTPResponse &perform(int method, const CLString &url, CLOutputStream *sink, CLInputStream *body,
        const CLString *contentType, int64_t contentLength);
    bool start(int method, const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType,
        int64_t contentLength);
    // One report of a completion, on the stack of the thread that makes it.
    struct Report;
    // Under the session lock, once the transfer has left the multi handle:
    // this thread reports its completion, which the destructor on another
    // thread waits for.
    void beginReport(Report &report);
    // Ends the transfer with libcurl's final code and reports it, never under
    // the session lock; report is null for a synchronous run.
    void completeTransfer(int curlCode, Report *report);
    // Marks a synchronous run as over and wakes a destructor waiting for it.
    void endSynchronousRun();

    HTTPRequestPrivate *d;
};
