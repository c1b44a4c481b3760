#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A certificate authority made at test time with the openssl command: a CA
// certificate to trust and server certificates it signs for chosen names.
// Keys are P-256 and unencrypted; everything lives in a temporary folder that
// goes with the object. Each openssl run is bounded (30 s).
class TestCertificateAuthority
{
public:
    struct Issued
    {
        QString certificateFile;
        QString keyFile;
    };

    TestCertificateAuthority() = default;
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    // Makes the CA key and its self-signed certificate; false (see errorText)
    // when openssl fails.
    bool create(const QString &commonName = QStringLiteral("Lumadesk Test CA"));
    // The CA certificate (PEM), for the client to trust.
    QString certificateFile() const;

    // A server certificate signed by this CA. subjectAltNames are openssl's
    // forms, such as "DNS:localhost" or "IP:127.0.0.1". An empty result (see
    // errorText) when openssl fails.
    Issued issueServerCertificate(const QString &commonName, const QStringList &subjectAltNames);

    // What the failing openssl run printed.
    QString errorText() const { return m_error; }

private:
    bool runOpenSsl(const QStringList &arguments);
    QString path(const QString &name) const;

    QTemporaryDir m_folder {QDir::tempPath() + QStringLiteral("/lumadesk-ca-XXXXXX")};
    int m_serial = 0;
    QString m_error;
};
