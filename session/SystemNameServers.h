#pragma once

#include "CLStringList.h"

#include <QString>

// The name servers the system's resolver is configured with: the IPv4
// "nameserver" lines of resolv.conf, in file order, at most as many as the C
// library uses. Keeps no state; any thread may call it.
class SystemNameServers
{
public:
    static constexpr int kMaxServers = 3;
    static constexpr const char *kDefaultPath = "/etc/resolv.conf";

    // Appends the servers of the file at path; false when it lists none or
    // cannot be read.
    static bool Read(CLStringList &out, const QString &path = QString::fromLatin1(kDefaultPath));
};
