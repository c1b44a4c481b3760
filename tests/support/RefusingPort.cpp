/*
 * Keeps the bound descriptor for the object's life: the port stays taken until the destructor
 * closes it.
 */
#include "RefusingPort.h"
#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RefusingPort::RefusingPort()
{
    m_socket = bindLoopbackSocket(SOCK_STREAM | SOCK_CLOEXEC, m_port);
}

RefusingPort::~RefusingPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}
