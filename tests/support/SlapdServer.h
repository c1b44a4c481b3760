#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A private OpenLDAP server for tests: its own slapd.conf, schema (core,
// cosine, inetorgperson) and mdb database in a temporary folder, loaded with
// slapadd before it starts, listening on free ports of 127.0.0.1 only. It
// never touches the system's slapd configuration or service.
//
// The directory holds the suffix entry "dc=example,dc=com" and the test's own
// LDIF. The root DN binds with rootPassword(); userPassword values are
// readable by nobody and serve for binds only; everything else is readable
// anonymously. Starting waits at most 15 s for the ports; stop() (also run
// by the destructor) waits at most 10 s before killing the server.
//
// With a certificate set, the server also listens for ldaps. Connect to
// 127.0.0.1 there: OpenLDAP's client checks a certificate against the
// machine's host name when it is asked for "localhost".
class SlapdServer
{
public:
    SlapdServer() = default;
    ~SlapdServer();
    SlapdServer(const SlapdServer &) = delete;
    SlapdServer &operator=(const SlapdServer &) = delete;

    static QString suffix() { return QStringLiteral("dc=example,dc=com"); }
    static QString rootDn() { return QStringLiteral("cn=admin,dc=example,dc=com"); }
    static QString rootPassword() { return QStringLiteral("rootSecret"); }

    // PEM files of the server's certificate and key; set before start().
    void setTlsCertificate(const QString &certificateFile, const QString &keyFile);
    // The most entries a search by anyone but the root DN gets (the server's
    // own default, 500, when 0); set before start().
    void setSizeLimit(int entries) { m_sizeLimit = entries; }

    // Writes the configuration, loads ldif (entries below the suffix, UTF-8)
    // and starts slapd. False, with errorText(), when any step fails.
    bool start(const QByteArray &ldif = QByteArray());
    void stop();
    // Freezes the server (SIGSTOP) and thaws it: connections stay open and
    // requests wait unanswered meanwhile. stop() thaws it first.
    bool pause();
    bool resume();

    unsigned short port() const { return m_port; }
    unsigned short tlsPort() const { return m_tlsPort; }
    // ldap://127.0.0.1:port and, with TLS, ldaps://127.0.0.1:tlsPort.
    QUrl url() const;
    QUrl tlsUrl() const;

    QString errorText() const { return m_error; }

private:
    bool writeConfiguration();
    bool load(const QByteArray &ldif);
    bool launch();
    bool waitUntilListening();
    QString path(const QString &name) const;

    QTemporaryDir m_folder {QDir::tempPath() + QStringLiteral("/lumadesk-slapd-XXXXXX")};
    QString m_certificateFile;
    QString m_keyFile;
    QProcess m_slapd;
    unsigned short m_port = 0;
    unsigned short m_tlsPort = 0;
    int m_sizeLimit = 0;
    QString m_error;
};
