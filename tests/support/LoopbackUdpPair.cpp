/*
 * Takes whatever port the kernel gives the first socket and tries the next number for the second.
 * When that one is taken, both are given up and a new pair is tried, up to 20 times.
 */
#include "LoopbackUdpPair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

int boundUdpSocket(int port)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int localPort(int s)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

int bindLoopbackUdpPair(int &rtpSocket, int &rtcpSocket)
{
    // Another process may hold the port after a free one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int rtp = boundUdpSocket(0);
        const int port = rtp >= 0 ? localPort(rtp) : 0;
        // 0 means that no port could be read and 65535 has no successor: either counts as a failed
        // attempt, and the first socket is closed below.
        const int rtcp = port > 0 && port < 65535 ? boundUdpSocket(port + 1) : -1;
        if (rtcp >= 0) {
            rtpSocket = rtp;
            rtcpSocket = rtcp;
            return port;
        }
        if (rtp >= 0)
            close(rtp);
    }
    return 0;
}
