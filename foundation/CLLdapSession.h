#pragma once

#include "CLObject.h"
#include "CLStatusCode.h"

#include <QString>
#include <QUrl>

#include <atomic>

class CLLdapQuery;
class CLLdapResultHandler;

// A session on one directory server, addressed by an "ldap" or "ldaps" URL.
// Every operation answers a status: LDAP result codes in the "ldap" category
// (LdapCLStatusCategory), the session's own refusals in the default one.
//
// Not locked: one thread at a time. A search runs on the caller's thread and
// calls its handler there. A session does not reconnect: a caller that loses
// the server makes a new session.
//
// A bind or search, connecting included, takes at most responseTimeout() ms
// (then it answers LDAP_TIMEOUT in the "ldap" category), and gives up with
// SC_ABORTED soon after the stop flag is set; either way the request is
// abandoned.
class CLLdapSession : public CLObject
{
public:
    explicit CLLdapSession(const QUrl &url)
        : m_url(url)
    { }
    ~CLLdapSession() override = default;

    CLLdapSession(const CLLdapSession &) = delete;
    CLLdapSession &operator=(const CLLdapSession &) = delete;

    // The result of the session's last library operation.
    virtual CLStatusCode lastError() = 0;
    // The longest the server may spend on a search, in seconds (0: no limit).
    virtual CLStatusCode setTimeLimit(int seconds) = 0;
    // Simple bind; may be repeated on the same session.
    virtual CLStatusCode bind(const QString &dn, const QString &password) = 0;
    // Ends the session; it is no longer connected afterwards.
    virtual CLStatusCode unbind() = 0;
    // Streams the matching entries to handler.
    virtual CLStatusCode search(const CLLdapQuery &query, CLLdapResultHandler *handler) = 0;
    virtual bool isConnected() = 0;

    bool isValid() { return m_url.isValid() && isConnected(); }

    // Read from any thread while an operation waits; null: never stopped.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }
    bool stopRequested() const { return m_stop && *m_stop; }
    void setResponseTimeout(int milliseconds) { m_responseTimeout = milliseconds; }
    int responseTimeout() const { return m_responseTimeout; }
    // Long enough for a large directory, short enough that a refresh ends.
    static constexpr int DefaultResponseTimeout = 10 * 60 * 1000;
    const QUrl &url() const { return m_url; }

    // "ldaps" when secure, else "ldap"; the port only when it is not 0.
    static QUrl makeUrl(const QString &host, unsigned short port, bool secure);
    static QUrl makeUrl(const QString &host, unsigned short port) { return makeUrl(host, port, false); }

private:
    QUrl m_url;
    const std::atomic<bool> *m_stop = nullptr;
    int m_responseTimeout = DefaultResponseTimeout;
};
