/*
 * Reads proxy settings from the environment, takes gateway and hardware address from a temporary
 * adapter table, resolves SRV records through the system's resolver library, and checks, decodes
 * and encodes text. The SRV path is the longest: one query is parsed into sorted records and the
 * addresses that came with them, and only targets still lacking an address cause further queries.
 * Those queries share the first one's buffer, so everything needed from the first answer must be
 * copied out before they start.
 */
#include "NetworkHelpers.h"

#include "NetworkAdapterTable.h"
#include "NetworkInfoSource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// ---- system proxy ----

QString environmentValue(const char *lowerName, const char *upperName)
{
    const char *value = std::getenv(lowerName);
    // A variable that is set but empty counts as unset, so the upper-case name still gets its
    // turn.
    if (!value || !*value)
        value = std::getenv(upperName);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The scheme (lower-cased) and host of a URL; both empty when it has no "://".
void splitUrl(const QString &url, QString &scheme, QString &host)
{
    scheme.clear();
    host.clear();
    int schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return;
    scheme = url.left(schemeEnd).trimmed().toLower();
    int start = schemeEnd + 3;
    int end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    QString authority = url.mid(start, end - start);
    // Without an '@' lastIndexOf gives -1, and mid(0) keeps the whole text. Taking the last '@'
    // keeps one inside the user part from being read as the start of the host.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    // A bracketed IPv6 address contains colons, so it must be cut at the bracket and not at the
    // first ':': "[::1]:80" gives "::1".
    if (authority.startsWith(u'[')) {
        int close = authority.indexOf(u']');
        host = authority.mid(1, close < 0 ? -1 : close - 1);
    } else {
        // Without a port indexOf gives -1, for which left() returns the whole text.
        host = authority.left(authority.indexOf(u':'));
    }
    host = host.toLower();
}

// no_proxy: names separated by commas; "*" matches every host, a name matches
// itself and its subdomains, a leading dot is ignored.
bool bypassesProxy(const QString &host, const QString &noProxy)
{
    // A URL without "://" has no host here, so not even "*" bypasses the proxy for it.
    if (host.isEmpty())
        return false;
    const QStringList entries = noProxy.split(u',', Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        while (entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        // The dot put before the entry confines the match to whole labels: "example.org" covers
        // "mail.example.org" but not "myexample.org".
        if (host == entry || host.endsWith(u'.' + entry))
            return true;
    }
    return false;
}

// ---- DNS ----

struct SrvRecord
{
    uint16_t priority;
    uint16_t weight;
    uint16_t port;
    QByteArray target;
};

struct AddressRecord
{
    QByteArray owner;
    QByteArray address;
};

// One more than the 65535 bytes a DNS message can have. query() passes this size to the resolver
// whatever it is given, so each answer buffer must be at least this large.
constexpr int kAnswerSize = 65536;

// A resolver state on the system's configuration, or on the one server given.
class ResolverState
{
public:
    explicit ResolverState(const sockaddr_in *nameServer)
    {
        // res_ninit expects a zeroed state the first time it is used.
        std::memset(&m_state, 0, sizeof m_state);
        m_ready = res_ninit(&m_state) == 0;
        if (m_ready && nameServer) {
            // This must follow res_ninit, which fills in the configured servers; a count of 1
            // keeps the others from being asked.
            m_state.nscount = 1;
            m_state.nsaddr_list[0] = *nameServer;
        }
    }
    ~ResolverState()
    {
        if (m_ready)
            res_nclose(&m_state);
    }
    // A copy would close the same resolver state a second time.
    ResolverState(const ResolverState &) = delete;
    ResolverState &operator=(const ResolverState &) = delete;

    // The answer's length in the buffer, or -1 when the query failed.
    int query(const QByteArray &name, int type, unsigned char *answer)
    {
        if (!m_ready)
            return -1;
        return res_nquery(&m_state, name.constData(), ns_c_in, type, answer, kAnswerSize);
    }

private:
    struct __res_state m_state;
    bool m_ready = false;
};

QByteArray dottedAddress(const unsigned char *bytes)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, bytes, text, sizeof text))
        return QByteArray();
    return QByteArray(text);
}

// The A records of one section of a parsed answer.
void collectAddresses(ns_msg &message, ns_sect section, QList<AddressRecord> &out)
{
    int count = ns_msg_count(message, section);
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        if (ns_parserr(&message, section, i, &record) != 0)
            continue;
        // dottedAddress reads exactly four bytes, so a record of any other length must not reach
        // it.
        if (ns_rr_type(record) != ns_t_a || ns_rr_class(record) != ns_c_in || ns_rr_rdlen(record) != 4)
            continue;
        out.append({QByteArray(ns_rr_name(record)), dottedAddress(ns_rr_rdata(record))});
    }
}

// The first address of an A query for the name; answered tells whether the
// query itself succeeded.
QByteArray lookUpAddress(ResolverState &resolver, const QByteArray &name, unsigned char *buffer, bool &answered)
{
    // Overwrites the buffer, so an ns_msg parsed from it earlier must not be used after this call.
    answered = false;
    int length = resolver.query(name, ns_t_a, buffer);
    ns_msg message;
    if (length < 0 || ns_initparse(buffer, length, &message) != 0)
        return QByteArray();
    answered = true;
    QList<AddressRecord> addresses;
    collectAddresses(message, ns_s_an, addresses);
    return addresses.isEmpty() ? QByteArray() : addresses.first().address;
}

// Priority ascending, then weight ascending; an equal record goes first.
void placeInOrder(QList<SrvRecord> &records, const SrvRecord &record)
{
    // With (10,5) and (10,20) placed, a new (10,20) passes the first, stops at the second and is
    // inserted at position 1, before its equal.
    int position = 0;
    while (position < records.size()) {
        const SrvRecord &placed = records[position];
        if (placed.priority > record.priority || (placed.priority == record.priority && placed.weight >= record.weight))
            break;
        ++position;
    }
    records.insert(position, record);
}

int hexDigit(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return -1;
}

} // namespace

bool getSystemProxy(CLString &proxy, const CLString &url)
{
    QString scheme;
    QString host;
    splitUrl(url.toQString(), scheme, host);
    // Any scheme but https takes the http variables, also the empty one of a URL that could not be
    // split.
    QString value = scheme == QLatin1String("https") ? environmentValue("https_proxy", "HTTPS_PROXY")
                                                     : environmentValue("http_proxy", "HTTP_PROXY");
    if (!value.isEmpty() && bypassesProxy(host, environmentValue("no_proxy", "NO_PROXY")))
        value.clear();
    proxy = CLString(value);
    return true;
}

bool getDefaultGatewayAddress(CLString &out, const NetworkInfoSource *source)
{
    NetworkAdapterTable table(source ? source : NetworkInfoSource::system(), true);
    NetworkAdapter *adapter = table.findDefaultRouteAdapter();
    if (!adapter || adapter->gateway.isEmpty())
        return false;
    // The record belongs to the local table and is deleted with it on return, so only its text is
    // handed out. On failure out keeps its old value.
    out = adapter->gateway;
    return true;
}

bool getPrimaryMacAddress(CLString &out, const NetworkInfoSource *source)
{
    NetworkAdapterTable table(source ? source : NetworkInfoSource::system(), true);
    NetworkAdapter *adapter = table.findDefaultRouteAdapter();
    if (!adapter)
        return false;
    out = adapter->macAddress;
    return true;
}

bool isIPv4Address(const CLString &text)
{
    CLList<CLString> pieces;
    if (text.split(pieces, u'.') != 4)
        return false;
    for (const CLString *piece : pieces) {
        if (piece->isEmpty())
            return false;
        // Digits only, counted without wrapping so that a long run of digits
        // cannot come back as a small number.
        uint32_t value = 0;
        for (int i = 0; i < piece->length(); ++i) {
            char16_t unit = piece->charAt(i);
            if (unit < u'0' || unit > u'9')
                return false;
            value = value * 10 + (unit - u'0');
            // Checking after each digit keeps value at 2559 or less (255 * 10 + 9), far from
            // wrapping.
            if (value > 255)
                return false;
        }
        // Refuses "00" and "000", whose value is 0 but whose text is not "0".
        if (value == 0 && *piece != u"0")
            return false;
    }
    return true;
}

bool resolveSrvRecords(
    const CLString &name, CLStringList &hosts, CLList<CLInteger> &ports, const sockaddr_in *nameServer)
{
    if (isIPv4Address(name))
        return false;
    const QByteArray queryName = name.toQString().toUtf8();
    if (queryName.isEmpty())
        return false;
    // storage owns the bytes that buffer and message point into, so it must be neither resized nor
    // reassigned while they are in use.
    QByteArray storage(kAnswerSize, '\0');
    auto *buffer = reinterpret_cast<unsigned char *>(storage.data());
    ResolverState resolver(nameServer);
    int length = resolver.query(queryName, ns_t_srv, buffer);
    ns_msg message;
    if (length < 0 || ns_initparse(buffer, length, &message) != 0)
        return false;

    QList<SrvRecord> records;
    int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0)
            continue;
        // Six bytes of priority, weight and port, and at least one byte of target name.
        if (ns_rr_type(record) != ns_t_srv || ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char *data = ns_rr_rdata(record);
        char target[NS_MAXDNAME] = {};
        // The name may be compressed, that is, point back to an earlier part of the message;
        // dn_expand therefore needs the message's bounds as well as the position.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0)
            continue;
        SrvRecord srv;
        // ns_get16 reads big-endian: the bytes 00 0A 00 05 13 C4 give priority 10, weight 5 and
        // port 5060.
        srv.priority = static_cast<uint16_t>(ns_get16(data));
        srv.weight = static_cast<uint16_t>(ns_get16(data + 2));
        srv.port = static_cast<uint16_t>(ns_get16(data + 4));
        srv.target = QByteArray(target);
        placeInOrder(records, srv);
    }
    QList<AddressRecord> addresses;
    // Answer records are collected before additional ones, and the search below takes the first
    // match, so an address in the answer section wins.
    collectAddresses(message, ns_s_an, addresses);
    collectAddresses(message, ns_s_ar, addresses);

    // The buffer is reused for the address queries below; the records above are copies.
    for (const SrvRecord &record : records) {
        QByteArray host;
        for (const AddressRecord &address : addresses) {
            // An exact comparison of bytes; a target that matches no owner gets an address query
            // of its own.
            if (address.owner == record.target) {
                host = address.address;
                break;
            }
        }
        if (host.isEmpty()) {
            bool answered = false;
            host = lookUpAddress(resolver, record.target, buffer, answered);
            // Neither an address nor an answer: the caller can still try the name.
            if (host.isEmpty())
                host = record.target;
        }
        CLInteger *port = new CLInteger(record.port);
        // The port is created before the host is appended, so a failed append leaves only the port
        // to release. Pairs added for earlier records stay in the lists although the result is
        // false.
        if (!port || !hosts.append(CLString(QString::fromUtf8(host)))) {
            delete port;
            return false;
        }
        if (!ports.add(port)) {
            delete port;
            // Takes back the host just appended, so that both lists keep the same length and
            // position i still means the same server in each.
            delete hosts.removeAt(hosts.count() - 1);
            return false;
        }
    }
    return true;
}

bool urlDecode(const CLString &in, CLString &out)
{
    // Each input unit yields at most one output unit, so the input's length is room enough.
    if (!out.ensureAvailable(in.length()))
        return false;
    const int length = in.length();
    for (int i = 0; i < length; ++i) {
        char16_t unit = in.charAt(i);
        if (unit == u'%') {
            // Both digits must lie inside the text: "%4" fails with 0 + 2 >= 2, while "%41" passes
            // and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= length)
                return false;
            int high = hexDigit(in.charAt(i + 1));
            int low = hexDigit(in.charAt(i + 2));
            if (high < 0 || low < 0)
                return false;
            out.append(static_cast<char16_t>(high * 16 + low));
            // Skips the two digits; the loop's own step then passes the '%'.
            i += 2;
        } else if (unit == u'+') {
            out.append(u' ');
        } else {
            out.append(unit);
        }
    }
    return true;
}

bool urlEncode(const CLString &in, CLString &out)
{
    CURL *handle = curl_easy_init();
    if (!handle)
        return false;
    const QByteArray bytes = in.toQString().toUtf8();
    // For an empty string the length is 0, which tells libcurl to measure the text itself; the
    // result is then an empty string, not a failure.
    char *escaped = curl_easy_escape(handle, bytes.constData(), static_cast<int>(std::strlen(bytes.constData())));
    bool ok = escaped != nullptr;
    if (ok) {
        // The escaped text is pure ASCII, so reading it as Latin-1 loses nothing. It is libcurl's
        // memory and must go back through curl_free.
        out = CLString(escaped, CLString::EncodingLatin1);
        curl_free(escaped);
    }
    curl_easy_cleanup(handle);
    return ok;
}
