#include "NetworkAdapterTable.h"
#include "NetworkHelpers.h"
#include "NetworkInfoSource.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Network facts from fixture text, in the layout the kernel gives them.
class FixtureNetworkSource : public NetworkInfoSource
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

    bool readInterfaces(CLList<Interface> &out) const override
    {
        for (const Device &device : devices) {
            auto *item = new Interface;
            item->name = CLString(device.name.c_str(), CLString::EncodingLatin1);
            item->index = device.index;
            item->ipv4Address = CLString(device.address.c_str(), CLString::EncodingLatin1);
            std::memcpy(item->hardwareAddress, device.mac.data(), device.mac.size());
            item->hardwareAddressLength = static_cast<int>(device.mac.size());
            item->loopback = device.loopback;
            out.add(item);
        }
        return true;
    }
    QByteArray readDeviceFile(const CLString &name, const char *file) const override
    {
        const Device *device = find(name);
        if (!device)
            return QByteArray();
        return QByteArray(std::strcmp(file, "type") == 0 ? device->type.c_str() : device->uevent.c_str());
    }
    bool readRouteTable(QByteArray &out) const override
    {
        out = QByteArray(routeTable.c_str());
        return routeTableReadable;
    }
    uint32_t interfaceIndex(const CLString &name) const override
    {
        const Device *device = find(name);
        return device ? device->index : 0;
    }

private:
    const Device *find(const CLString &name) const
    {
        for (const Device &device : devices) {
            if (name.toQString() == QString::fromStdString(device.name))
                return &device;
        }
        return nullptr;
    }
};

const char kRouteHeading[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A row as /proc/net/route prints it: addresses as the host-order hex of the network-order word.
std::string routeRow(const std::string &name, const std::string &destination, const std::string &gateway, int metric)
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

FixtureNetworkSource officeHost()
{
    FixtureNetworkSource source;
    source.devices = {
        {"lo", 1, "127.0.0.1", std::string(6, '\0'), "772\n", "", true},
        {"eth0", 2, "192.168.1.20", std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6), "1\n", "INTERFACE=eth0\nIFINDEX=2\n",
            false},
        {"wlan0", 3, "10.0.0.7", std::string("\xa0\xb1\xc2\xd3\xe4\xf5", 6), "1\n", "DEVTYPE=wlan\nINTERFACE=wlan0\n",
            false},
        {"ppp0", 4, "100.64.0.9", "", "512\n", "", false},
        {"docker0", 5, "0.0.0.0", std::string("\x02\x42\x00\x00\x00\x01", 6), "1\n", "", false},
        {"eth1", 6, "", std::string("\x00\x11\x22\x33\x44\x55", 6), "1\n", "", false},
        {"tun0", 7, "10.8.0.2", "", "65534\n", "", false},
    };
    return source;
}

} // namespace

TEST(NetworkAdapterTableTest, LoadsAddressedAdaptersWithTypeMacAndGateway)
{
    FixtureNetworkSource source = officeHost();
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "192.168.1.0", "0.0.0.0", 0)
        + routeRow("eth0", "0.0.0.0", "0.0.0.0", 100) + routeRow("eth0", "0.0.0.0", "192.168.1.1", 200)
        + routeRow("wlan0", "0.0.0.0", "10.0.0.1", 600);
    NetworkAdapterTable table(&source, true);

    // lo (loopback), docker0 (0.0.0.0) and eth1 (no address) are left out.
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(table.get(CLDouble(1)), nullptr);
    EXPECT_EQ(table.get(CLDouble(5)), nullptr);
    EXPECT_EQ(table.get(CLDouble(6)), nullptr);

    struct Expected
    {
        uint32_t index;
        const char16_t *description;
        const char16_t *mac;
        const char16_t *ip;
        const char16_t *gateway;
        int type;
    };
    const Expected cases[] = {
        {2, u"eth0", u"001A2B3C4D5E", u"192.168.1.20", u"192.168.1.1", NetworkAdapter::TypeEthernet},
        {3, u"wlan0", u"A0B1C2D3E4F5", u"10.0.0.7", u"10.0.0.1", NetworkAdapter::TypeWireless},
        {4, u"ppp0", u"", u"100.64.0.9", u"", NetworkAdapter::TypePpp},
        {7, u"tun0", u"", u"10.8.0.2", u"", NetworkAdapter::TypeOther},
    };
    for (const Expected &expected : cases) {
        SCOPED_TRACE(CLString(expected.description).toQString().toStdString());
        NetworkAdapter *adapter = table.get(CLDouble(expected.index));
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->index, expected.index);
        EXPECT_TRUE(adapter->description == expected.description);
        EXPECT_TRUE(adapter->macAddress == expected.mac) << adapter->macAddress.toQString().toStdString();
        EXPECT_TRUE(adapter->ipAddress == expected.ip);
        EXPECT_TRUE(adapter->gateway == expected.gateway) << adapter->gateway.toQString().toStdString();
        EXPECT_EQ(adapter->type, expected.type);
    }
}

TEST(NetworkAdapterTableTest, DefaultRouteIsTheLowestMetricWhereverItSitsInTheTable)
{
    FixtureNetworkSource source = officeHost();
    // Not sorted: other destinations come between and after the default routes.
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "0.0.0.0", "192.168.1.1", 20)
        + routeRow("eth0", "192.168.1.0", "0.0.0.0", 0) + routeRow("wlan0", "10.0.0.0", "0.0.0.0", 0)
        + routeRow("wlan0", "0.0.0.0", "10.0.0.1", 10);
    NetworkAdapterTable table(&source, true);
    NetworkAdapter *adapter = table.findDefaultRouteAdapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->index, 3u);

    CLString mac;
    CLString gateway;
    EXPECT_TRUE(getPrimaryMacAddress(mac, &source));
    EXPECT_TRUE(getDefaultGatewayAddress(gateway, &source));
    EXPECT_TRUE(mac == u"A0B1C2D3E4F5");
    EXPECT_TRUE(gateway == u"10.0.0.1");

    // The same routes the other way round give the same answer.
    source.routeTable = std::string(kRouteHeading) + routeRow("wlan0", "0.0.0.0", "10.0.0.1", 10)
        + routeRow("eth0", "0.0.0.0", "192.168.1.1", 20);
    EXPECT_EQ(table.findDefaultRouteAdapter(), table.get(CLDouble(3)));
}

TEST(NetworkAdapterTableTest, AdapterWithoutUsableGatewayStillGivesItsMac)
{
    FixtureNetworkSource source = officeHost();
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "0.0.0.0", "0.0.0.0", 5);
    CLString gateway(u"untouched");
    CLString mac;
    EXPECT_FALSE(getDefaultGatewayAddress(gateway, &source));
    EXPECT_TRUE(gateway == u"untouched");
    EXPECT_TRUE(getPrimaryMacAddress(mac, &source));
    EXPECT_TRUE(mac == u"001A2B3C4D5E");
}

TEST(NetworkAdapterTableTest, NoDefaultRouteOrNoRouteTableGivesNoAdapter)
{
    FixtureNetworkSource source = officeHost();
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "192.168.1.0", "0.0.0.0", 0);
    NetworkAdapterTable table(&source, true);
    EXPECT_EQ(table.findDefaultRouteAdapter(), nullptr);

    source.routeTableReadable = false;
    source.routeTable = std::string(kRouteHeading) + routeRow("eth0", "0.0.0.0", "192.168.1.1", 0);
    EXPECT_EQ(table.findDefaultRouteAdapter(), nullptr);
    CLString mac;
    EXPECT_FALSE(getPrimaryMacAddress(mac, &source));
}

TEST(NetworkAdapterTableTest, HostTableHoldsOnlyAddressedNonLoopbackAdapters)
{
    NetworkAdapterTable table(false);
    ASSERT_TRUE(table.load());
    for (NetworkAdapter *adapter : table.values()) {
        SCOPED_TRACE(adapter->description.toQString().toStdString());
        EXPECT_TRUE(isIPv4Address(adapter->ipAddress));
        EXPECT_FALSE(adapter->ipAddress.startsWith(u"127."));
        EXPECT_EQ(adapter->macAddress.length() % 2, 0);
    }
}
