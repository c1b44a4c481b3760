/*
 * Builds the URL that addresses a session's server.
 */
#include "CLLdapSession.h"

QUrl CLLdapSession::makeUrl(const QString &host, unsigned short port, bool secure)
{
    QUrl url;
    url.setScheme(secure ? QStringLiteral("ldaps") : QStringLiteral("ldap"));
    url.setHost(host, QUrl::DecodedMode);
    // With 0 the URL has no port, and CLLdapSessionOpenLdap then takes 636 or 389.
    if (port != 0)
        url.setPort(port);
    return url;
}
