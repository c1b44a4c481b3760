#pragma once

#include "CLLdapSession.h"

#include <QByteArray>

#include <memory>

struct ldap;
struct ldapmsg;

// A directory session on OpenLDAP's client library. The handle is made at
// construction; the session connects at the first operation (normally bind).
// It connects the socket itself and hands it to the library under a watch of
// its own: the connection, the TLS handshake and every read and write then
// end with SC_ABORTED soon after the stop flag is set, and with LDAP_TIMEOUT
// once the operation has spent its response timeout (which now counts from
// the start of the operation, connecting included). The TCP connection alone
// is also bounded by 30 s. A connection cut short that way is dropped; the
// next operation connects anew.
//
// "ldaps" sessions always verify the server: its certificate must chain to a
// trusted CA (caFile, or the library's configured CA bundle when caFile is
// empty) and name the host of the URL. When TLS cannot be set up the session is
// not connected. Note that OpenLDAP checks a certificate against the machine's
// own host name when the URL's host is "localhost". Referrals are not
// followed: the server they name would get none of these checks.
//
// Not locked: one thread at a time (see CLLdapSession).
class CLLdapSessionOpenLdap : public CLLdapSession
{
public:
    // Port 636 for "ldaps", 389 for "ldap" when the URL names none. An
    // invalid URL, an empty host (never taken for the local server) or a host
    // of 256 or more UTF-16 units makes no handle.
    explicit CLLdapSessionOpenLdap(const QUrl &url, const QString &caFile = QString());
    ~CLLdapSessionOpenLdap() override;

    CLLdapSessionOpenLdap(const CLLdapSessionOpenLdap &) = delete;
    CLLdapSessionOpenLdap &operator=(const CLLdapSessionOpenLdap &) = delete;

    // The handle's last result; without a handle, why it was not made or
    // the result of the unbind that closed it.
    CLStatusCode lastError() override;
    // SC_INVALID_OPERATION without a handle (the library would change its
    // defaults for every session instead).
    CLStatusCode setTimeLimit(int seconds) override;
    // SC_INVALID_OPERATION when not connected; SC_INVALID_ARGUMENT for a dn or
    // password of 256 or more UTF-16 units.
    CLStatusCode bind(const QString &dn, const QString &password) override;
    CLStatusCode unbind() override;
    // SC_INVALID_OPERATION when not connected; SC_INVALID_ARGUMENT without a
    // handler, for a base DN or filter over 255 UTF-16 units, a scope other
    // than base, one level or subtree, or attribute names that take 512 units
    // or more with a terminator each. A failed search (size limit exceeded
    // included) returns the LDAP result and calls no handler operation.
    CLStatusCode search(const CLLdapQuery &query, CLLdapResultHandler *handler) override;
    bool isConnected() override { return m_handle != nullptr; }

private:
    struct Watch;

    // Starts an operation's clock and connects when not connected.
    CLStatusCode begin();
    CLStatusCode connectLink();
    CLStatusCode awaitAnswer(int messageId, ldapmsg **answer);
    // The status of a failed library call: the watch's cut when it cut the
    // connection (which is then dropped), else the library's code.
    CLStatusCode failed(int code);
    void recordResult(int code);
    int dropLink();

    ldap *m_handle = nullptr; // holds the settings; never connects itself
    ldap *m_link = nullptr; // the connected handle, on the watched socket
    std::unique_ptr<Watch> m_watch;
    QByteArray m_uri;
    QByteArray m_host;
    int m_port = 0;
    bool m_secure = false;
    QString m_caFile;
    int m_lastError = 0;
};
