/*
 * Holds a session's address and agent credentials in a shared block and decides whether the
 * credentials are usable. The address is fixed by the constructor, while user and password come
 * later through setters. hasValidCredentials also guards withPassword, which derives the
 * configuration for a password change.
 */
#include "OcpSessionConfig.h"

#include "TestAccount.h"

#include <QSharedData>

namespace ocp {

namespace {

constexpr int kMinimumUserLength = 5;
constexpr int kMaximumUserLength = 15;

} // namespace

class OcpSessionConfigData : public QSharedData
{
public:
    QString user;
    QString password;
    QString host;
    quint16 port = 0;
    bool tls = false;
};

OcpSessionConfig::OcpSessionConfig() = default;

OcpSessionConfig::OcpSessionConfig(const QString &host, quint16 port, bool tls)
    : d(new OcpSessionConfigData)
{
    d->host = host;
    d->port = port;
    d->tls = tls;
}

OcpSessionConfig::OcpSessionConfig(const OcpSessionConfig &other) = default;
OcpSessionConfig &OcpSessionConfig::operator=(const OcpSessionConfig &other) = default;
OcpSessionConfig::~OcpSessionConfig() = default;

bool OcpSessionConfig::isNull() const
{
    return !d;
}

QString OcpSessionConfig::user() const
{
    return d ? d->user : QString();
}

QString OcpSessionConfig::password() const
{
    return d ? d->password : QString();
}

QString OcpSessionConfig::host() const
{
    return d ? d->host : QString();
}

quint16 OcpSessionConfig::port() const
{
    return d ? d->port : 0;
}

bool OcpSessionConfig::tls() const
{
    return d && d->tls;
}

void OcpSessionConfig::setUser(const QString &user)
{
    if (d)
        d->user = user;
}

void OcpSessionConfig::setPassword(const QString &password)
{
    if (d)
        d->password = password;
}

bool OcpSessionConfig::hasValidCredentials() const
{
    // The length limits come first and so bind the test account's name too.
    if (!d || d->user.size() < kMinimumUserLength || d->user.size() > kMaximumUserLength || d->password.isEmpty())
        return false;
    if (TestAccount::IsTestAccountName(d->user))
        return true;
    bool ok = false;
    // The parser accepts a leading plus sign, hence the extra test: "12345" passes, "+12345" and
    // "00000" do not. At most 15 digits get this far, which always fit in 64 bits, so a long
    // number cannot fail by overflow.
    const qulonglong number = d->user.toULongLong(&ok, 10);
    return ok && number != 0 && !d->user.startsWith(QLatin1Char('+'));
}

OcpSessionConfig OcpSessionConfig::withPassword(const QString &newPassword) const
{
    if (!hasValidCredentials() || d->password == newPassword)
        return OcpSessionConfig();
    // Both share one block until setPassword detaches the copy; this object keeps its current
    // password.
    OcpSessionConfig copy(*this);
    copy.setPassword(newPassword);
    return copy;
}

} // namespace ocp
