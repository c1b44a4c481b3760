/*
 * Holds a loopback TCP port where connections are never accepted, and in one mode makes it stop
 * completing new ones. The constructor binds to a port the kernel picks and, for Dropping,
 * connects to itself until an attempt fails to complete, keeping those sockets until the
 * destructor. The port number is published last, so 0 means that a step of the setup failed.
 */
#include "SilentTcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounded: the queue of a listener with backlog 0 holds one or two connections.
const int kMaxFillers = 16;
const int kFillWaitMs = 200;

// Whether a connection to port completes within the wait; fd then holds it.
bool connects(unsigned short port, int &fd)
{
    // Non-blocking, so that a dropped request shows as a poll() timeout after kFillWaitMs instead
    // of holding up connect().
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd watched = {fd, POLLOUT, 0};
    if (poll(&watched, 1, kFillWaitMs) != 1)
        return false;
    // A failed attempt makes the socket writable too, so only SO_ERROR tells whether the
    // connection completed.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

} // namespace

SilentTcpListener::SilentTcpListener(Mode mode)
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(m_socket, mode == Dropping ? 0 : 8) != 0
        || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    const unsigned short port = ntohs(address.sin_port);
    if (mode == Dropping) {
        // Fills the queue until a connection no longer completes.
        bool full = false;
        for (int i = 0; i < kMaxFillers && !full; ++i) {
            int fd = -1;
            full = !connects(port, fd);
            // Kept even when the connection did not complete, so that the destructor closes it.
            if (fd >= 0)
                m_fillers.push_back(fd);
        }
        if (!full)
            return;
    }
    m_port = port;
}

SilentTcpListener::~SilentTcpListener()
{
    for (int fd : m_fillers)
        close(fd);
    if (m_socket >= 0)
        close(m_socket);
}

bool SilentTcpListener::connected() const
{
    pollfd entry = {m_socket, POLLIN, 0};
    return m_socket >= 0 && poll(&entry, 1, 0) == 1;
}
