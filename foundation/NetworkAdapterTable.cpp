/*
 * Joins the source's interface list, its per-device files and its route text into adapter records,
 * and picks the one that carries the default route. load() reads the route text once and matches
 * rows to interfaces by name. findDefaultRouteAdapter() reads the text afresh and turns a row's
 * name into an interface index, which is the key load() stored the record under. It therefore
 * finds only adapters that an earlier load() put in the table.
 */
#include "NetworkAdapterTable.h"

#include "NetworkInfoSource.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Kernel device types (linux/if_arp.h) and route flags (linux/route.h).
constexpr int kDeviceTypeEthernet = 1;
constexpr int kDeviceTypePpp = 512;
constexpr int kDeviceTypeLoopback = 772;

struct RouteRow
{
    QByteArray interfaceName;
    uint32_t destination = 0; // network byte order, as the kernel prints it
    uint32_t gateway = 0;
    uint32_t metric = 0;
};

// Fails on an empty field, a non-hexadecimal character or a value beyond 32 bits, which makes the
// caller drop the whole row.
bool parseHexWord(const QByteArray &text, uint32_t &out)
{
    bool ok = false;
    out = text.toUInt(&ok, 16);
    return ok;
}

// The rows of a /proc/net/route text; the heading and malformed lines are skipped.
QList<RouteRow> parseRouteTable(const QByteArray &text)
{
    QList<RouteRow> rows;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        // The columns are padded with tabs and blanks; simplified() reduces each run to one space,
        // so the split yields no empty fields and the column numbers hold.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // This also drops the empty piece after the final newline, and keeps the reads up to
        // fields[6] in range.
        if (fields.size() < 8)
            continue;
        RouteRow row;
        bool metricOk = false;
        row.interfaceName = fields[0];
        // The metric is printed in decimal, unlike the hexadecimal address columns.
        row.metric = fields[6].toUInt(&metricOk, 10);
        if (!metricOk || !parseHexWord(fields[1], row.destination) || !parseHexWord(fields[2], row.gateway))
            continue;
        rows.append(row);
    }
    return rows;
}

// No byte swap is needed: on a little-endian machine the route text "0102A8C0" parses to
// 0x0102A8C0, which lies in memory as C0 A8 02 01 and prints as 192.168.2.1.
CLString dottedAddress(uint32_t networkOrder)
{
    in_addr address {};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return CLString();
    return CLString(text, CLString::EncodingLatin1);
}

CLString macText(const uint8_t *bytes, int length)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    CLString text(2 * length);
    for (int i = 0; i < length; ++i) {
        // High half first: the byte 0x0A gives '0', then 'A'.
        text.append(digits[bytes[i] >> 4]);
        text.append(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// Sets *loopback but does not clear it, so a flag the interface list already gave survives. An
// unreadable or non-numeric type file gives TypeOther.
int deviceType(const NetworkInfoSource &source, const CLString &name, bool *loopback)
{
    bool ok = false;
    int kernelType = source.readDeviceFile(name, "type").trimmed().toInt(&ok);
    if (!ok)
        return NetworkAdapter::TypeOther;
    if (kernelType == kDeviceTypeLoopback)
        *loopback = true;
    if (kernelType == kDeviceTypePpp)
        return NetworkAdapter::TypePpp;
    if (kernelType != kDeviceTypeEthernet)
        return NetworkAdapter::TypeOther;
    // Wireless devices are Ethernet-framed; the kernel tells them apart in uevent.
    const QList<QByteArray> lines = source.readDeviceFile(name, "uevent").split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed() == "DEVTYPE=wlan")
            return NetworkAdapter::TypeWireless;
    }
    return NetworkAdapter::TypeEthernet;
}

} // namespace

NetworkAdapterTable::NetworkAdapterTable(bool load)
    : NetworkAdapterTable(NetworkInfoSource::system(), load)
{ }

NetworkAdapterTable::NetworkAdapterTable(const NetworkInfoSource *source, bool load)
    : m_source(source)
{
    // The result of load() is dropped here; a caller that must tell a failed read from a host
    // without adapters passes false and calls load() itself.
    if (load)
        this->load();
}

bool NetworkAdapterTable::load()
{
    CLList<NetworkInfoSource::Interface> interfaces;
    if (!m_source || !m_source->readInterfaces(interfaces))
        return false;
    QByteArray routeText;
    QList<RouteRow> routes;
    // Missing routes are no failure: the adapters are still loaded, with empty gateways.
    if (m_source->readRouteTable(routeText))
        routes = parseRouteTable(routeText);

    for (const NetworkInfoSource::Interface *item : interfaces) {
        bool loopback = item->loopback;
        int type = deviceType(*m_source, item->name, &loopback);
        if (loopback || item->ipv4Address.isEmpty() || item->ipv4Address == u"0.0.0.0")
            continue;
        NetworkAdapter *adapter = new NetworkAdapter;
        if (!adapter)
            continue;
        adapter->index = item->index;
        adapter->description = item->name;
        adapter->type = type;
        adapter->macAddress = macText(item->hardwareAddress, item->hardwareAddressLength);
        adapter->ipAddress = item->ipv4Address;
        const QByteArray name = item->name.toQString().toUtf8();
        for (const RouteRow &row : routes) {
            // A default route with gateway 0 leads straight onto the link, so the search goes on
            // to a later row. The first match in the table's order wins here, whatever its metric.
            if (row.destination == 0 && row.gateway != 0 && row.interfaceName == name) {
                adapter->gateway = dottedAddress(row.gateway);
                break;
            }
        }
        // A refused record has not passed to the table and must be deleted here.
        if (!put(CLDouble(item->index), adapter))
            delete adapter;
    }
    return true;
}

NetworkAdapter *NetworkAdapterTable::findDefaultRouteAdapter() const
{
    QByteArray routeText;
    if (!m_source || !m_source->readRouteTable(routeText))
        return nullptr;
    // The kernel does not sort its table: every default route is weighed.
    NetworkAdapter *choice = nullptr;
    uint32_t bound = 0;
    for (const RouteRow &row : parseRouteTable(routeText)) {
        if (row.destination != 0)
            continue;
        // On equal metrics the earlier row stays: with 600, 100, 100 and all three adapters
        // loaded, the second row replaces the first and the third is skipped.
        if (choice && row.metric >= bound)
            continue;
        uint32_t index = m_source->interfaceIndex(CLString(QString::fromUtf8(row.interfaceName)));
        choice = get(CLDouble(index));
        bound = row.metric;
    }
    return choice;
}
