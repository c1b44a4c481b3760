/*
 * Checks percent-decoding and encoding, the IPv4 test, the choice of a system proxy and the
 * resolving of SRV records. Most tests run a table of inputs and expected results through one
 * helper. The proxy test changes the process's environment, so it holds a ProxyEnvironment for its
 * whole body. The SRV tests share a fixture that fills a DNS server, starts it and hands its
 * address to the resolver; the questions it counts show what was asked as well as what came back.
 */
#include "NetworkHelpers.h"

#include "LoopbackDnsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compares and prints as UTF-8, which keeps different texts apart: U+00C3 U+00A9 becomes the bytes
// C3 83 C2 A9, a single U+00E9 only C3 A9.
std::string text(const CLString &value)
{
    return value.toQString().toStdString();
}

// Sets proxy variables for one test and restores the previous values after it.
class ProxyEnvironment
{
public:
    // Clears the variables as well as saving them, so that the settings of the machine running the
    // tests can't change a result.
    ProxyEnvironment()
    {
        for (const char *name : kNames) {
            const char *value = std::getenv(name);
            // An unset variable is kept apart from an empty one, so the destructor can put back
            // either. The text is copied because getenv's pointer may not outlive the unsetenv.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // Only names in kNames are restored; a variable set under another name would stay for later
    // tests.
    void set(const char *name, const char *value) { setenv(name, value, 1); }

private:
    static constexpr const char *kNames[]
        = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"};
    std::vector<std::optional<std::string>> m_saved;
};

} // namespace

// A refused text still leaves what was decoded before the broken escape: "ab%G1" gives false with
// "ab" in out.
TEST(NetworkHelpersTest, UrlDecodeDecodesEscapesAndPlusAndRejectsBrokenEscapes)
{
    struct Case
    {
        const char16_t *in;
        bool ok;
        const char16_t *out;
    };
    const Case cases[] = {
        {u"a+b%20c", true, u"a b c"},
        {u"%41%7a%7A", true, u"Azz"},
        {u"%C3%A9", true, u"\u00c3\u00a9"}, // one unit per escape, no UTF-8 combining
        {u"plain", true, u"plain"},
        {u"%4", false, u""},
        {u"ab%G1", false, u"ab"},
        {u"%", false, u""},
        {u"x%2", false, u"x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(CLString(c.in)));
        CLString out;
        EXPECT_EQ(urlDecode(CLString(c.in), out), c.ok);
        EXPECT_EQ(text(out), text(CLString(c.out)));
    }
    // Decoded text goes after what out already holds.
    CLString out(u"q=");
    EXPECT_TRUE(urlDecode(CLString(u"x%2By"), out));
    EXPECT_EQ(text(out), "q=x+y");
}

TEST(NetworkHelpersTest, UrlEncodeEscapesUtf8BytesAndKeepsUnreserved)
{
    struct Case
    {
        const char16_t *in;
        const char *out;
    };
    const Case cases[] = {
        {u"a \u00e9", "a%20%C3%A9"},
        {u"AZaz09-._~", "AZaz09-._~"},
        {u"user@host/path?x=1&y=2", "user%40host%2Fpath%3Fx%3D1%26y%3D2"},
        {u"\U0001F600", "%F0%9F%98%80"},
        {u"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        // Unlike urlDecode, which appends, urlEncode replaces what out holds: "old" must be gone
        // even for an empty input.
        CLString out(u"old");
        EXPECT_TRUE(urlEncode(CLString(c.in), out));
        EXPECT_EQ(text(out), c.out);
    }
}

TEST(NetworkHelpersTest, Ipv4TestAcceptsOnlyFourDottedNumbers)
{
    struct Case
    {
        const char16_t *in;
        bool ok;
    };
    // 4294967297 is 2^32 + 1, so a 32-bit value that overflowed unnoticed would read as 1.
    const Case cases[] = {
        {u"10.0.0.1", true},
        {u"255.255.255.255", true},
        {u"0.0.0.0", true},
        {u"010.1.1.1", true},
        {u"10.00.0.1", false},
        {u"10.0.0", false},
        {u"1.2.3.4.", false},
        {u"256.1.1.1", false},
        {u"-1.1.1.1", false},
        {u"1.1.1.1a", false},
        {u" 1.1.1.1", false},
        {u"4294967297.0.0.1", false}, // must not wrap round to 1
        {u"a.b.c.d", false},
        {u"", false},
        {u"sip.example.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(CLString(c.in)));
        EXPECT_EQ(isIPv4Address(CLString(c.in)), c.ok);
    }
}

TEST(NetworkHelpersTest, SystemProxyFollowsSchemeVariablesAndNoProxy)
{
    ProxyEnvironment environment;
    // The old value must be cleared, and having no proxy counts as success.
    CLString proxy(u"stale");
    EXPECT_TRUE(getSystemProxy(proxy, CLString(u"http://example.com/")));
    EXPECT_TRUE(proxy.isEmpty());

    // One name is lower case and the other upper case, so both spellings are tried. The blank
    // after the comma in no_proxy must be skipped for .internal.example to match.
    environment.set("http_proxy", "http://plain.proxy:3128");
    environment.set("HTTPS_PROXY", "secure.proxy:8443");
    environment.set("no_proxy", "localhost, .internal.example,intranet");

    struct Case
    {
        const char16_t *url;
        const char *proxy;
    };
    // A no_proxy entry matches the whole host name, whatever its case or port: "intranet" covers
    // neither notintranet nor intranet.evil.com. An entry with a leading dot covers the domain
    // itself and the hosts below it. An empty URL gets the http proxy.
    const Case cases[] = {
        {u"http://example.com/a", "http://plain.proxy:3128"},
        {u"HTTPS://example.com/a", "secure.proxy:8443"},
        {u"https://user:pw@example.com:8443/a", "secure.proxy:8443"},
        {u"http://localhost:8080/", ""},
        {u"http://LOCALHOST/", ""},
        {u"https://host.internal.example/x", ""},
        {u"https://internal.example/x", ""},
        {u"http://intranet/", ""},
        {u"http://notintranet/", "http://plain.proxy:3128"},
        {u"http://intranet.evil.com/", "http://plain.proxy:3128"},
        {u"", "http://plain.proxy:3128"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(CLString(c.url)));
        EXPECT_TRUE(getSystemProxy(proxy, CLString(c.url)));
        EXPECT_EQ(text(proxy), c.proxy);
    }

    // The lower-case form wins; a list form is passed on unchanged; "*" bypasses every host.
    environment.set("https_proxy", "http=a:1;https=b:2");
    EXPECT_TRUE(getSystemProxy(proxy, CLString(u"https://example.com/")));
    EXPECT_EQ(text(proxy), "http=a:1;https=b:2");
    // https_proxy is still set, so the empty result comes from the bypass.
    environment.set("no_proxy", "*");
    EXPECT_TRUE(getSystemProxy(proxy, CLString(u"https://example.com/")));
    EXPECT_TRUE(proxy.isEmpty());
}

class SrvResolutionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two targets carry their address in the additional section, one needs
        // an address query and one cannot be resolved at all.
        dns.addAnswer(LoopbackDnsServer::srv("_sip._udp.example.test", 10, 0, 5060, "late.example.test"));
        // This record and the one for unknown.example.test share priority and weight, so the
        // expected order depends on which is added first.
        dns.addAnswer(LoopbackDnsServer::srv("_sip._udp.example.test", 5, 20, 5061, "heavy.example.test"));
        dns.addAnswer(LoopbackDnsServer::srv("_sip._udp.example.test", 5, 10, 5062, "light.example.test"));
        dns.addAnswer(LoopbackDnsServer::srv("_sip._udp.example.test", 5, 20, 5063, "unknown.example.test"));
        dns.addAdditional("_sip._udp.example.test", LoopbackDnsServer::TypeSrv,
            LoopbackDnsServer::a("heavy.example.test", "192.0.2.20"));
        dns.addAdditional("_sip._udp.example.test", LoopbackDnsServer::TypeSrv,
            LoopbackDnsServer::a("light.example.test", "192.0.2.10"));
        dns.addAnswer(LoopbackDnsServer::a("late.example.test", "198.51.100.7"));
        // A fatal failure here keeps the test body from running against a server that did not
        // start.
        ASSERT_TRUE(dns.start());
        server = dns.address();
    }

    LoopbackDnsServer dns;
    sockaddr_in server {};
};

TEST_F(SrvResolutionTest, TargetsComeByPriorityThenWeightWithAddresses)
{
    CLStringList hosts;
    CLList<CLInteger> ports;
    ASSERT_TRUE(resolveSrvRecords(CLString(u"_sip._udp.example.test"), hosts, ports, &server));
    // Host i belongs to port i. The counts are asserted first because the loop dereferences what
    // get(i) returns.
    ASSERT_EQ(hosts.count(), 4);
    ASSERT_EQ(ports.count(), 4);

    // Priority 5 before 10; weight 10 before 20; of the two equal records the later one first.
    const char *expectedHosts[] = {"192.0.2.10", "unknown.example.test", "192.0.2.20", "198.51.100.7"};
    // No address exists for unknown.example.test, so its name stands in the list as the host and
    // the record is not dropped.
    const int expectedPorts[] = {5062, 5063, 5061, 5060};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(*hosts.get(i)), expectedHosts[i]);
        EXPECT_EQ(ports.get(i)->intValue(), expectedPorts[i]);
    }
    // Targets answered in the additional section need no query of their own.
    EXPECT_EQ(dns.questions("heavy.example.test", LoopbackDnsServer::TypeA), 0);
    // The address of late.example.test is not in the SRV reply, so it costs one query of its own.
    EXPECT_EQ(dns.questions("late.example.test", LoopbackDnsServer::TypeA), 1);
    EXPECT_EQ(dns.questions("unknown.example.test", LoopbackDnsServer::TypeA), 1);
}

TEST_F(SrvResolutionTest, LiteralAddressAndUnknownNameFail)
{
    CLStringList hosts;
    CLList<CLInteger> ports;
    // A literal address is refused before any query is sent, an unknown name only after one. Both
    // leave the lists empty.
    EXPECT_FALSE(resolveSrvRecords(CLString(u"192.0.2.1"), hosts, ports, &server));
    EXPECT_EQ(dns.questions("192.0.2.1", LoopbackDnsServer::TypeSrv), 0);
    EXPECT_FALSE(resolveSrvRecords(CLString(u"_sip._tcp.nowhere.test"), hosts, ports, &server));
    EXPECT_EQ(dns.questions("_sip._tcp.nowhere.test", LoopbackDnsServer::TypeSrv), 1);
    EXPECT_EQ(hosts.count(), 0);
    EXPECT_EQ(ports.count(), 0);
}
