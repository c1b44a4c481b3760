// The SOCKS5 client: its messages, how it reads answers in any fragmentation, the UDP
// header, and how it ends an exchange with a hostile proxy.

#include "PjPoolTest.h"
#include "ScriptedSocksProxy.h"
#include "socks5.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Bytes = std::string;
// The bytes travel as a std::string, so zero bytes inside a message count toward its length and
// take part in comparisons.
Bytes hex(const std::string &text)
{
    return ScriptedSocksProxy::bytes(text);
}

// Builds a socket address from a numeric host and a port. The helper returns a value, so it can
// use EXPECT but not ASSERT, which needs a void function; after a failure the caller still goes on
// with the result.
pj_sockaddr address(const char *host, int port)
{
    pj_sockaddr result;
    pj_str_t text = pj_str(const_cast<char *>(host));
    const int family = std::string(host).find(':') != std::string::npos ? pj_AF_INET6() : pj_AF_INET();
    EXPECT_EQ(pj_sockaddr_init(family, &result, &text, static_cast<pj_uint16_t>(port)), PJ_SUCCESS);
    return result;
}

std::string text(const pj_sockaddr &a)
{
    // The extra ten bytes leave room for what is printed around the address: two brackets, a colon
    // and up to five port digits. Flags 3 ask for the port (1) and for brackets around IPv6 (2),
    // giving "[2001:db8::7]:40000".
    char buffer[PJ_INET6_ADDRSTRLEN + 10];
    return pj_sockaddr_print(&a, buffer, sizeof buffer, 3);
}

// What one exchange reported through its callbacks.
struct Outcome
{
    // -1 means not reported yet, 0 failed and 1 succeeded, here and in requested. Both are atomic
    // because, in the tests with a real socket, the poller thread writes them while the test
    // thread waits on them.
    std::atomic<int> negotiated {-1};
    std::atomic<int> requested {-1};
    std::mutex lock;
    std::string bound;
    // The request to make once negotiated: CONNECT (true) or UDP ASSOCIATE.
    bool connect = false;
    pj_sockaddr target = address("192.0.2.10", 5060);

    // A failed negotiation is an end in itself, since onNegotiated then makes no request and
    // requested stays -1. After a successful one the end comes with requested.
    bool finished() const { return negotiated == 0 || requested >= 0; }
};

void onRequested(socks5_context *, const pj_sockaddr *bound, pj_bool_t ok, void *data)
{
    auto *outcome = static_cast<Outcome *>(data);
    // The address may be null; bound then keeps its earlier value.
    if (bound) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->bound = text(*bound);
    }
    // Stored after bound, so a test thread that sees requested set can read bound without taking
    // the lock.
    outcome->requested = ok ? 1 : 0;
}

// Chains the second half of the exchange to the first: the request goes out from inside the
// negotiation callback, with the same Outcome as its data. The Outcome must therefore outlive both
// steps.
void onNegotiated(socks5_context *context, pj_bool_t ok, void *data)
{
    auto *outcome = static_cast<Outcome *>(data);
    outcome->negotiated = ok ? 1 : 0;
    if (!ok)
        return;
    pj_status_t status = outcome->connect ? socks5_connect(context, &outcome->target, &onRequested, outcome)
                                          : socks5_udp_associate(context, &outcome->target, &onRequested, outcome);
    EXPECT_EQ(status, PJ_SUCCESS);
}

// Stands in for the carrying connection's send. It appends, so a message sent in several parts
// still compares as one, and tests clear the buffer between steps to look at a single message.
pj_status_t appendSent(socks5_context *, const void *data, pj_size_t length, void *sender)
{
    static_cast<Bytes *>(sender)->append(static_cast<const char *>(data), length);
    return PJ_SUCCESS;
}

// Runs the client without a socket: what it sends lands in sent, and the test supplies the proxy's
// answers through socks5_feed. The callbacks run within these calls, so results can be checked on
// the next line without waiting.
class Socks5CarriedTest : public PjPoolTest
{
protected:
    // The proxy's host matters although nothing connects to it: it is the address expected in
    // bound when a reply names an unspecified address or a domain name.
    socks5_context *carried(const char *proxyHost = "198.51.100.1", int proxyPort = 1080)
    {
        pj_sockaddr proxy = address(proxyHost, proxyPort);
        socks5_context *context = nullptr;
        EXPECT_EQ(socks5_create_carried(pool, &proxy, SOCKS5_KIND_STREAM, &appendSent, &sent, &context), PJ_SUCCESS);
        return context;
    }

    // Negotiates without authentication and sends the CONNECT.
    socks5_context *connected(Outcome &outcome)
    {
        socks5_context *context = carried();
        outcome.connect = true;
        EXPECT_EQ(socks5_negotiate(context, nullptr, nullptr, &onNegotiated, &outcome), PJ_SUCCESS);
        // Drops the greeting, so that after the feed below sent holds the CONNECT request alone.
        sent.clear();
        // The answer 05 00 selects no authentication. It contains a zero byte, so its length is
        // given explicitly.
        socks5_feed(context, "\x05\x00", 2);
        EXPECT_EQ(outcome.negotiated, 1);
        return context;
    }

    Bytes sent;
};

// Runs the client over real sockets against a scripted proxy. A poller thread drives the ioqueue
// and thus runs the callbacks, while the test thread waits in exchange() and then checks the
// Outcome.
class Socks5ProxyTest : public PjPoolTest
{
protected:
    void SetUp() override
    {
        PjPoolTest::SetUp();
        // The ioqueue must exist before the poller starts, because the thread uses it at once.
        ASSERT_EQ(pj_ioqueue_create(pool, 16, &ioqueue), PJ_SUCCESS);
        poller = std::thread([this] {
            pj_thread_desc desc;
            pj_thread_t *self = nullptr;
            // PJLIB requires a thread it did not create to register before calling it. The
            // descriptor must stay valid as long as the thread uses PJLIB, so it lives on the
            // thread's own stack.
            pj_thread_register("socks5-test", desc, &self);
            while (!stopping) {
                // Zero seconds and 10 milliseconds: the short limit lets the loop notice stopping
                // even when no socket has events.
                pj_time_val timeout {0, 10};
                pj_ioqueue_poll(ioqueue, &timeout);
            }
        });
    }

    void TearDown() override
    {
        // The flag must be set before the join, or the poller would never leave its loop; the join
        // must come before the ioqueue is destroyed, because the poller still uses it.
        stopping = true;
        poller.join();
        // Let closed sockets' keys finish on the ioqueue before it goes.
        pj_ioqueue_destroy(ioqueue);
        // The base fixture goes down last, since the ioqueue was created from pool.
        PjPoolTest::TearDown();
    }

    // Runs one exchange against a proxy on port; waits (bounded) for its end.
    void exchange(int port, const char *user, const char *password, Outcome &outcome, socks5_context *&context,
        const char *host = "127.0.0.1")
    {
        // The context is handed back open, so the caller can read its error and must close it.
        // Running out of time is not reported here: callers check finished() or the results
        // themselves.
        pj_sockaddr proxy = address(host, port);
        ASSERT_EQ(socks5_create(&cache().factory, ioqueue, &proxy, SOCKS5_KIND_DATAGRAM, nullptr, &context), PJ_SUCCESS);
        // Missing credentials are passed as empty strings, not as null pointers; the null case is
        // covered by the carried greeting test.
        pj_str_t userText = pj_str(const_cast<char *>(user ? user : ""));
        pj_str_t passwordText = pj_str(const_cast<char *>(password ? password : ""));
        ASSERT_EQ(socks5_negotiate(context, &userText, &passwordText, &onNegotiated, &outcome), PJ_SUCCESS);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls because the callbacks arrive on the poller thread. The limit of five seconds turns
        // an exchange that never ends into a failed check instead of a hung test run.
        while (!outcome.finished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    pj_ioqueue_t *ioqueue = nullptr;
    std::atomic<bool> stopping {false};
    std::thread poller;
};

} // namespace

TEST_F(Socks5CarriedTest, GreetingOffersPasswordOnlyWithAUserName)
{
    // In the expected greetings the second byte counts the methods: 05 01 00 offers no
    // authentication alone, 05 02 00 02 adds user name and password. A password with an empty user
    // must not add the second method.
    struct Case
    {
        const char *name;
        const char *user;
        const char *password;
        Bytes greeting;
    } cases[] = {
        {"no credentials", nullptr, nullptr, hex("05 01 00")},
        {"password without user", "", "secret", hex("05 01 00")},
        {"user and password", "alice", "secret", hex("05 02 00 02")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer belongs to the fixture, so the greeting of the previous row would otherwise
        // still be in it.
        sent.clear();
        socks5_context *context = carried();
        pj_str_t user = pj_str(const_cast<char *>(c.user ? c.user : ""));
        pj_str_t password = pj_str(const_cast<char *>(c.password ? c.password : ""));
        Outcome outcome;
        // A null in the table is passed as a null pointer and "" as an empty string, so both ways
        // of having no user name are tried.
        ASSERT_EQ(socks5_negotiate(
                      context, c.user ? &user : nullptr, c.password ? &password : nullptr, &onNegotiated, &outcome),
            PJ_SUCCESS);
        // Nothing has been fed yet: the greeting is sent by socks5_negotiate itself.
        EXPECT_EQ(sent, c.greeting);
        socks5_close(context);
    }
}

TEST_F(Socks5CarriedTest, SendsCredentialsCutTo255BytesAndGoesOnAfterTheirAcceptance)
{
    socks5_context *context = carried();
    // The length field is a single byte, so 255 is the most it can state; 300 characters go past
    // it.
    const std::string longUser(300, 'u');
    pj_str_t user = pj_str(const_cast<char *>(longUser.c_str()));
    pj_str_t password = pj_str(const_cast<char *>("pw"));
    Outcome outcome;
    ASSERT_EQ(socks5_negotiate(context, &user, &password, &onNegotiated, &outcome), PJ_SUCCESS);
    sent.clear();
    socks5_feed(context, "\x05", 1); // the method reply one byte at a time
    // The method reply has two bytes, so after the first the client must keep it and send nothing.
    EXPECT_TRUE(sent.empty());
    socks5_feed(context, "\x02", 1);
    // The length byte FF must agree with the 255 characters that follow; a length taken from the
    // uncut 300 would make the proxy misread the password.
    EXPECT_EQ(sent, hex("01 FF") + std::string(255, 'u') + hex("02") + "pw");
    // Choosing the password method does not finish the negotiation; that waits for the proxy's
    // verdict on the credentials.
    EXPECT_EQ(outcome.negotiated, -1);
    sent.clear();
    // The authentication reply has its own version number, 1, followed by status 0 for success.
    // Outcome.connect is false here, so the callback then asks for UDP ASSOCIATE, command 03.
    socks5_feed(context, "\x01\x00", 2);
    EXPECT_EQ(outcome.negotiated, 1);
    // The UDP ASSOCIATE request names the client address.
    EXPECT_EQ(sent, hex("05 03 00 01 C0 00 02 0A 13 C4"));
    socks5_close(context);
}

// Replies are read by their address type's length, in any fragmentation; what
// follows a CONNECT reply is the peer's and is kept.
TEST_F(Socks5CarriedTest, ReadsEachReplyByItsAddressTypeAndKeepsWhatFollows)
{
    // The longest name the length byte FF can state, which makes a reply of 4 + 1 + 255 + 2 = 262
    // bytes.
    const std::string longName(255, 'n');
    struct Case
    {
        const char *name;
        Bytes reply;
        std::string bound;
    } cases[] = {
        {"IPv4 unspecified: the proxy's host", hex("05 00 00 01 00 00 00 00 1F 90"), "198.51.100.1:8080"},
        {"IPv4", hex("05 00 00 01 0A 00 00 05 13 88"), "10.0.0.5:5000"},
        {"IPv6", hex("05 00 00 04 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 07 9C 40"), "[2001:db8::7]:40000"},
        {"IPv6 unspecified", hex("05 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 9C 41"),
            "198.51.100.1:40001"},
        {"domain name of 255 bytes", hex("05 00 00 03 FF") + longName + hex("13 89"), "198.51.100.1:5001"},
    };
    const Bytes peerBytes = "SIP/2.0 200 OK\r\n";
    for (const Case &c : cases) {
        // One byte at a time, three at a time, and everything at once. With pieces of three, a
        // ten-byte IPv4 reply ends in the fourth piece, which also carries the first two peer
        // bytes; the client must split it there.
        for (size_t piece : {size_t(1), size_t(3), c.reply.size() + peerBytes.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Outcome outcome;
            socks5_context *context = connected(outcome);
            EXPECT_EQ(sent, hex("05 01 00 01 C0 00 02 0A 13 C4"));
            const Bytes stream = c.reply + peerBytes;
            // The last piece may be short: 10 reply bytes and 16 peer bytes in threes leave 2 for
            // the ninth call.
            for (size_t at = 0; at < stream.size(); at += piece)
                socks5_feed(context, stream.data() + at, std::min(piece, stream.size() - at));
            EXPECT_EQ(outcome.requested, 1);
            EXPECT_EQ(outcome.bound, c.bound);
            char rest[64];
            // The buffer is larger than the 16 peer bytes, so one call takes them all. Equality
            // shows that no reply byte is left in front and no peer byte was lost.
            EXPECT_EQ(Bytes(rest, socks5_take_remaining(context, rest, sizeof rest)), peerBytes);
            socks5_close(context);
        }
    }
}

TEST_F(Socks5CarriedTest, ARefusedRequestFailsWhateverAddressItNames)
{
    Outcome outcome;
    socks5_context *context = connected(outcome);
    socks5_feed(context, hex("05 05 00 01 0A 00 00 05 13 88").data(), 10);
    EXPECT_EQ(outcome.requested, 0);
    EXPECT_EQ(socks5_last_error(context), SOCKS5_ERR_REFUSED);
    EXPECT_EQ(socks5_reply_code(context), 5);
    // A second request needs a new context.
    pj_sockaddr target = address("192.0.2.1", 1);
    // The call is turned down by its return value, even though the first request has already
    // ended.
    EXPECT_EQ(socks5_connect(context, &target, &onRequested, &outcome), PJ_EINVALIDOP);
    socks5_close(context);
}

TEST_F(Socks5CarriedTest, TheCarryingConnectionEndingHalfwayFailsTheExchange)
{
    Outcome outcome;
    socks5_context *context = connected(outcome);
    // Five of the ten bytes of an IPv4 reply: the client knows the address type but must go on
    // waiting, so requested is still -1.
    socks5_feed(context, hex("05 00 00 01 0A").data(), 5);
    EXPECT_EQ(outcome.requested, -1);
    // The end of the carrying connection has to be reported to the client, which turns the waiting
    // request into a failure callback.
    socks5_feed_closed(context);
    EXPECT_EQ(outcome.requested, 0);
    EXPECT_EQ(socks5_last_error(context), SOCKS5_ERR_CLOSED);
    socks5_close(context);
}

TEST_F(Socks5CarriedTest, WrapsAndUnwrapsTheUdpHeaderInPlace)
{
    pj_uint8_t buffer[200];
    // The fill pattern differs from the header bytes checked below, so it shows whether the
    // payload has been moved.
    std::memset(buffer, 0xAB, sizeof buffer);
    const pj_sockaddr destination = address("192.0.2.1", 5060);
    // 100 payload bytes and a 10-byte IPv4 header need 110, and the capacity is 105. The call
    // returns 0 and must leave the payload where it was.
    EXPECT_EQ(socks5_udp_wrap(buffer, 100, 105, &destination), 0u);
    EXPECT_EQ(buffer[0], 0xAB); // untouched
    ASSERT_EQ(socks5_udp_wrap(buffer, 100, sizeof buffer, &destination), 110u);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(buffer), 10), hex("00 00 00 01 C0 00 02 01 13 C4"));
    EXPECT_EQ(buffer[10], 0xAB);

    pj_sockaddr source;
    // Unwrapping moves the payload back to the front and returns its length, 110 - 10 = 100. The
    // first byte, 0 while the header was there, is 0xAB again.
    ASSERT_EQ(socks5_udp_unwrap(buffer, 110, &source), 100u);
    EXPECT_EQ(text(source), "192.0.2.1:5060");
    EXPECT_EQ(buffer[0], 0xAB);

    const pj_sockaddr v6 = address("2001:db8::1", 30000);
    // An IPv6 header takes 4 + 16 + 2 = 22 bytes, hence 122.
    ASSERT_EQ(socks5_udp_wrap(buffer, 100, sizeof buffer, &v6), 122u);
    ASSERT_EQ(socks5_udp_unwrap(buffer, 122, &source), 100u);
    EXPECT_EQ(text(source), "[2001:db8::1]:30000");

    // An IPv4 header needs 10 bytes and the first row has 9; the IPv6 row has 10 of 22. The other
    // rows have a full header but a nonzero fragment number or an address type other than 1 and 4.
    struct Case
    {
        const char *name;
        Bytes datagram;
    } refused[] = {
        {"shorter than its header", hex("00 00 00 01 C0 00 02 01 13")},
        {"IPv6 header cut short", hex("00 00 00 04 20 01 0D B8 00 00")},
        {"a fragment", hex("00 00 01 01 C0 00 02 01 13 C4 41")},
        {"a domain name", hex("00 00 00 03 01 61 13 C4 41")},
        {"an unknown address type", hex("00 00 00 09 C0 00 02 01 13 C4 41")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // Unwrapping works in place and needs writable memory, so it gets a copy of the constant
        // row.
        Bytes copy = c.datagram;
        EXPECT_EQ(socks5_udp_unwrap(&copy[0], copy.size(), &source), 0u);
    }
}

// Whatever a proxy answers, the exchange ends with one failure callback and a clear
// error, the control connection is closed, and nothing hangs.
TEST_F(Socks5ProxyTest, HostileAnswersEndTheExchangeCleanly)
{
    using Step = ScriptedSocksProxy::Step;
    const Bytes greeting = hex("05 02 00 02");
    // Version and two length bytes, then the five and six characters of the credentials: 14. The
    // sizes in the scripts match the client's messages: 4 for the greeting, 14 for the
    // credentials, 10 for the request.
    const size_t credentials = 3 + 5 + 6; // 01 05 alice 06 secret
    const Bytes granted = hex("05 00 00 01 7F 00 00 01 9C 40");
    struct Case
    {
        const char *name;
        std::vector<Step> script;
        socks5_error error;
    } cases[] = {
        {"short method reply", {{4, hex("05"), false, true}}, SOCKS5_ERR_CLOSED},
        {"method reply with trailing bytes", {{4, hex("05 00") + std::string(600, 'x')}}, SOCKS5_ERR_UNEXPECTED},
        {"wrong version", {{4, hex("04 00")}}, SOCKS5_ERR_VERSION},
        {"method not offered", {{4, hex("05 03")}}, SOCKS5_ERR_METHOD},
        {"no acceptable method", {{4, hex("05 FF")}}, SOCKS5_ERR_METHOD},
        {"credentials refused", {{4, hex("05 02")}, {credentials, hex("01 01")}}, SOCKS5_ERR_AUTH_REFUSED},
        {"authentication reply of a wrong version", {{4, hex("05 02")}, {credentials, hex("05 00")}},
            SOCKS5_ERR_VERSION},
        {"reply of a wrong version", {{4, hex("05 00")}, {10, hex("04 00 00 01 7F 00 00 01 9C 40")}},
            SOCKS5_ERR_VERSION},
        {"request refused", {{4, hex("05 00")}, {10, hex("05 02 00 01 00 00 00 00 00 00")}}, SOCKS5_ERR_REFUSED},
        {"unknown address type", {{4, hex("05 00")}, {10, hex("05 00 00 07 7F 00 00 01 9C 40")}},
            SOCKS5_ERR_ADDRESS_TYPE},
        {"long domain name cut off",
            {{4, hex("05 00")}, {10, hex("05 00 00 03 FF") + std::string(100, 'n'), true, true}}, SOCKS5_ERR_CLOSED},
        {"reply cut off", {{4, hex("05 00")}, {10, granted.substr(0, 6), false, true}}, SOCKS5_ERR_CLOSED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSocksProxy proxy(c.script);
        ASSERT_TRUE(proxy.isListening());
        Outcome outcome;
        socks5_context *context = nullptr;
        exchange(proxy.port(), "alice", "secret", outcome, context);
        ASSERT_TRUE(outcome.finished());
        // A failed negotiation counts as 0, whatever requested holds; after a successful one
        // requested must not be 1. Either stage may be the one that fails, depending on the row.
        EXPECT_NE(outcome.negotiated == 0 ? 0 : outcome.requested.load(), 1);
        EXPECT_EQ(socks5_last_error(context), c.error) << socks5_error_text(socks5_last_error(context));
        // The same credentials are used in every row, so the client's first four bytes are the
        // same too.
        EXPECT_EQ(proxy.received().substr(0, 4), greeting);
        socks5_close(context);
        EXPECT_TRUE(proxy.waitForClose(2000));
    }
}

TEST_F(Socks5ProxyTest, AssociatesWithCredentialsOverItsOwnConnection)
{
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6 proxy" : "IPv4 proxy");
        ScriptedSocksProxy proxy(
            {{4, hex("05 02"), true}, {14, hex("01 00")}, {10, hex("05 00 00 01 00 00 00 00 9C 40"), true}}, ipv6);
        ASSERT_TRUE(proxy.isListening());
        Outcome outcome;
        socks5_context *context = nullptr;
        exchange(proxy.port(), "alice", "secret", outcome, context, ipv6 ? "::1" : "127.0.0.1");
        EXPECT_EQ(outcome.negotiated, 1);
        EXPECT_EQ(outcome.requested, 1);
        EXPECT_EQ(outcome.bound, ipv6 ? "[::1]:40000" : "127.0.0.1:40000");
        // The whole client side in order: greeting, credentials and request, 4 + 14 + 10 bytes,
        // with nothing sent twice or in between.
        EXPECT_EQ(proxy.received(),
            hex("05 02 00 02 01 05") + "alice" + hex("06") + "secret" + hex("05 03 00 01 C0 00 02 0A 13 C4"));
        socks5_close(context); // ends the association
        EXPECT_TRUE(proxy.waitForClose(2000));
    }
}

TEST_F(Socks5ProxyTest, AProxyThatIsDownFailsTheNegotiation)
{
    int port;
    {
        // The proxy exists just long enough to yield a port number. It is gone when the inner
        // block ends, before the client tries to connect there.
        ScriptedSocksProxy gone({});
        port = gone.port();
    }
    Outcome outcome;
    socks5_context *context = nullptr;
    exchange(port, nullptr, nullptr, outcome, context);
    EXPECT_EQ(outcome.negotiated, 0);
    EXPECT_EQ(socks5_last_error(context), SOCKS5_ERR_CONNECT);
    socks5_close(context);
}

// The outcome reaches its callback holding no lock of the exchange: a callback that
// waits for its owner to close the context does not hold up that close.
TEST_F(Socks5ProxyTest, ACallbackWaitingForTheCloseDoesNotHoldItUp)
{
    // Three bytes, because without credentials the greeting is 05 01 00.
    ScriptedSocksProxy proxy({{3, hex("05 00")}});
    ASSERT_TRUE(proxy.isListening());
    struct Waiter
    {
        std::atomic<bool> called {false};
        std::atomic<bool> closed {false};
        std::atomic<bool> sawClose {false};
        std::atomic<bool> returned {false};
    } waiter;
    // The local variable hides the helper of the same name, hence the leading colons.
    pj_sockaddr address = ::address("127.0.0.1", proxy.port());
    socks5_context *context = nullptr;
    ASSERT_EQ(socks5_create(&cache().factory, ioqueue, &address, SOCKS5_KIND_DATAGRAM, nullptr, &context), PJ_SUCCESS);
    // Returns the flag's final value, so a timeout shows up as false in the caller's assertion.
    const auto waitFor = [](const std::atomic<bool> &flag, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!flag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return flag.load();
    };
    ASSERT_EQ(socks5_negotiate(
                  context, nullptr, nullptr,
                  [](socks5_context *, pj_bool_t, void *data) {
                      auto *w = static_cast<Waiter *>(data);
                      w->called = true;
                      // The callback blocks the poller thread for at most three seconds, less than
                      // the five the test waits for it. If the close were held up, the callback
                      // would give up first and the test would fail instead of hanging.
                      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                      while (!w->closed && std::chrono::steady_clock::now() < deadline)
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                      // Tells the two ways out of the loop apart: true if the close came through,
                      // false if the time ran out.
                      w->sawClose = w->closed.load();
                      w->returned = true;
                  },
                  &waiter),
        PJ_SUCCESS);
    // The close must begin while the callback is running; closing earlier would not test the
    // overlap.
    ASSERT_TRUE(waitFor(waiter.called, std::chrono::seconds(5)));
    socks5_close(context);
    // Set after socks5_close has returned, so the callback can see it only if the close did not
    // wait for the callback.
    waiter.closed = true;
    // The callback uses waiter, which lives on this stack, so the test waits for its last store
    // before leaving.
    ASSERT_TRUE(waitFor(waiter.returned, std::chrono::seconds(5)));
    EXPECT_TRUE(waiter.sawClose);
}
