#pragma once

// Name servers on 127.0.0.1 for the resolver tests: LoopbackDnsServer for ones that
// answer, a bound socket that never reads for a silent one. The stack's resolver is
// told to give up on a silent server after 300 ms instead of ten seconds.

#include "LoopbackDnsServer.h"
#include "zorv_p.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class SilentNameServer
{
public:
    SilentNameServer()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentNameServer() { close(m_socket); }
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;
    unsigned short port() const { return m_port; }
    // True once a question has come (it stays unread).
    bool asked() const
    {
        pollfd entry = {m_socket, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }

private:
    int m_socket = -1;
    unsigned short m_port = 0;
};

inline unsigned short portOf(const LoopbackDnsServer &server)
{
    return ntohs(server.address().sin_port);
}

// How long the stack's resolver waits for a server: count tries delayMs apart.
inline void setResolverRetries(unsigned delayMs, unsigned count)
{
    pj_dns_resolver *resolver = zorv_internal::state().resolver;
    pj_dns_settings settings;
    pj_dns_resolver_get_settings(resolver, &settings);
    settings.qretr_delay = delayMs;
    settings.qretr_count = count;
    pj_dns_resolver_set_settings(resolver, &settings);
}

inline void shortenResolverRetries()
{
    setResolverRetries(300, 1);
}
