/*
 * Answers network queries from the in-memory device list and route text instead of the host.
 * Queries by name share find(), and an unknown name gives an empty result or index 0 rather than
 * an error. ethernetHost() builds a ready set whose route rows come from routeRow(); tests may
 * alter the public fields afterwards.
 */
#include "FixtureNetworkInfoSource.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const char FixtureNetworkInfoSource::kRouteHeading[]
    = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

bool FixtureNetworkInfoSource::readInterfaces(CLList<Interface> &out) const
{
    for (const Device &device : devices) {
        auto *item = new Interface;
        item->name = CLString(device.name.c_str(), CLString::EncodingLatin1);
        item->index = device.index;
        item->ipv4Address = CLString(device.address.c_str(), CLString::EncodingLatin1);
        // Both the copy and the length are capped at the destination array, so an overlong address
        // is cut and the reported length still matches the bytes copied.
        std::memcpy(
            item->hardwareAddress, device.mac.data(), std::min(device.mac.size(), sizeof item->hardwareAddress));
        item->hardwareAddressLength = static_cast<int>(std::min(device.mac.size(), sizeof item->hardwareAddress));
        item->loopback = device.loopback;
        out.add(item);
    }
    return true;
}

QByteArray FixtureNetworkInfoSource::readDeviceFile(const CLString &name, const char *file) const
{
    const Device *device = find(name);
    if (!device)
        return QByteArray();
    // Any file name other than "type" yields the uevent text.
    return QByteArray(std::strcmp(file, "type") == 0 ? device->type.c_str() : device->uevent.c_str());
}

bool FixtureNetworkInfoSource::readRouteTable(QByteArray &out) const
{
    // The text is handed over even when the result is false.
    out = QByteArray(routeTable.c_str());
    return routeTableReadable;
}

uint32_t FixtureNetworkInfoSource::interfaceIndex(const CLString &name) const
{
    const Device *device = find(name);
    return device ? device->index : 0;
}

std::string FixtureNetworkInfoSource::routeRow(
    const std::string &name, const std::string &destination, const std::string &gateway, int metric)
{
    auto hex = [](const std::string &dotted) {
        in_addr address {};
        inet_pton(AF_INET, dotted.c_str(), &address);
        char text[9];
        std::snprintf(text, sizeof text, "%08X", address.s_addr);
        return std::string(text);
    };
    return name + "\t" + hex(destination) + "\t" + hex(gateway) + "\t0003\t0\t0\t" + std::to_string(metric) + "\t"
        + (destination == "0.0.0.0" ? "00000000" : "00FFFFFF") + "\t0\t0\t0\n";
}

FixtureNetworkInfoSource FixtureNetworkInfoSource::ethernetHost(const std::string &gateway)
{
    FixtureNetworkInfoSource source;
    // The explicit length 6 matters: the address starts with a zero byte, where a plain C string
    // would end.
    source.devices = {
        {"lo", 1, "127.0.0.1", std::string(6, '\0'), "772\n", "", true},
        {"eth0", 2, "192.168.1.20", std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6), "1\n", "INTERFACE=eth0\nIFINDEX=2\n",
            false},
    };
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "192.168.1.0", "0.0.0.0", 0)
        + routeRow("eth0", "0.0.0.0", gateway, 100);
    return source;
}

const FixtureNetworkInfoSource::Device *FixtureNetworkInfoSource::find(const CLString &name) const
{
    for (const Device &device : devices) {
        if (name.toQString() == QString::fromStdString(device.name))
            return &device;
    }
    return nullptr;
}
