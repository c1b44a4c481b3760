/*
 * Binds a Unix stream socket to a path made of the server name and the effective user id, listens
 * on it and never accepts, so clients stay in the backlog until the descriptor closes.
 */
#include "PlantedJackSocket.h"

#include <cstdio>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

PlantedJackSocket::PlantedJackSocket(const std::string &server)
    : m_path("/dev/shm/jack_" + server + "_" + std::to_string(geteuid()) + "_0")
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL; otherwise m_socket stays -1 and
    // listening() is false.
    if (m_path.size() >= sizeof address.sun_path)
        return;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
    m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
    if (m_socket >= 0
        && (bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_socket, 16) != 0))
        close();
}

PlantedJackSocket::~PlantedJackSocket()
{
    close();
    unlink(m_path.c_str());
}

bool PlantedJackSocket::giveTo(uid_t user) const
{
    return chown(m_path.c_str(), user, user) == 0;
}

void PlantedJackSocket::close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}
