#pragma once

#include <QString>

// Checks of the values a remote settings document brings, before the program
// applies or stores them: a document comes from the network, and one odd
// value (a name server with a port, a proxy port of letters) must not stop
// later sign-ins.
namespace RemoteSettingValue {

enum Kind {
    Text, // any text
    Number, // a decimal number from 0 to 2^31 - 1
    Port, // a decimal number from 1 to 65535
    Flag, // "true" or "false", any case
    Host, // a host name or an IP address
    WebAddress, // an http or https address with a host
};

bool IsValid(Kind kind, const QString &value);
// An IPv4 or IPv6 address, without port or brackets.
bool IsAddress(const QString &value);
// An IP address, or a name of dot-separated labels of letters, digits and
// inner hyphens (at most 63 characters each, 253 in all).
bool IsHost(const QString &value);
bool IsWebAddress(const QString &value);

} // namespace RemoteSettingValue
