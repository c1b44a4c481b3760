#pragma once

#include <QSharedDataPointer>
#include <QString>

namespace ocp {

class OcpSessionConfigData;

// Where a call-server session connects and with which agent credentials. An
// implicitly shared value: copies share one block, a setter detaches. A
// default-constructed value is null. The password is held in memory only and
// never logged.
class OcpSessionConfig
{
public:
    OcpSessionConfig();
    OcpSessionConfig(const QString &host, quint16 port, bool tls);
    OcpSessionConfig(const OcpSessionConfig &other);
    OcpSessionConfig &operator=(const OcpSessionConfig &other);
    ~OcpSessionConfig();

    bool isNull() const;

    QString user() const;
    QString password() const;
    QString host() const;
    quint16 port() const;
    bool tls() const;

    // No effect on a null value.
    void setUser(const QString &user);
    void setPassword(const QString &password);

    // Not null; a user of 5 to 15 characters that is the test account's name
    // (letter case ignored) or a decimal number other than 0 without a leading
    // "+"; a password that is not empty.
    bool hasValidCredentials() const;
    // A copy with the new password; null when this value has no valid
    // credentials or the new password equals the current one.
    OcpSessionConfig withPassword(const QString &newPassword) const;

private:
    QSharedDataPointer<OcpSessionConfigData> d;
};

} // namespace ocp
