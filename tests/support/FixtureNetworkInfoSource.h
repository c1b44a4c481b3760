#pragma once

#include "NetworkInfoSource.h"

#include <cstdint>
#include <string>
#include <vector>

// Network facts from fixture text, in the layout the kernel gives them. Every
// test program answers the host's questions from ethernetHost() (see
// TestEnvironment.cpp), so that no test depends on the machine's adapters and
// routes: a test machine may have loopback only.
class FixtureNetworkInfoSource : public NetworkInfoSource
{
public:
    struct Device
    {
        std::string name;
        uint32_t index;
        std::string address;
        std::string mac; // raw bytes
        std::string type; // text of the "type" file
        std::string uevent;
        bool loopback;
    };

    std::vector<Device> devices;
    std::string routeTable;
    bool routeTableReadable = true;

    bool readInterfaces(CLList<Interface> &out) const override;
    QByteArray readDeviceFile(const CLString &name, const char *file) const override;
    bool readRouteTable(QByteArray &out) const override;
    uint32_t interfaceIndex(const CLString &name) const override;

    // The heading of /proc/net/route, and one of its rows: addresses as the
    // host-order hex of the network-order word.
    static const char kRouteHeading[];
    static std::string routeRow(
        const std::string &name, const std::string &destination, const std::string &gateway, int metric);

    // Loopback and one Ethernet adapter, eth0 (192.168.1.20, 00:1A:2B:3C:4D:5E),
    // which carries the default route through gateway.
    static FixtureNetworkInfoSource ethernetHost(const std::string &gateway = "192.168.1.1");

private:
    const Device *find(const CLString &name) const;
};
