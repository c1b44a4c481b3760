#pragma once

#include "NetworkInfoSource.h"

// The host's network facts: getifaddrs for the interfaces, addresses and
// hardware addresses, /sys/class/net for the device descriptions and
// /proc/net/route for the IPv4 routes.
class LinuxNetworkInfoSource : public NetworkInfoSource
{
public:
    bool readInterfaces(CLList<Interface> &out) const override;
    QByteArray readDeviceFile(const CLString &interfaceName, const char *file) const override;
    bool readRouteTable(QByteArray &out) const override;
    uint32_t interfaceIndex(const CLString &interfaceName) const override;
};
