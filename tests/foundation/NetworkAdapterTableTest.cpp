/*
 * Checks which network adapters the table takes from a host, how it picks the one with the default
 * route, and what the MAC and gateway helpers report from it. Nearly all tests feed it a made-up
 * host, whose devices come from officeHost and whose routes are written row by row in each test.
 * One test reads the real machine and can therefore check only general rules. The last one
 * replaces the process-wide source that the helpers use when given none, and has to put the
 * earlier one back.
 */
#include "NetworkAdapterTable.h"
#include "LinuxNetworkInfoSource.h"
#include "NetworkHelpers.h"

#include "FixtureNetworkInfoSource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Route = FixtureNetworkInfoSource;

// A host with one device for each case the table must tell apart, and no routes yet. MAC bytes are
// given with an explicit length because they contain zeros: without the 6, the eth0 text would end
// before its first byte.
FixtureNetworkInfoSource officeHost()
{
    FixtureNetworkInfoSource source;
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
    FixtureNetworkInfoSource source = officeHost();
    // A row names the device, destination, gateway and metric. eth0 has two default routes: the
    // one with metric 100 has no gateway, so the address has to come from the other, with metric
    // 200.
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("eth0", "192.168.1.0", "0.0.0.0", 0)
        + Route::routeRow("eth0", "0.0.0.0", "0.0.0.0", 100) + Route::routeRow("eth0", "0.0.0.0", "192.168.1.1", 200)
        + Route::routeRow("wlan0", "0.0.0.0", "10.0.0.1", 600);
    // With true the table fills itself on construction. The test on the real host passes false and
    // calls load instead.
    NetworkAdapterTable table(&source, true);

    // lo (loopback), docker0 (0.0.0.0) and eth1 (no address) are left out.
    EXPECT_EQ(table.count(), 4);
    // get takes the interface index, not a position: four adapters are held, yet 1, 5 and 6 give
    // null and 7 is found.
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
    // MAC addresses come out as upper-case hex without separators, and stay empty for devices that
    // have none. eth0 and wlan0 share the type text "1", so that number alone cannot make wlan0
    // wireless.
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
    FixtureNetworkInfoSource source = officeHost();
    // Not sorted: other destinations come between and after the default routes.
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("eth0", "0.0.0.0", "192.168.1.1", 20)
        + Route::routeRow("eth0", "192.168.1.0", "0.0.0.0", 0) + Route::routeRow("wlan0", "10.0.0.0", "0.0.0.0", 0)
        + Route::routeRow("wlan0", "0.0.0.0", "10.0.0.1", 10);
    NetworkAdapterTable table(&source, true);
    NetworkAdapter *adapter = table.findDefaultRouteAdapter();
    ASSERT_NE(adapter, nullptr);
    // Metric 10 on wlan0 beats 20 on eth0. The rows with metric 0 do not count, as their
    // destination is a network and not 0.0.0.0.
    EXPECT_EQ(adapter->index, 3u);

    CLString mac;
    CLString gateway;
    EXPECT_TRUE(getPrimaryMacAddress(mac, &source));
    EXPECT_TRUE(getDefaultGatewayAddress(gateway, &source));
    EXPECT_TRUE(mac == u"A0B1C2D3E4F5");
    EXPECT_TRUE(gateway == u"10.0.0.1");

    // The same routes the other way round give the same answer.
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("wlan0", "0.0.0.0", "10.0.0.1", 10)
        + Route::routeRow("eth0", "0.0.0.0", "192.168.1.1", 20);
    // Compares pointers: the search hands out the table's own adapter, the same object that get
    // returns.
    EXPECT_EQ(table.findDefaultRouteAdapter(), table.get(CLDouble(3)));
}

TEST(NetworkAdapterTableTest, AdapterWithoutUsableGatewayStillGivesItsMac)
{
    FixtureNetworkInfoSource source = officeHost();
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("eth0", "0.0.0.0", "0.0.0.0", 5);
    CLString gateway(u"untouched");
    CLString mac;
    EXPECT_FALSE(getDefaultGatewayAddress(gateway, &source));
    EXPECT_TRUE(gateway == u"untouched");
    EXPECT_TRUE(getPrimaryMacAddress(mac, &source));
    EXPECT_TRUE(mac == u"001A2B3C4D5E");
}

TEST(NetworkAdapterTableTest, NoDefaultRouteOrNoRouteTableGivesNoAdapter)
{
    FixtureNetworkInfoSource source = officeHost();
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("eth0", "192.168.1.0", "0.0.0.0", 0);
    NetworkAdapterTable table(&source, true);
    EXPECT_EQ(table.findDefaultRouteAdapter(), nullptr);

    // The rows now hold a usable default route, so the null below comes from the table being
    // unreadable and not from its contents.
    source.routeTableReadable = false;
    source.routeTable = std::string(Route::kRouteHeading) + Route::routeRow("eth0", "0.0.0.0", "192.168.1.1", 0);
    EXPECT_EQ(table.findDefaultRouteAdapter(), nullptr);
    CLString mac;
    EXPECT_FALSE(getPrimaryMacAddress(mac, &source));
}

TEST(NetworkAdapterTableTest, HostTableHoldsOnlyAddressedNonLoopbackAdapters)
{
    // The host's own source: every test program answers from a fixture otherwise.
    const LinuxNetworkInfoSource host;
    NetworkAdapterTable table(&host, false);
    ASSERT_TRUE(table.load());
    // Nothing is assumed about the machine: with no adapter beyond loopback the loop has nothing
    // to check.
    for (NetworkAdapter *adapter : table.values()) {
        SCOPED_TRACE(adapter->description.toQString().toStdString());
        EXPECT_TRUE(isIPv4Address(adapter->ipAddress));
        EXPECT_FALSE(adapter->ipAddress.startsWith(u"127."));
        // Two hex digits stand for each byte, so the length is even. An adapter without a MAC
        // passes with length 0.
        EXPECT_EQ(adapter->macAddress.length() % 2, 0);
    }
}

// Test programs answer the host's network questions from a fixture (the test
// environment puts it in place): a machine with loopback only signs in as any
// other. Null gives the host's own source back.
TEST(NetworkAdapterTableTest, ASourcePutInPlaceAnswersForTheHostUntilTakenBack)
{
    // Kept so that it can be put back at the end, since the setting is shared by the whole test
    // program.
    const NetworkInfoSource *environment = NetworkInfoSource::system();
    ASSERT_NE(dynamic_cast<const FixtureNetworkInfoSource *>(environment), nullptr);
    CLString mac;
    // Called without a source, the helper asks the one in place, here the environment's fixture.
    EXPECT_TRUE(getPrimaryMacAddress(mac));
    EXPECT_TRUE(mac == u"001A2B3C4D5E");

    FixtureNetworkInfoSource other = FixtureNetworkInfoSource::ethernetHost("10.1.1.1");
    NetworkInfoSource::setSystem(&other);
    CLString gateway;
    EXPECT_TRUE(getDefaultGatewayAddress(gateway));
    EXPECT_TRUE(gateway == u"10.1.1.1");
    // The source in place is a local of this test, so it has to be withdrawn before the function
    // returns.
    NetworkInfoSource::setSystem(nullptr);
    EXPECT_NE(dynamic_cast<const LinuxNetworkInfoSource *>(NetworkInfoSource::system()), nullptr);
    // Later tests in the same program need the fixture again, not the real host.
    NetworkInfoSource::setSystem(environment);
}
