// Registration over TLS: sipp as the registrar on TCP behind a TLS server made with a
// test CA, on 127.0.0.1 under the name "localhost".

#include "CallScenario.h"
#include "LsanSuppressions.h"
#include "PjprojectTsanSuppressions.h"
#include "RegistrarScenario.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The stack's OpenSSL start-up keeps one session object for the process's life (its
// own comment in ssl_sock_ossl.c says so): not a leak of zorv's. OpenSSL has no
// frame pointers, so the stack that names it needs the slow unwinder.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:init_openssl\n";
}

extern "C" const char *__lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

class ZorvTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid());
        caFile = ::testing::TempDir() + "zorv-tls-ca-" + std::to_string(getpid()) + ".pem";
        ASSERT_TRUE(authority.writeCertificate(caFile));
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, true);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
        const std::u16string path(caFile.begin(), caFile.end());
        ASSERT_EQ(zorv_set_tls_ca_file(path.c_str()), ZORV_SUCCESS);
    }

    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        zorv_set_tls_ca_file(nullptr);
        std::remove(caFile.c_str());
    }

    // The line registers through the proxy host (by default "localhost") at the TLS server's port.
    static int registerThrough(const TlsRelay &server, const char16_t *host = u"localhost")
    {
        return zorv_register(u"alice", u"alice@localhost", u"secret", u"lumadesk.test", host,
            static_cast<unsigned>(server.port()), 0, 2, u"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr);
    }

    TestCertificateAuthority authority;
    std::string caFile;
};

} // namespace

TEST_F(ZorvTlsTest, RegistersAndUnregistersWithTheRightCaAndHostName)
{
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer(1, 30, true));
    TlsRelay server({issued.certificatePem, issued.keyPem}, registrar.port());
    ASSERT_TRUE(server.start());

    ASSERT_EQ(registerThrough(server), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, 200);
    // The configured host name went out as SNI, not the address it resolved to.
    ASSERT_FALSE(server.serverNames().empty());
    EXPECT_EQ(server.serverNames()[0], "localhost");

    // A second request on the same connection: the un-REGISTER.
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[1].lastStatus, 200);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    EXPECT_EQ(server.completedHandshakes(), 1);
}

// Certificates that name the host the line connects to in the other accepted ways.
TEST_F(ZorvTlsTest, RegistersWithACertificateThatNamesTheHostOtherwise)
{
    struct Case
    {
        const char *name;
        const char16_t *host;
        TestCertificateAuthority::Issued issued;
    } cases[] = {
        {"common name only, no subjectAltName", u"localhost", authority.issue("localhost", {})},
        {"name in another case", u"LocalHost", authority.issue("server", {"other.test", "localhost"})},
        {"address among the IP subjectAltNames", u"127.0.0.1", authority.issue("server", {}, {"127.0.0.1"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvRecorder::reset();
        SippPeer registrar(registrarScenario(false, 0));
        ASSERT_TRUE(registrar.startServer(1, 10, true));
        TlsRelay server({c.issued.certificatePem, c.issued.keyPem}, registrar.port());
        ASSERT_TRUE(server.start());

        ASSERT_EQ(registerThrough(server, c.host), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
        EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
        ASSERT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    }
}

// A call through the TLS server: INVITE, answer, ACK and BYE all travel over the one
// verified connection that carried the REGISTER (the callee's Record-Route names the
// TLS server, as a proxy in front of it would).
TEST_F(ZorvTlsTest, PlacesAndEndsACallOverTheVerifiedConnection)
{
    using namespace callscenario;
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    // The TLS server's port goes into sipp's Record-Route, so it is chosen first.
    const int relayPort = SippPeer::freeUdpPort();
    const std::string recordRoute
        = "      Record-Route: <sip:localhost:" + std::to_string(relayPort) + ";transport=tls;lr>\n";
    const std::string callee = std::string(kFirstInvite) + reply("180 Ringing", true, recordRoute)
        + reply("200 OK", true, recordRoute, sdp("sendrecv", 1))
        + receiveChecked("request=\"ACK\"", {{"Route: .sip:localhost:.*;transport=tls;lr", "ackroute"}})
        + receiveChecked("request=\"BYE\"", {{"Via: SIP/2.0/TLS ", "byevia"}}) + reply("200 OK", false);
    SippPeer network(networkScenario(callee));
    ASSERT_TRUE(network.startServer(2, 30, true));
    TlsRelay server({issued.certificatePem, issued.keyPem}, network.port());
    ASSERT_TRUE(server.start(relayPort));

    ASSERT_EQ(registerThrough(server), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << network.diagnostics();
    ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);

    int tag = 0;
    ASSERT_EQ(make_standard_call(u"sip:bob@localhost", &tag), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
        return e.userData == &tag && e.state == CONNECTED;
    })) << network.diagnostics();
    const int line = ZorvCallRecorder::lineOf(&tag);
    ASSERT_GE(line, 0);
    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED)) << network.diagnostics();

    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000));
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
    const std::string messages = network.messages();
    EXPECT_NE(messages.find("INVITE sip:bob@localhost"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Via: SIP/2.0/TLS "), std::string::npos);
    // Everything went over one verified handshake, with the configured host name as SNI.
    EXPECT_EQ(server.completedHandshakes(), 1);
    ASSERT_FALSE(server.serverNames().empty());
    EXPECT_EQ(server.serverNames()[0], "localhost");
}

// Each refused server ends the registration with the TLS failure, logs it, and never
// receives a byte of the REGISTER.
TEST_F(ZorvTlsTest, RefusesAServerItCannotTrust)
{
    TestCertificateAuthority stranger("Stranger CA");
    struct Case
    {
        const char *name;
        TestCertificateAuthority::Issued issued;
        int maxVersion;
        int expectedStatus;
    } cases[] = {
        {"certificate for another host", authority.issue("sip.elsewhere.test", {"sip.elsewhere.test"}), 0,
            PJSIP_TLS_ECERTVERIF},
        {"certificate from an untrusted CA", stranger.issue("localhost", {"localhost"}), 0, PJSIP_TLS_ECERTVERIF},
        // The common name is no name of the server once the certificate lists names.
        {"common name beside another subjectAltName", authority.issue("localhost", {"other.test"}), 0,
            PJSIP_TLS_ECERTVERIF},
        {"the host's name hidden in another subject field",
            authority.issue({"attacker.test", {"attacker.test"}, {}, "x/CN=localhost"}), 0, PJSIP_TLS_ECERTVERIF},
        {"subjectAltName cut at a NUL",
            authority.issue({"attacker.test", {std::string("localhost\0.attacker.test", 24)}, {}, ""}), 0,
            PJSIP_TLS_ECERTVERIF},
        // The failed handshake ends the REGISTER as an unreachable server does.
        {"server speaking TLS 1.0 only", authority.issue("localhost", {"localhost"}), TLS1_VERSION,
            PJSIP_SC_SERVICE_UNAVAILABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvRecorder::reset();
        SippPeer registrar(registrarScenario(false, 0));
        ASSERT_TRUE(registrar.startServer(1, 10, true));
        TlsRelay server({c.issued.certificatePem, c.issued.keyPem, 0, c.maxVersion}, registrar.port());
        ASSERT_TRUE(server.start());

        ASSERT_EQ(registerThrough(server), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000));
        const ConnectionEvent event = ZorvRecorder::connectionEvents()[0];
        EXPECT_EQ(event.state, DEVICE_DISCONNECTED);
        EXPECT_EQ(event.lastStatus, c.expectedStatus);
        EXPECT_TRUE(ZorvRecorder::logged(u"register: no answer over TLS, registration ended with status "));
        // The connection's own report may follow the registration's end.
        for (int i = 0; i < 100 && !ZorvRecorder::logged(u"register: TLS connection to localhost:"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(ZorvRecorder::logged(u"register: TLS connection to localhost:"));
        server.stop();
        EXPECT_EQ(server.forwardedBytes(), 0);
        if (c.maxVersion) {
            EXPECT_GE(server.failedHandshakes(), 1);
        }
        EXPECT_EQ(zorv_internal::state().transportId.load(), PJSUA_INVALID_ID);
        EXPECT_FALSE(zorv_internal::state().registered.load());
    }
    EXPECT_EQ(zorv_set_tls_ca_file(std::u16string(260, u'a').c_str()), ZORV_ERR_INVALID_PARAMS);
}

// A server that takes the connection and never answers the handshake holds no zorv
// call and no stack thread: the handshake waits on the stack's timers, so the
// registration call returns at once, other calls go on, and the stack comes down in
// the time of its own un-REGISTER wait (about 5 seconds) instead of after the
// handshake's 30 seconds.
TEST_F(ZorvTlsTest, ASilentServerHoldsNoCallAndNoThread)
{
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(listen(silent, 4), 0); // the kernel completes the TCP handshake; nobody speaks TLS

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(zorv_register(u"alice", u"alice@localhost", u"secret", u"lumadesk.test", u"localhost",
                  ntohs(address.sin_port), 0, 2, u"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr),
        ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    char16_t *codecs = nullptr;
    const auto callStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(get_codec_list(&codecs), ZORV_SUCCESS);
    std::free(codecs);
    EXPECT_LT(std::chrono::steady_clock::now() - callStarted, std::chrono::milliseconds(500));

    const auto teardownStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(disconnect(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_teardown(15000), ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - teardownStarted, std::chrono::seconds(15));
    EXPECT_TRUE(ZorvRecorder::connectionEvents().empty());
    close(silent);
}
