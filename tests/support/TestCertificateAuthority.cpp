#include "TestCertificateAuthority.h"

#include <QFile>
#include <QProcess>

namespace {

const int kOpenSslTimeoutMs = 30000;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QStringList newKeyArguments()
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

QString TestCertificateAuthority::path(const QString &name) const
{
    return m_folder.filePath(name);
}

bool TestCertificateAuthority::runOpenSsl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(kOpenSslTimeoutMs)) {
        m_error = QStringLiteral("openssl did not start: ") + openssl.errorString();
        return false;
    }
    if (!openssl.waitForFinished(kOpenSslTimeoutMs)) {
        openssl.kill();
        openssl.waitForFinished(kOpenSslTimeoutMs);
        m_error = QStringLiteral("openssl timed out");
        return false;
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(":\n")
            + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

bool TestCertificateAuthority::create(const QString &commonName)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Our own request configuration, so the system's openssl.cnf adds nothing.
    const QByteArray config = "[req]\n"
                              "distinguished_name = dn\n"
                              "prompt = no\n"
                              "x509_extensions = ca_ext\n"
                              "[dn]\n"
                              "CN = "
        + commonName.toUtf8()
        + "\n"
          "[ca_ext]\n"
          "basicConstraints = critical, CA:TRUE\n"
          "keyUsage = critical, keyCertSign, cRLSign\n"
          "subjectKeyIdentifier = hash\n";
    if (!writeFile(path(QStringLiteral("ca.cnf")), config)) {
        m_error = QStringLiteral("cannot write the CA configuration");
        return false;
    }
    return runOpenSsl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + newKeyArguments()
        + QStringList {QStringLiteral("-config"), path(QStringLiteral("ca.cnf")), QStringLiteral("-keyout"),
            path(QStringLiteral("ca.key")), QStringLiteral("-out"), certificateFile(), QStringLiteral("-days"),
            QStringLiteral("2")});
}

QString TestCertificateAuthority::certificateFile() const
{
    return path(QStringLiteral("ca.crt"));
}

TestCertificateAuthority::Issued TestCertificateAuthority::issueServerCertificate(
    const QString &commonName, const QStringList &subjectAltNames)
{
    const QString base = QStringLiteral("server%1").arg(++m_serial);
    Issued issued {path(base + QStringLiteral(".crt")), path(base + QStringLiteral(".key"))};
    const QString request = path(base + QStringLiteral(".csr"));
    const QString extensions = path(base + QStringLiteral(".ext"));

    QByteArray extensionText = "basicConstraints = critical, CA:FALSE\n"
                               "keyUsage = critical, digitalSignature\n"
                               "extendedKeyUsage = serverAuth\n"
                               "authorityKeyIdentifier = keyid\n";
    if (!subjectAltNames.isEmpty())
        extensionText += "subjectAltName = " + subjectAltNames.join(QLatin1Char(',')).toUtf8() + "\n";
    if (!writeFile(extensions, extensionText)) {
        m_error = QStringLiteral("cannot write the certificate extensions");
        return Issued();
    }
    const bool made = runOpenSsl(QStringList {QStringLiteral("req"), QStringLiteral("-new")} + newKeyArguments()
                          + QStringList {QStringLiteral("-config"), path(QStringLiteral("ca.cnf")),
                              QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName, QStringLiteral("-keyout"),
                              issued.keyFile, QStringLiteral("-out"), request})
        && runOpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
            QStringLiteral("-CA"), certificateFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
            QStringLiteral("-set_serial"), QString::number(m_serial + 1), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), issued.certificateFile});
    return made ? issued : Issued();
}
