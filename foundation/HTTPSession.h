#pragma once

#include "CLObject.h"
#include "CLString.h"

class HTTPSessionImplementation;

// What the HTTP requests of one client share: proxy, server credentials, user
// agent, the default stall limit, and one libcurl multi handle that a thread of
// its own ("HTTP Session (cURL)") drives while asynchronous transfers run.
//
// Threads: the settings are made by the owner before requests start and read by
// the threads that start requests. The session lock (held by the session thread
// while it drives libcurl, so also while a transfer's data flows, but never
// while a completion is reported) guards the multi handle, the running flag and
// the transfers in it. A session must outlive its requests and is never
// destroyed on its own thread (from a completion); sessions are made and
// destroyed on one thread at a time.
class HTTPSession : public CLObject
{
public:
    enum ProxyMode {
        ProxyDefault = 0, // libcurl's own defaults
        ProxySystem = 1, // the environment's proxy, read for every transfer
        ProxyExplicit = 2,
    };

    HTTPSession();
    // Drops the multi handle and waits until the session thread has left its loop.
    ~HTTPSession() override;
    HTTPSession(const HTTPSession &) = delete;
    HTTPSession &operator=(const HTTPSession &) = delete;

    // Mode 1 when true, 0 when false.
    void setUseSystemProxy(bool use);
    // "host:port" as libcurl takes it; mode 0 becomes 2, mode 1 stays.
    void setProxy(const CLString &proxy);
    void setProxyCredentials(const CLString &user, const CLString &password);
    // Server authentication for every request: any method the server offers;
    // without plainSchemesOverHttp, a plain http request uses only the methods
    // that do not send the password itself (no Basic).
    void setCredentials(const CLString &user, const CLString &password, bool plainSchemesOverHttp = true);
    void setUserAgent(const CLString &agent);
    // The stall limit of requests made afterwards, in milliseconds; 0 is off.
    void setLowSpeedTimeout(int milliseconds);
    // 0 when libcurl's library-wide initialisation succeeded.
    int initResult() const;

    int proxyMode() const;

private:
    friend class HTTPRequest;
    friend class HTTPRequestPrivate;
    HTTPSessionImplementation *d;
};
