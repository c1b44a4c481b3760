#pragma once

#include "CLMutex.h"
#include "CLObject.h"
#include "CLString.h"
#include "CLThread.h"
#include "HTTPRequest.h"
#include "HTTPSession.h"

#include <curl/curl.h>

#include <atomic>
#include <thread>

// A completion being reported, on the reporting thread's stack; listed in its
// request (under the request's run lock) until the report has returned.
struct HTTPRequest::Report
{
    std::thread::id thread = std::this_thread::get_id();
    bool destroyed = false; // the request was deleted from inside this report
    Report *next = nullptr;
};

// The hidden part of HTTPSession and its thread.
//
// The session thread keeps the session lock while it drives the multi handle,
// also while it waits in curl_multi_poll, and lets go of it while it reports a
// finished transfer. Any other thread takes the lock through lockForCaller(),
// which wakes the wait first; the thread then steps aside until every such
// caller holds the lock.
class HTTPSessionImplementation : public CLObject, public CLThread
{
public:
    HTTPSessionImplementation();
    ~HTTPSessionImplementation() override;

    // Wakes the session thread's wait and takes the session lock.
    void lockForCaller();
    void unlock() { lock.unlock(); }

    // Under the session lock: adds the transfer and makes sure the thread runs.
    // False when the multi handle refused it or the thread could not start
    // (the transfer is then out of the multi handle again).
    bool addTransfer(CURL *transfer);

    int proxyMode = HTTPSession::ProxyDefault;
    CLString proxy;
    CLString proxyUser;
    CLString proxyPassword;
    CLString userAgent;
    int lowSpeedTimeout = 0;
    CLString user;
    CLString password;
    bool plainSchemesOverHttp = true; // Basic may carry the password over plain http
    int initResult = 0;
    bool counted = false; // holds one count of the library-wide initialisation

    CLMutex lock;
    CURLM *multi = nullptr; // guarded by lock
    bool running = false; // guarded by lock: the thread is in its loop

protected:
    void run() override;

private:
    std::atomic<int> m_callersWaiting {0};
};
