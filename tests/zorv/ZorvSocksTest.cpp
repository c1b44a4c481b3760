// The line through a SOCKS5 proxy: dante on loopback relays the SIP datagrams to sipp
// as the registrar; broken, silent and refusing proxies end the registration.

#include "CallScenario.h"
#include "DanteServer.h"
#include "FakeAudioDevices.h"
#include "PjprojectTsanSuppressions.h"
#include "RegistrarScenario.h"
#include "ScriptedSocksProxy.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "pjsua_socks.h"
#include "sip_transport_udp_socks5.h"
#include "socks.h"
#include "transport_socks_media.h"
#include "zorv_audio.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The local account dante checks passwords against: one per test process, since the
// tests that add and remove it run in parallel.
const std::string kAccount = "lumasocks" + std::to_string(getpid());
const char kAccountPassword[] = "Relay2go";
// The user agent's transport table.
constexpr unsigned kTransportTableEntries = 8;

// zorv's log, for failure output.
std::string zorvLogText()
{
    std::string text;
    for (const std::u16string &line : ZorvRecorder::logs())
        text += std::string(line.begin(), line.end()) + "\n";
    return text;
}

// Binds the socket to a port of the system's choice on 127.0.0.1: that port, or 0.
int bindToLoopback(int socket)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr *>(&address), length) != 0
        || getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

class RtpPeer;

// A loopback TCP port where nothing listens, kept so for the object's life: the port is
// bound but not listening, so a connection there is refused and no other process can
// take the port meanwhile (one just released could be).
class ClosedTcpPort
{
public:
    ClosedTcpPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        m_port = bindToLoopback(m_socket);
    }
    ~ClosedTcpPort()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    ClosedTcpPort(const ClosedTcpPort &) = delete;
    ClosedTcpPort &operator=(const ClosedTcpPort &) = delete;
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

class ZorvSocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DanteServer::missing().empty())
            GTEST_SKIP() << "danted is not installed: " << DanteServer::missing();
        startStack();
    }

    // A new stack with fresh recorders.
    static void startStack()
    {
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, true);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
    }

    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(8000), ZORV_SUCCESS);
    }

    std::unique_ptr<FakeAudioDevices> fakeDevices;

    // The fake microphone and speaker as the line's devices, kept by the fixture: they
    // must outlive the stack, which TearDown ends.
    void installFakeDevices()
    {
        fakeDevices = std::make_unique<FakeAudioDevices>(
            std::vector<FakeAudioDevices::Device> {{"Fake Microphone", 1, 0}, {"Fake Speaker", 0, 1}});
        fakeDevices->setDeliveryLock(&zorv_internal::state().apiLock);
        ASSERT_TRUE(fakeDevices->install());
        ASSERT_EQ(zorv_set_speaker_and_micro_devices(u"Fake Speaker", u"Fake Microphone"), ZORV_SUCCESS);
    }

    // zorv_register must not wait for the proxy. One that did would not return before
    // the relay wait (SOCKS_RELAY_WAIT_MS) with a silent proxy, nor at all over a
    // stream, whose exchange has no time-out of its own. Half that wait tells the two
    // apart however busy the machine; a fixed figure near the call's own work (the TLS
    // context above all, most of a second under the race checker on a loaded machine)
    // would only measure the load.
    static constexpr std::chrono::milliseconds kReturnsWithoutWaiting {SOCKS_RELAY_WAIT_MS / 2};

    // A zorv call made now returns at once: nothing holds the API lock.
    static void expectNoCallHeld()
    {
        char16_t *codecs = nullptr;
        const auto callStarted = std::chrono::steady_clock::now();
        EXPECT_EQ(get_codec_list(&codecs), ZORV_SUCCESS);
        std::free(codecs);
        EXPECT_LT(std::chrono::steady_clock::now() - callStarted, std::chrono::milliseconds(200));
    }

    // Registers alice at the registrar on port through the proxy (socksHost, socksPort).
    static int registerThrough(int registrarPort, const char16_t *socksHost, int socksPort, const char16_t *user = u"",
        const char16_t *password = u"", int socksMode = 1)
    {
        const std::string uri = "alice@127.0.0.1:" + std::to_string(registrarPort);
        const std::u16string sipUri(uri.begin(), uri.end());
        return zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA",
            socksMode, socksHost, static_cast<unsigned>(socksPort), user, password);
    }

    // Registers alice through proxy at a network whose callee answers with farEnd as its
    // media, calls bob and waits until the call is up and its RTP reaches farEnd.
    static void startRelayedCall(
        const DanteServer &proxy, RtpPeer &farEnd, std::unique_ptr<SippPeer> &network, int &tag);

    static pjsip_transport *relayedTransport() { return socks_udp_transport(zorv_internal::state().socks.load()); }

    // A call's media transport through the proxy on proxyPort, its exchanges on
    // poller, over a UDP transport with RTP on an even port and RTCP on the next one
    // (the first free pair); null when none could be made.
    static pjmedia_transport *socksMedia(socks_media_poller *poller, int proxyPort)
    {
        pjmedia_transport *udp = nullptr;
        for (int port = 42000; !udp && port < 42200; port += 2)
            pjmedia_transport_udp_create3(
                pjsua_get_pjmedia_endpt(), pj_AF_INET(), "socks-test", nullptr, port, 0, &udp);
        if (!udp)
            return nullptr;
        pj_sockaddr proxy;
        pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
        pj_sockaddr_init(pj_AF_INET(), &proxy, &loopback, static_cast<pj_uint16_t>(proxyPort));
        socks_media_setting setting {};
        setting.poller = poller;
        setting.proxy = &proxy;
        pjmedia_transport *media = nullptr;
        if (socks_media_transport_create(pjsua_get_pjmedia_endpt(), udp, PJ_TRUE, &setting, &media) != PJ_SUCCESS) {
            pjmedia_transport_close(udp);
            return nullptr;
        }
        return media;
    }

    static unsigned transportCount()
    {
        pjsua_transport_id ids[PJSIP_MAX_TRANSPORTS];
        unsigned count = PJ_ARRAY_SIZE(ids);
        pjsua_enum_transports(ids, &count);
        return count;
    }

    // Registers through proxy and checks the registrar's whole exchange, ending with
    // the un-REGISTER; the relayed transport goes with the account.
    static void registerAndUnregister(
        const DanteServer &proxy, const char16_t *host, const char16_t *user = u"", const char16_t *password = u"")
    {
        ZorvRecorder::reset();
        SippPeer registrar(registrarScenario(false, 0));
        ASSERT_TRUE(registrar.startServer());
        ASSERT_EQ(registerThrough(registrar.port(), host, proxy.port(), user, password), ZORV_SUCCESS) << zorvLogText();
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics() << proxy.diagnostics();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, 200) << proxy.diagnostics();
        // The line's own UDP transport and the one over the relay.
        EXPECT_EQ(transportCount(), 2u);
        EXPECT_TRUE(udp_socks5_relay_ready(relayedTransport()));
        EXPECT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[1].state, DEVICE_DISCONNECTED);
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
        EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
        EXPECT_EQ(transportCount(), 0u);
    }
};

// G.711 mu-law of one linear sample.
uint8_t ulaw(int sample)
{
    const int bias = 0x84;
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(std::abs(sample), 32635) + bias;
    int exponent = 7;
    for (int mask = 0x4000; !(magnitude & mask) && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0f;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// The far end's media on 127.0.0.1: takes the call's RTP and answers whoever sent
// it (the relay) with a 1 kHz tone in PCMU.
class RtpPeer
{
public:
    RtpPeer()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        m_port = bindToLoopback(m_socket);
    }
    ~RtpPeer()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    int port() const { return m_port; }

    // Reads RTP until count packets came (bounded); the number read.
    int receive(int count, int timeoutMs)
    {
        int got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p {m_socket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[2048];
            socklen_t length = sizeof m_source;
            const ssize_t size
                = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&m_source), &length);
            if (size >= 12 && (static_cast<uint8_t>(buffer[0]) >> 6) == 2)
                ++got;
        }
        return got;
    }
    int sourcePort() const { return ntohs(m_source.sin_port); }
    // Sends from now on to 127.0.0.1:port.
    void aimAt(int port)
    {
        m_source.sin_family = AF_INET;
        m_source.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_source.sin_port = htons(static_cast<uint16_t>(port));
    }

    // count packets of 20 ms, paced, to the last source.
    void sendTone(int count)
    {
        for (int n = 0; n < count; ++n) {
            uint8_t packet[12 + 160] = {0x80, 0};
            packet[2] = static_cast<uint8_t>(n >> 8);
            packet[3] = static_cast<uint8_t>(n);
            const uint32_t timestamp = static_cast<uint32_t>(n) * 160;
            for (int i = 0; i < 4; ++i)
                packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
            packet[11] = 0x42; // SSRC
            for (int i = 0; i < 160; ++i)
                packet[12 + i] = ulaw(static_cast<int>(8000 * std::sin(2 * M_PI * 1000.0 * (n * 160 + i) / 8000)));
            sendto(m_socket, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&m_source), sizeof m_source);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    int m_socket = -1;
    int m_port = 0;
    sockaddr_in m_source {};
};

void ZorvSocksTest::startRelayedCall(
    const DanteServer &proxy, RtpPeer &farEnd, std::unique_ptr<SippPeer> &network, int &tag)
{
    callscenario::Media media;
    media.port = farEnd.port();
    media.events = 0;
    network = std::make_unique<SippPeer>(callscenario::networkScenario(callscenario::answeringCallee("", media)));
    ASSERT_TRUE(network->startServer(2));
    ASSERT_EQ(registerThrough(network->port(), u"127.0.0.1", proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000))
        << network->diagnostics() << proxy.diagnostics() << zorvLogText();
    ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED)
        << network->diagnostics() << proxy.diagnostics() << zorvLogText();
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(network->port());
    ASSERT_EQ(make_standard_call(std::u16string(target.begin(), target.end()).c_str(), &tag), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(
        [&](const CallStateEvent &e) { return e.userData == &tag && e.state == CONNECTED; }));
    ASSERT_EQ(farEnd.receive(5, 5000), 5) << proxy.diagnostics();
}

std::mutex g_stackLogLock;
std::vector<std::string> g_stackLog; // g_stackLogLock

void keepStackLog(int, const char *line, int length)
{
    std::lock_guard<std::mutex> lock(g_stackLogLock);
    g_stackLog.emplace_back(line, static_cast<size_t>(length));
}

std::string stackLogText()
{
    std::lock_guard<std::mutex> lock(g_stackLogLock);
    std::string text;
    for (const std::string &line : g_stackLog)
        text += line;
    return text;
}

size_t stackLogLines(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_stackLogLock);
    return static_cast<size_t>(std::count_if(g_stackLog.begin(), g_stackLog.end(),
        [&](const std::string &line) { return line.find(text) != std::string::npos; }));
}

// Keeps the stack's log up to level, from scratch, while it lives.
class StackLogCapture
{
public:
    explicit StackLogCapture(int level)
        : m_before(pj_log_get_log_func())
        , m_level(pj_log_get_level())
    {
        {
            std::lock_guard<std::mutex> lock(g_stackLogLock);
            g_stackLog.clear();
        }
        pj_log_set_log_func(&keepStackLog);
        pj_log_set_level(level);
    }
    ~StackLogCapture()
    {
        pj_log_set_level(m_level);
        pj_log_set_log_func(m_before);
    }
    StackLogCapture(const StackLogCapture &) = delete;
    StackLogCapture &operator=(const StackLogCapture &) = delete;

private:
    pj_log_func *m_before;
    int m_level;
};

} // namespace

TEST_F(ZorvSocksTest, RegistersAndUnregistersThroughTheRelay)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    registerAndUnregister(proxy, u"127.0.0.1");
}

TEST_F(ZorvSocksTest, RegistersThroughARelayThatWantsAPassword)
{
    if (!DanteServer::ensureAccount(kAccount, kAccountPassword))
        GTEST_SKIP() << "dante checks passwords against local accounts, which only root can add";
    DanteServer proxy(DanteServer::Options {true, false});
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    const std::u16string user(kAccount.begin(), kAccount.end());
    const std::u16string password(kAccountPassword, kAccountPassword + sizeof kAccountPassword - 1);
    registerAndUnregister(proxy, u"127.0.0.1", user.c_str(), password.c_str());
    DanteServer::removeAccount(kAccount);
}

TEST_F(ZorvSocksTest, RegistersThroughARelayOnIpv6Loopback)
{
    DanteServer proxy(DanteServer::Options {false, true});
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    registerAndUnregister(proxy, u"::1");
}

TEST_F(ZorvSocksTest, SwitchesSocksOffAndOnBetweenRegistrations)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    registerAndUnregister(proxy, u"127.0.0.1");

    ZorvRecorder::reset();
    SippPeer direct(registrarScenario(false, 0));
    ASSERT_TRUE(direct.startServer());
    ASSERT_EQ(registerThrough(direct.port(), nullptr, 0, nullptr, nullptr, 0), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << direct.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, 200);
    EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
    EXPECT_EQ(transportCount(), 1u);
    EXPECT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
    EXPECT_EQ(direct.wait(10000), 0) << direct.diagnostics();

    registerAndUnregister(proxy, u"127.0.0.1");
}

// Every way the relay can fail ends the registration with one DISCONNECTED that says
// the transport is not available, and no transport stays behind. The proxy's own
// answer ends it, not the wait for the relay: how soon that answer comes is the
// proxy's (on a busy machine dante's may take seconds), so the cause the stack
// reports is what tells them apart.
TEST_F(ZorvSocksTest, ARelayThatIsNotGrantedEndsTheRegistration)
{
    const bool asRoot = DanteServer::ensureAccount(kAccount, kAccountPassword);
    DanteServer passwordProxy(DanteServer::Options {true, false});
    ASSERT_TRUE(passwordProxy.start()) << passwordProxy.diagnostics();
    const ClosedTcpPort down;
    ASSERT_NE(down.port(), 0);
    const int downPort = down.port();
    using Step = ScriptedSocksProxy::Step;
    ScriptedSocksProxy refusing({Step {3, ScriptedSocksProxy::bytes("05 00")},
        Step {10, ScriptedSocksProxy::bytes("05 02 00 01 00 00 00 00 00 00")}});
    struct Case
    {
        const char *name;
        int port;
        const char16_t *password;
        socks5_error cause;
    } cases[] = {
        {"password refused", passwordProxy.port(), u"wrong", SOCKS5_ERR_AUTH_REFUSED},
        {"proxy down", downPort, u"", SOCKS5_ERR_CONNECT},
        {"association refused", refusing.port(), u"", SOCKS5_ERR_REFUSED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.port == passwordProxy.port() && !asRoot)
            continue;
        ZorvRecorder::reset();
        const StackLogCapture log(1);
        const std::u16string user = c.password[0] ? std::u16string(kAccount.begin(), kAccount.end()) : u"";
        ASSERT_EQ(registerThrough(5060, u"127.0.0.1", c.port, user.c_str(), c.password), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, SOCKS_RELAY_WAIT_MS + 3000))
            << passwordProxy.diagnostics();
        EXPECT_EQ(stackLogLines(std::string("SOCKS relay not available: ") + socks5_error_text(c.cause)), 1u)
            << stackLogText() << passwordProxy.diagnostics();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_DISCONNECTED);
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, PJSIP_ETPNOTAVAIL);
        EXPECT_EQ(transportCount(), 0u);
        EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
    }
    DanteServer::removeAccount(kAccount);
}

// A proxy that takes the connection and never answers holds no zorv call: the
// registration returns at once, other calls go on, and the wait for the relay ends
// the registration after its 5 seconds.
TEST_F(ZorvSocksTest, ASilentProxyHoldsNoCall)
{
    ScriptedSocksProxy silent({ScriptedSocksProxy::Step {3, ""}});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(registerThrough(5060, u"127.0.0.1", silent.port()), ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kReturnsWithoutWaiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectNoCallHeld();
    EXPECT_TRUE(ZorvRecorder::connectionEvents().empty());

    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 8000));
    const auto ended = std::chrono::steady_clock::now() - started;
    EXPECT_GE(ended, std::chrono::milliseconds(SOCKS_RELAY_WAIT_MS - 100));
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_DISCONNECTED);
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, PJSIP_ETPNOTAVAIL);
}

// With every entry of the transport table taken, SOCKS cannot be switched on: the
// registration fails, no entry, the first one least of all, changes hands, and the
// relayed transport made for it goes with its socket, however often it is tried.
TEST_F(ZorvSocksTest, AFullTransportTableFailsTheActivation)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    std::vector<pjsua_transport_id> taken;
    pjsua_transport_config config;
    pjsua_transport_config_default(&config);
    config.port = 0;
    for (unsigned i = 0; i + 1 < kTransportTableEntries; ++i) {
        pjsua_transport_id id = PJSUA_INVALID_ID;
        ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &config, &id), PJ_SUCCESS);
        taken.push_back(id);
    }
    pjsua_transport_info first;
    ASSERT_EQ(pjsua_transport_get_info(0, &first), PJ_SUCCESS);
    pjsip_tpmgr *manager = pjsip_endpt_get_tpmgr(pjsua_get_pjsip_endpt());

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const unsigned before = pjsip_tpmgr_get_transport_count(manager);
        EXPECT_EQ(registerThrough(5060, u"127.0.0.1", proxy.port()), ZORV_ERR_TRANSPORT_CREATION);

        EXPECT_EQ(transportCount(), taken.size());
        pjsua_transport_info after;
        ASSERT_EQ(pjsua_transport_get_info(0, &after), PJ_SUCCESS);
        EXPECT_EQ(after.local_name.port, first.local_name.port);
        EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
        // The stack's worker destroys the shut-down transport at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (pjsip_tpmgr_get_transport_count(manager) != before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pjsip_tpmgr_get_transport_count(manager), before);
    }
    for (pjsua_transport_id id : taken)
        pjsua_transport_close(id, PJ_TRUE);
}

// Switching SOCKS off and on again on one context replaces its relayed transport:
// the table never fills, however often it is done.
TEST_F(ZorvSocksTest, SwitchingOffAndOnAgainKeepsOneRelayedTransport)
{
    ScriptedSocksProxy silent({ScriptedSocksProxy::Step {3, ""}});
    pjsua_transport_config config;
    pjsua_transport_config_default(&config);
    socks_context *context = nullptr;
    ASSERT_EQ(socks_create(&config, -1, -1, &context), PJ_SUCCESS);
    ASSERT_EQ(socks_set_server(context, "127.0.0.1", static_cast<unsigned>(silent.port()), "", ""), PJ_SUCCESS);
    for (unsigned round = 0; round < kTransportTableEntries + 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(socks_set_enabled(context, PJ_TRUE, nullptr, nullptr), PJ_SUCCESS);
        EXPECT_EQ(transportCount(), 1u);
        EXPECT_EQ(socks_set_enabled(context, PJ_FALSE, nullptr, nullptr), PJ_SUCCESS);
    }
    socks_destroy(context);
    EXPECT_EQ(transportCount(), 0u);
}

// Only the relay may speak to the relayed transport: a datagram from anywhere else,
// even one whose SOCKS header names the registrar, is dropped and counted.
TEST_F(ZorvSocksTest, DropsAndCountsDatagramsThatDidNotComeThroughTheRelay)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    ASSERT_EQ(registerThrough(registrar.port(), u"127.0.0.1", proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    pjsip_transport *transport = relayedTransport();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(udp_socks5_spoofed_count(transport), 0u);

    // A forged NOTIFY wrapped as if the relay passed it on from the registrar.
    std::string datagram = ScriptedSocksProxy::bytes("00 00 00 01 7F 00 00 01");
    datagram.push_back(static_cast<char>(registrar.port() >> 8));
    datagram.push_back(static_cast<char>(registrar.port() & 0xff));
    datagram += "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKforged\r\n"
                "From: <sip:mallory@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: forged\r\n"
                "CSeq: 1 NOTIFY\r\nEvent: message-summary\r\nContent-Length: 0\r\n\r\n";
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<uint16_t>(pj_sockaddr_get_port(&transport->local_addr)));
    for (int i = 0; i < 3; ++i)
        sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
    close(sender);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (udp_socks5_spoofed_count(transport) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(udp_socks5_spoofed_count(transport), 3u);
    EXPECT_TRUE(ZorvRecorder::mwiBodies().empty());

    EXPECT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

// A proxy that dies while the line is registered crashes nothing and holds no call;
// the stack still comes down in bounded time.
TEST_F(ZorvSocksTest, AProxyDyingWhileRegisteredHoldsNoCall)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    ASSERT_EQ(registerThrough(registrar.port(), u"127.0.0.1", proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    proxy.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectNoCallHeld();
    const auto teardownStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(disconnect(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_teardown(8000), ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - teardownStarted, std::chrono::seconds(9));
}

// A call through the relay: the line's RTP reaches the far end from the relay, and the
// far end's answer to the relay reaches the speaker; nothing goes around the proxy.
TEST_F(ZorvSocksTest, CallsWithAudioBothWaysThroughTheRelay)
{
    ASSERT_NO_FATAL_FAILURE(installFakeDevices());
    FakeAudioDevices &devices = *fakeDevices;
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    RtpPeer farEnd;
    ASSERT_NE(farEnd.port(), 0);
    callscenario::Media media;
    media.port = farEnd.port();
    media.events = 0;
    SippPeer network(callscenario::networkScenario(callscenario::answeringCallee("", media)));
    ASSERT_TRUE(network.startServer(2));
    ASSERT_EQ(registerThrough(network.port(), u"127.0.0.1", proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << network.diagnostics();
    ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);

    int tag = 0;
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(network.port());
    const std::u16string uri(target.begin(), target.end());
    ASSERT_EQ(make_standard_call(uri.c_str(), &tag), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
        return e.userData == &tag && e.state == CONNECTED;
    })) << network.diagnostics();
    const int line = ZorvCallRecorder::lineOf(&tag);
    pjmedia_transport *media0 = pjsua_var.calls[line].media[0].tp; // the stack's own record of the call
    ASSERT_TRUE(socks_media_is_socks(media0));

    ASSERT_EQ(farEnd.receive(10, 5000), 10) << proxy.diagnostics();
    EXPECT_TRUE(socks_media_relay_ready(media0, PJ_FALSE));
    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    ASSERT_EQ(pjmedia_transport_get_info(media0, &info), PJ_SUCCESS);
    // From the relay, not from the call's own socket.
    EXPECT_NE(farEnd.sourcePort(), pj_sockaddr_get_port(&info.sock_info.rtp_addr_name));

    devices.clearRecordings();
    farEnd.sendTone(60);
    EXPECT_GE(socks_media_relayed_count(media0), 50u);
    EXPECT_TRUE(devices.waitForFrames("Fake Speaker", 40, 3000));
    EXPECT_GT(devices.toneShare("Fake Speaker", 1000.0), 0.5);

    // RTP sent straight to the call's socket, around the proxy, never moves the
    // remote address: the far end keeps getting the call's RTP, the intruder none.
    RtpPeer intruder;
    intruder.aimAt(pj_sockaddr_get_port(&info.sock_info.rtp_addr_name));
    intruder.sendTone(30);
    EXPECT_EQ(farEnd.receive(10, 3000), 10);
    EXPECT_EQ(intruder.receive(1, 300), 0);

    EXPECT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    EXPECT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
}

// A proxy that dies during a call crashes nothing and holds no zorv call: the call
// can still be ended and the stack comes down in bounded time.
TEST_F(ZorvSocksTest, AProxyDyingDuringACallHoldsNoCall)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    RtpPeer farEnd;
    std::unique_ptr<SippPeer> network;
    int tag = 0;
    ASSERT_NO_FATAL_FAILURE(startRelayedCall(proxy, farEnd, network, tag));

    proxy.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectNoCallHeld();
    const int line = ZorvCallRecorder::lineOf(&tag);
    EXPECT_EQ(end_call(line), ZORV_SUCCESS);
    const auto teardownStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(disconnect(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_teardown(8000), ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - teardownStarted, std::chrono::seconds(9));
}

// The stack torn down right after a call through the relay, with RTP flowing, whose far
// end has gone: the hang-up's BYE and the un-REGISTER stay unanswered, the teardown
// hangs up, stops socks_pool_thread and destroys the stack without waiting for them.
// Three stack lives in one process, each with its own poller.
TEST_F(ZorvSocksTest, TearsDownWhileACallThroughTheRelayIsEnding)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(startStack());
        }
        RtpPeer farEnd;
        std::unique_ptr<SippPeer> network;
        int tag = 0;
        ASSERT_NO_FATAL_FAILURE(startRelayedCall(proxy, farEnd, network, tag));
        network->wait(0); // the far end goes: the BYE and the un-REGISTER stay unanswered
        EXPECT_EQ(disconnect(), ZORV_SUCCESS);
        EXPECT_EQ(zorv_wait_for_teardown(1000), ZORV_SUCCESS);
        EXPECT_FALSE(zorv_internal::state().initialized);
    }
}

// While the proxy has not granted the relay, a call's RTP is dropped (the send reports
// success) and that is logged once, not once per packet; nothing leaves the socket.
TEST_F(ZorvSocksTest, MediaWithoutARelayIsDroppedAndLoggedOnce)
{
    ScriptedSocksProxy silent({ScriptedSocksProxy::Step {3, ""}});
    socks_media_poller *poller = nullptr;
    ASSERT_EQ(socks_media_poller_start(&poller), PJ_SUCCESS);
    pjmedia_transport *media = socksMedia(poller, silent.port());
    ASSERT_NE(media, nullptr);

    RtpPeer farEnd;
    pjmedia_transport_attach_param attach {};
    pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
    pj_sockaddr_init(pj_AF_INET(), &attach.rem_addr, &loopback, static_cast<pj_uint16_t>(farEnd.port()));
    attach.addr_len = sizeof(pj_sockaddr_in);
    attach.rtp_cb = [](void *, void *, pj_ssize_t) {};
    ASSERT_EQ(pjmedia_transport_attach2(media, &attach), PJ_SUCCESS);
    pj_pool_t *pool = pjsua_pool_create("socks-test-sdp", 512, 512);
    auto *sdp = PJ_POOL_ZALLOC_T(pool, pjmedia_sdp_session);
    ASSERT_EQ(pjmedia_transport_media_start(media, pool, sdp, sdp, 0), PJ_SUCCESS);

    {
        const StackLogCapture log(4);
        uint8_t packet[172] = {0x80};
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(pjmedia_transport_send_rtp(media, packet, sizeof packet), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_transport_send_rtp(media, packet, 1501), PJ_ETOOBIG);
    }

    EXPECT_EQ(socks_media_dropped_count(media), 50u);
    EXPECT_EQ(stackLogLines("SOCKS relay not ready"), 1u);
    EXPECT_EQ(farEnd.receive(1, 300), 0);

    pjmedia_transport_detach(media, nullptr);
    pjmedia_transport_close(media);
    pj_pool_release(pool);
    socks_media_poller_stop(poller);
}

// A call's media transport may outlive the poller of its SOCKS exchanges: stopped
// and started again afterwards, it asks the proxy for nothing, and it closes cleanly.
TEST_F(ZorvSocksTest, AMediaTransportOutlivingItsPollerAsksForNoRelay)
{
    ScriptedSocksProxy silent({ScriptedSocksProxy::Step {3, ""}});
    socks_media_poller *poller = nullptr;
    ASSERT_EQ(socks_media_poller_start(&poller), PJ_SUCCESS);
    pjmedia_transport *media = socksMedia(poller, silent.port());
    ASSERT_NE(media, nullptr);
    pj_pool_t *pool = pjsua_pool_create("socks-test-sdp", 512, 512);
    auto *sdp = PJ_POOL_ZALLOC_T(pool, pjmedia_sdp_session);
    ASSERT_EQ(pjmedia_transport_media_start(media, pool, sdp, sdp, 0), PJ_SUCCESS);
    // The RTP and the RTCP exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (silent.clients() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent.clients(), 2);

    socks_media_poller_stop(poller);
    EXPECT_EQ(pjmedia_transport_media_stop(media), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_transport_media_start(media, pool, sdp, sdp, 0), PJ_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(silent.clients(), 2);
    EXPECT_FALSE(socks_media_relay_ready(media, PJ_FALSE));
    EXPECT_EQ(pjmedia_transport_close(media), PJ_SUCCESS);
    pj_pool_release(pool);
}

namespace {

// The line's SIP over a stream through the proxy: a SOCKS wrapper's connection to the
// peer, the CA of the test TLS servers trusted.
class ZorvSocksStreamTest : public ZorvSocksTest
{
protected:
    void SetUp() override
    {
        ZorvSocksTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(authority.isValid());
        caFile = ::testing::TempDir() + "zorv-socks-ca-" + std::to_string(getpid()) + ".pem";
        ASSERT_TRUE(authority.writeCertificate(caFile));
        const std::u16string path(caFile.begin(), caFile.end());
        ASSERT_EQ(zorv_set_tls_ca_file(path.c_str()), ZORV_SUCCESS);
    }

    void TearDown() override
    {
        ZorvSocksTest::TearDown();
        zorv_set_tls_ca_file(nullptr);
        if (!caFile.empty())
            std::remove(caFile.c_str());
    }

    // Registers alice@host over transport (1 TCP, 2 TLS) with host:port as the outbound
    // proxy, through the SOCKS5 proxy on 127.0.0.1:socksPort.
    static int registerOverStream(int transport, const char16_t *host, int port, int socksPort,
        const char16_t *user = u"", const char16_t *password = u"")
    {
        const std::u16string sipUri = std::u16string(u"alice@") + host;
        return zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", host, static_cast<unsigned>(port),
            0, transport, u"PCMU PCMA", 1, u"127.0.0.1", static_cast<unsigned>(socksPort), user, password);
    }

    // The connection the last REGISTER went over.
    static pjsip_transport *registrationTransport()
    {
        const pjsua_acc_id id = zorv_internal::state().accountId;
        if (id == PJSUA_INVALID_ID || !pjsua_var.acc[id].regc)
            return nullptr;
        pjsip_regc_info info;
        if (pjsip_regc_get_info(pjsua_var.acc[id].regc, &info) != PJ_SUCCESS)
            return nullptr;
        return info.transport;
    }

    // Until the line has given up its registration, the stack itself and its lines
    // gone; bounded.
    static void restartStack()
    {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(disconnect(), ZORV_SUCCESS);
        EXPECT_EQ(zorv_wait_for_teardown(8000), ZORV_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
        startStack();
    }

    TestCertificateAuthority authority;
    std::string caFile;
};

const int kTcp = 1;
const int kTls = 2;

} // namespace

// The line registers and calls over TCP and over TLS through dante's CONNECT: the
// REGISTER and the call reach the far end over one connection the proxy made (for
// TLS, one handshake verified for the host "localhost", begun after the CONNECT), and
// the call's audio flows both ways through the proxy's relay.
TEST_F(ZorvSocksStreamTest, RegistersAndCallsWithAudioOverTcpAndTlsThroughTheProxy)
{
    ASSERT_NO_FATAL_FAILURE(installFakeDevices());
    FakeAudioDevices &devices = *fakeDevices;
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});

    for (int transport : {kTcp, kTls}) {
        SCOPED_TRACE(transport == kTcp ? "TCP" : "TLS");
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        DanteServer proxy;
        ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
        RtpPeer farEnd;
        callscenario::Media media;
        media.port = farEnd.port();
        media.events = 0;
        // Over TLS the dialog's requests come back through the TLS server (whose port
        // goes into sipp's Record-Route, so it listens first), not to sipp's own TCP.
        TlsRelay tlsServer({issued.certificatePem, issued.keyPem}, 0);
        if (transport == kTls) {
            ASSERT_TRUE(tlsServer.start());
        }
        const int relayPort = tlsServer.port();
        const std::string recordRoute = transport == kTls
            ? "      Record-Route: <sip:localhost:" + std::to_string(relayPort) + ";transport=tls;lr>\n"
            : "";
        using namespace callscenario;
        const std::string callee = std::string(kFirstInvite)
            + reply("200 OK", true, recordRoute, sdp("sendrecv", 1, media)) + receive("request=\"ACK\"")
            + receive("request=\"BYE\"") + reply("200 OK", false);
        SippPeer network(networkScenario(callee));
        ASSERT_TRUE(network.startServer(2, 30, true));
        tlsServer.setTargetPort(network.port());
        int port = network.port();
        const char16_t *host = u"127.0.0.1";
        if (transport == kTls) {
            port = relayPort;
            host = u"localhost";
        }

        ASSERT_EQ(registerOverStream(transport, host, port, proxy.port()), ZORV_SUCCESS) << zorvLogText();
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << network.diagnostics() << proxy.diagnostics();
        ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED) << zorvLogText();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, 200);
        pjsip_transport *connection = registrationTransport();
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(socks_stream_is_socks(connection));
        EXPECT_EQ(pj_sockaddr_get_port(&connection->key.rem_addr), port);
        // dante made the connection to the SIP peer (its log names each CONNECT).
        EXPECT_NE(proxy.diagnostics().find("tcp/connect"), std::string::npos) << proxy.diagnostics();
        EXPECT_NE(proxy.diagnostics().find("127.0.0.1." + std::to_string(port)), std::string::npos)
            << proxy.diagnostics();

        int tag = 0;
        const std::string target
            = transport == kTcp ? "sip:bob@127.0.0.1:" + std::to_string(port) : "sip:bob@localhost";
        ASSERT_EQ(make_standard_call(std::u16string(target.begin(), target.end()).c_str(), &tag), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
            return e.userData == &tag && e.state == CONNECTED;
        })) << network.diagnostics();
        const int line = ZorvCallRecorder::lineOf(&tag);
        ASSERT_GE(line, 0);
        EXPECT_TRUE(socks_media_is_socks(pjsua_var.calls[line].media[0].tp));
        ASSERT_EQ(farEnd.receive(10, 5000), 10) << proxy.diagnostics();
        devices.clearRecordings();
        farEnd.sendTone(60);
        EXPECT_TRUE(devices.waitForFrames("Fake Speaker", 40, 3000));
        EXPECT_GT(devices.toneShare("Fake Speaker", 1000.0), 0.5);

        EXPECT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        EXPECT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
        EXPECT_EQ(ZorvRecorder::connectionEvents()[1].lastStatus, 200) << zorvLogText();
        EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
        const std::string messages = network.messages();
        EXPECT_NE(messages.find(transport == kTcp ? "Via: SIP/2.0/TCP " : "Via: SIP/2.0/TLS "), std::string::npos)
            << messages;
        if (transport == kTls) {
            EXPECT_EQ(tlsServer.completedHandshakes(), 1);
            ASSERT_FALSE(tlsServer.serverNames().empty());
            EXPECT_EQ(tlsServer.serverNames()[0], "localhost");
        }
        EXPECT_EQ(transportCount(), 0u);
        EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
    }
}

// Each way a connection through the proxy can fail ends the registration with one
// DISCONNECTED and leaves no transport: nothing of the REGISTER ever reaches the
// proxy in place of the peer, nor a server the line cannot verify.
TEST_F(ZorvSocksStreamTest, AConnectionThroughTheProxyThatFailsEndsTheRegistration)
{
    const bool asRoot = DanteServer::ensureAccount(kAccount, kAccountPassword);
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    DanteServer passwordProxy(DanteServer::Options {true, false});
    ASSERT_TRUE(passwordProxy.start()) << passwordProxy.diagnostics();
    const ClosedTcpPort down;
    ASSERT_NE(down.port(), 0);
    const int downPort = down.port();
    using Step = ScriptedSocksProxy::Step;
    const std::string greeting = ScriptedSocksProxy::bytes("05 01 00");
    ScriptedSocksProxy refusing({Step {3, ScriptedSocksProxy::bytes("05 00")},
        Step {10, ScriptedSocksProxy::bytes("05 05 00 01 00 00 00 00 00 00")}});
    ScriptedSocksProxy shortAnswer({Step {3, ScriptedSocksProxy::bytes("05"), false, true}});
    const TestCertificateAuthority::Issued elsewhere = authority.issue("sip.elsewhere.test", {"sip.elsewhere.test"});
    TlsRelay untrusted({elsewhere.certificatePem, elsewhere.keyPem}, 5060);
    ASSERT_TRUE(untrusted.start());

    struct Case
    {
        const char *name;
        int transport;
        int socksPort;
        const char16_t *password;
        int peerPort;
        int expectedStatus;
        ScriptedSocksProxy *script;
    } cases[] = {
        {"CONNECT refused", kTcp, refusing.port(), u"", 5060, PJSIP_ETPNOTAVAIL, &refusing},
        {"answer cut short", kTcp, shortAnswer.port(), u"", 5060, PJSIP_ETPNOTAVAIL, &shortAnswer},
        {"proxy down", kTls, downPort, u"", 5061, PJ_STATUS_FROM_OS(ECONNREFUSED), nullptr},
        {"password refused", kTcp, passwordProxy.port(), u"wrong", 5060, PJSIP_ETPNOTAVAIL, nullptr},
        {"certificate for another host", kTls, proxy.port(), u"", untrusted.port(), PJSIP_TLS_ECERTVERIF, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.socksPort == passwordProxy.port() && !asRoot)
            continue;
        ZorvRecorder::reset();
        const std::u16string user = c.password[0] ? std::u16string(kAccount.begin(), kAccount.end()) : u"";
        const char16_t *host = c.transport == kTls ? u"localhost" : u"127.0.0.1";
        ASSERT_EQ(
            registerOverStream(c.transport, host, c.peerPort, c.socksPort, user.c_str(), c.password), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << zorvLogText();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_DISCONNECTED);
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, c.expectedStatus) << zorvLogText();
        EXPECT_EQ(transportCount(), 0u);
        EXPECT_EQ(zorv_internal::state().socks.load(), nullptr);
        if (c.script == &refusing) { // on each connection the greeting and the CONNECT, no SIP
            EXPECT_GE(refusing.clients(), 1);
            EXPECT_EQ(refusing.received().size(), refusing.clients() * (greeting.size() + 10));
        }
    }
    // The wrong server saw its handshake fail and got nothing (it counts the failure
    // when it reads our alert, which may come after the registration has ended; a
    // connection that fails before the REGISTER went out is followed by a second one).
    for (int i = 0; i < 500 && untrusted.failedHandshakes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(untrusted.forwardedBytes(), 0);
    EXPECT_EQ(untrusted.completedHandshakes(), 0);
    EXPECT_GE(untrusted.failedHandshakes(), 1);
    DanteServer::removeAccount(kAccount);
}

// A proxy that takes the connection and then says nothing (before the CONNECT, or,
// for TLS, after granting it) holds no zorv call, and the stack still comes down in
// bounded time with the connection hanging.
TEST_F(ZorvSocksStreamTest, ASilentProxyHoldsNoCallOverStreams)
{
    using Step = ScriptedSocksProxy::Step;
    struct Case
    {
        const char *name;
        int transport;
        std::vector<Step> script;
    } cases[] = {
        {"TCP, silent at the greeting", kTcp, {Step {3, ""}}},
        {"TLS, silent after the CONNECT", kTls,
            {Step {3, ScriptedSocksProxy::bytes("05 00")},
                Step {10, ScriptedSocksProxy::bytes("05 00 00 01 7F 00 00 01 13 C5")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto proxy = std::make_unique<ScriptedSocksProxy>(c.script);
        ZorvRecorder::reset();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(
            registerOverStream(c.transport, c.transport == kTls ? u"localhost" : u"127.0.0.1", 5061, proxy->port()),
            ZORV_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kReturnsWithoutWaiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        expectNoCallHeld();
        EXPECT_TRUE(ZorvRecorder::connectionEvents().empty());
        if (c.transport == kTls) {
            // The ClientHello went to the peer through the granted CONNECT, not before.
            std::string got = proxy->received();
            for (int i = 0; i < 100 && got.size() <= 13; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                got = proxy->received();
            }
            ASSERT_GT(got.size(), 13u) << zorvLogText();
            EXPECT_EQ(static_cast<uint8_t>(got[13]), 0x16) << "a TLS handshake record after the CONNECT";
        }
        restartStack();
    }
}

// Switched off, the line's wrapped listener makes no new connection at all, so the
// last messages of a line that went through the proxy never go around it; the
// connection the proxy made keeps serving the line (the un-REGISTER goes over it).
TEST_F(ZorvSocksStreamTest, SwitchedOffTheLineOpensNoConnectionAroundTheProxy)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer(1, 30, true));
    ASSERT_EQ(registerOverStream(kTcp, u"127.0.0.1", registrar.port(), proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    pjsip_tpfactory *wrapper = pjsua_var.tpdata[zorv_internal::state().transportId].data.factory;
    ASSERT_TRUE(socks_stream_is_wrapper(wrapper));

    // A peer the line has no connection to yet.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    pj_sockaddr peer;
    pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
    pj_sockaddr_init(pj_AF_INET(), &peer, &loopback, ntohs(address.sin_port));
    pjsip_tpselector selector;
    pj_bzero(&selector, sizeof selector);
    selector.type = PJSIP_TPSELECTOR_LISTENER;
    selector.u.listener = wrapper;

    ASSERT_EQ(socks_stream_set_enabled(wrapper, PJ_FALSE, nullptr, nullptr, nullptr), PJ_SUCCESS);
    pjsip_transport *transport = nullptr;
    EXPECT_EQ(pjsip_tpmgr_acquire_transport(pjsip_endpt_get_tpmgr(pjsua_get_pjsip_endpt()), PJSIP_TRANSPORT_TCP, &peer,
                  sizeof(pj_sockaddr_in), &selector, &transport),
        PJSIP_ETPNOTAVAIL);
    EXPECT_EQ(transport, nullptr);
    pollfd p {listener, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "a connection around the proxy";
    close(listener);

    EXPECT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
    EXPECT_EQ(ZorvRecorder::connectionEvents()[1].lastStatus, 200);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

// A call the account wants secured cannot go through the relay, which would carry
// its media unencrypted: it is refused before anything is offered.
TEST_F(ZorvSocksTest, SecuredCallsAreRefusedRatherThanRelayedInTheClear)
{
    DanteServer proxy;
    ASSERT_TRUE(proxy.start()) << proxy.diagnostics();
    SippPeer network(callscenario::networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    ASSERT_EQ(registerThrough(network.port(), u"127.0.0.1", proxy.port()), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << network.diagnostics();
    ASSERT_EQ(set_srtp(1), ZORV_SUCCESS);

    int tag = 0;
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(network.port());
    const std::u16string uri(target.begin(), target.end());
    const int placed = make_standard_call(uri.c_str(), &tag);
    if (placed == ZORV_SUCCESS) {
        EXPECT_TRUE(ZorvCallRecorder::waitForState(
            [&](const CallStateEvent &e) { return e.userData == &tag && e.state == DISCONNECTED; }));
    }
    EXPECT_TRUE(ZorvRecorder::logged(u"make_call: media through SOCKS cannot be secured, the call is refused"));
    EXPECT_FALSE(ZorvCallRecorder::waitForState(
        [&](const CallStateEvent &e) { return e.userData == &tag && e.state == CONNECTED; }, 300));
    EXPECT_EQ(pjsua_call_get_count(), 0u);
    EXPECT_EQ(unregister(), ZORV_SUCCESS);
}
