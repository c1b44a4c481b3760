#pragma once

#include "CLList.h"
#include "CLString.h"

#include <QByteArray>

#include <cstdint>

// Where the adapter table gets the host's network facts: the interfaces with
// their addresses, the kernel's device descriptions and the IPv4 route table.
// The system's own source reads getifaddrs, /sys/class/net and /proc/net/route;
// tests hand in fixture text. Answers are raw: the table does the parsing.
// Implementations keep no state between calls and may be used from any thread.
class NetworkInfoSource
{
public:
    struct Interface
    {
        CLString name;
        uint32_t index = 0;
        // The first IPv4 address, dotted; empty when the interface has none.
        CLString ipv4Address;
        // The hardware address bytes.
        uint8_t hardwareAddress[32] = {};
        int hardwareAddressLength = 0;
        bool loopback = false;
    };

    virtual ~NetworkInfoSource() = default;

    // Every interface in the order the system lists them; false when the list
    // cannot be read.
    virtual bool readInterfaces(CLList<Interface> &out) const = 0;
    // The text of one of the kernel's files about the named device ("type",
    // "uevent"); empty when there is none.
    virtual QByteArray readDeviceFile(const CLString &interfaceName, const char *file) const = 0;
    // The IPv4 route table in the layout of /proc/net/route; false when it
    // cannot be read.
    virtual bool readRouteTable(QByteArray &out) const = 0;
    // The interface index of a name; 0 when there is no such interface.
    virtual uint32_t interfaceIndex(const CLString &interfaceName) const = 0;

    // The host's own source, or the one put in its place; never null, lives as
    // long as the program.
    static const NetworkInfoSource *system();
    // Puts source in the place of the host's own (null: the host's own again),
    // for a test program whose tests must not depend on the machine's adapters
    // and routes. Called before any thread asks; source outlives every caller.
    static void setSystem(const NetworkInfoSource *source);
};
