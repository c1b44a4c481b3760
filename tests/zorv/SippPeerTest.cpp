// The sipp peer the SIP tests and the sign-in benchmark run against.

#include "SippPeer.h"
#include "LoopbackSocket.h"
#include "RegistrarScenario.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One REGISTER over a fresh UDP socket; the first line of the answer, empty when
// none came within timeoutMs (a lost request gets no answer: nothing resends it).
std::string registerOnce(int port, int timeoutMs)
{
    int localPort = 0;
    const int fd = bindLoopbackSocket(SOCK_DGRAM | SOCK_CLOEXEC, localPort);
    if (fd < 0)
        return std::string();
    const std::string via = "127.0.0.1:" + std::to_string(localPort);
    const std::string request = "REGISTER sip:lumadesk.test SIP/2.0\r\n"
                                "Via: SIP/2.0/UDP "
        + via
        + ";branch=z9hG4bK-peer-test\r\n"
          "Max-Forwards: 70\r\n"
          "From: <sip:alice@lumadesk.test>;tag=t1\r\n"
          "To: <sip:alice@lumadesk.test>\r\n"
          "Call-ID: peer-test@127.0.0.1\r\n"
          "CSeq: 1 REGISTER\r\n"
          "Contact: <sip:alice@"
        + via + ">\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n";
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&remote), sizeof remote);
    pollfd waiting {fd, POLLIN, 0};
    std::string answer;
    if (poll(&waiting, 1, timeoutMs) == 1) {
        char buffer[2048];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            answer.assign(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

} // namespace

TEST(SippPeerTest, AStartedServerAnswersTheFirstRequestSentRightAway)
{
    // sipp may take seconds to bind on a loaded machine; a request sent before then
    // is lost, which a stack only makes up for with a retransmission 0.5 s later.
    SippPeer registrar(registrarScenario(false, 0));
    EXPECT_FALSE(registrar.isBound());
    ASSERT_TRUE(registrar.startServer());
    EXPECT_TRUE(registrar.isBound());
    EXPECT_EQ(registerOnce(registrar.port(), 2000), "SIP/2.0 401 Unauthorized") << registrar.diagnostics();
}

TEST(SippPeerTest, AServerHoldsNoneOfTheTestsSockets)
{
    // The SIP stack's sockets are not closed on exec. Inherited, one beside the
    // ports sipp binds made sipp quit, and the test's ports stayed bound after it.
    int port = 0;
    const int fd = bindLoopbackSocket(SOCK_DGRAM, port); // not closed on exec, as the stack's were
    ASSERT_GE(fd, 0);
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    close(fd);
    EXPECT_FALSE(SippPeer::isLoopbackPortBound(port, false)) << "sipp holds the test's socket";
}
