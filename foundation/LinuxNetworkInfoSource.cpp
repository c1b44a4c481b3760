/*
 * Reads interfaces, device files and routes straight from the system at each call and caches
 * nothing. Interfaces come from one walk over the getifaddrs list, merged by name; the text files
 * share one bounded reader. Names that go into a path or an index lookup are checked first.
 * NetworkInfoSource::system() hands out this source unless setSystem() has put another in its
 * place.
 */
#include "LinuxNetworkInfoSource.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Kernel text files are small; anything larger than this is not what we expect.
constexpr qsizetype kMaxFileSize = 1 << 20;

// False when the file cannot be opened or a read fails; after a failed read, out keeps the bytes
// that came before it.
bool readSmallFile(const QByteArray &path, QByteArray &out)
{
    out.clear();
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    bool ok = true;
    // The limit is tested before each read, so out can pass 1048576 bytes by at most 4095.
    while (out.size() < kMaxFileSize) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; try again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out.append(chunk, static_cast<int>(n));
    }
    ::close(fd);
    return ok;
}

// A device name from the kernel never holds a slash; refuse anything that
// would leave /sys/class/net.
bool isPlainDeviceName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

NetworkInfoSource::Interface *findByName(CLList<NetworkInfoSource::Interface> &list, const CLString &name)
{
    for (NetworkInfoSource::Interface *item : list) {
        if (item->name == name)
            return item;
    }
    return nullptr;
}

} // namespace

// getifaddrs gives one entry per address, so an interface with several addresses turns up several
// times; entries are merged by name into one Interface. On failure, out keeps what was gathered up
// to then.
bool LinuxNetworkInfoSource::readInterfaces(CLList<Interface> &out) const
{
    ifaddrs *addresses = nullptr;
    if (getifaddrs(&addresses) != 0)
        return false;
    bool ok = true;
    for (ifaddrs *entry = addresses; entry && ok; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        CLString name(entry->ifa_name, CLString::EncodingUtf8);
        Interface *item = findByName(out, name);
        if (!item) {
            item = new (std::nothrow) Interface;
            // Only an item the list has accepted stays alive; the others are deleted here, and the
            // walk ends through ok so that freeifaddrs still runs.
            if (!item || !out.add(item)) {
                delete item;
                ok = false;
                break;
            }
            item->name = name;
            item->index = if_nametoindex(entry->ifa_name);
            item->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        }
        // An interface without an address is still listed, with its name, index and loopback flag.
        if (!entry->ifa_addr)
            continue;
        // The first IPv4 address wins; later ones of the same interface are ignored.
        if (entry->ifa_addr->sa_family == AF_INET && item->ipv4Address.isEmpty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                item->ipv4Address = CLString(text, CLString::EncodingLatin1);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            int length = link->sll_halen;
            // Never read past sll_addr, which has 8 bytes: a reported length of 20 is cut to 8.
            if (length > static_cast<int>(sizeof link->sll_addr))
                length = sizeof link->sll_addr;
            std::memcpy(item->hardwareAddress, link->sll_addr, static_cast<size_t>(length));
            item->hardwareAddressLength = length;
            if (link->sll_ifindex > 0)
                item->index = static_cast<uint32_t>(link->sll_ifindex);
        }
    }
    freeifaddrs(addresses);
    return ok;
}

QByteArray LinuxNetworkInfoSource::readDeviceFile(const CLString &interfaceName, const char *file) const
{
    QByteArray name = interfaceName.toQString().toUtf8();
    QByteArray out;
    // Both parts end up in the path, so both are checked. A refused name and a file that cannot be
    // opened give the same empty result.
    if (!isPlainDeviceName(name) || !isPlainDeviceName(QByteArray(file)))
        return out;
    readSmallFile("/sys/class/net/" + name + "/" + file, out);
    return out;
}

bool LinuxNetworkInfoSource::readRouteTable(QByteArray &out) const
{
    return readSmallFile("/proc/net/route", out);
}

uint32_t LinuxNetworkInfoSource::interfaceIndex(const CLString &interfaceName) const
{
    QByteArray name = interfaceName.toQString().toUtf8();
    // 0 is also what if_nametoindex returns for an unknown name, so callers have one value to
    // test.
    return isPlainDeviceName(name) ? if_nametoindex(name.constData()) : 0;
}

namespace {

// Not owned: whoever sets a replacement keeps it alive while it can be used. Null brings back the
// host's source.
std::atomic<const NetworkInfoSource *> g_replacement {nullptr};

} // namespace

const NetworkInfoSource *NetworkInfoSource::system()
{
    static const LinuxNetworkInfoSource host;
    // Pairs with the release store in setSystem(), so a thread that sees the pointer also sees the
    // object behind it fully built.
    const NetworkInfoSource *replacement = g_replacement.load(std::memory_order_acquire);
    return replacement ? replacement : &host;
}

void NetworkInfoSource::setSystem(const NetworkInfoSource *source)
{
    g_replacement.store(source, std::memory_order_release);
}
