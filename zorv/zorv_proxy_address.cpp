// The proxy's address as the application resolved it: the stack connects there while
// the proxy's host name stays the name of SIP and TLS (SNI and the certificate check).

#include "zorv_p.h"

#include <mutex>
#include <strings.h>

using namespace zorv_internal;

namespace {

struct PinnedProxy
{
    std::mutex lock;
    std::string host; // lock
    std::string address; // lock
};

PinnedProxy &pinned()
{
    static PinnedProxy proxy;
    return proxy;
}

// The stack's own resolution without a DNS resolver (an address as it is, a name
// through the system), except that the pinned host answers with its address.
void resolve(pjsip_resolver_t *, pj_pool_t *, const pjsip_host_info *target, void *token, pjsip_resolver_callback *cb)
{
    std::string name(target->addr.host.ptr, static_cast<size_t>(target->addr.host.slen));
    {
        PinnedProxy &proxy = pinned();
        std::lock_guard<std::mutex> guard(proxy.lock);
        if (!proxy.host.empty() && strcasecmp(proxy.host.c_str(), name.c_str()) == 0)
            name = proxy.address;
    }
    pjsip_transport_type_e type = target->type;
    if (type == PJSIP_TRANSPORT_UNSPECIFIED)
        type = (target->flag & PJSIP_TRANSPORT_SECURE) ? PJSIP_TRANSPORT_TLS : PJSIP_TRANSPORT_UDP;
    int port = target->addr.port;
    if (port == 0)
        port = pjsip_transport_get_default_port_for_type(type);

    pjsip_server_addresses answer;
    pj_bzero(&answer, sizeof answer);
    pj_addrinfo info;
    unsigned count = 1;
    const pj_str_t text = pj_str(name.data());
    const int family = (type & PJSIP_TRANSPORT_IPV6) ? pj_AF_INET6() : pj_AF_INET();
    pj_status_t status = pj_getaddrinfo(family, &text, &count, &info);
    if (status == PJ_SUCCESS && count == 0)
        status = PJ_ERESOLVE;
    if (status == PJ_SUCCESS) {
        answer.count = 1;
        answer.entry[0].type = type;
        pj_sockaddr_cp(&answer.entry[0].addr, &info.ai_addr);
        pj_sockaddr_set_port(&answer.entry[0].addr, static_cast<pj_uint16_t>(port));
        answer.entry[0].addr_len = pj_sockaddr_get_len(&answer.entry[0].addr);
    }
    cb(status, token, &answer);
}

pjsip_ext_resolver g_resolver = {&resolve};

} // namespace

namespace zorv_internal {

void pinProxyAddress(const char16_t *proxyHost)
{
    PinnedProxy &proxy = pinned();
    std::lock_guard<std::mutex> guard(proxy.lock);
    proxy.host = proxy.address.empty() ? std::string() : toUtf8(proxyHost);
    if (strcasecmp(proxy.host.c_str(), proxy.address.c_str()) == 0)
        proxy.host.clear();
    if (proxy.host.empty())
        return;
    zorvLog(3, "register: proxy %s connects to %s", proxy.host.c_str(), proxy.address.c_str());
    if (pjsip_endpt_set_ext_resolver(pjsua_get_pjsip_endpt(), &g_resolver) != PJ_SUCCESS)
        zorvLog(1, "register: unable to use the proxy address %s", proxy.address.c_str());
}

} // namespace zorv_internal

int zorv_set_proxy_address(const char16_t *address)
{
    if (address && std::char_traits<char16_t>::length(address) >= PJ_MAX_HOSTNAME)
        return ZORV_ERR_INVALID_PARAMS;
    PinnedProxy &proxy = pinned();
    std::lock_guard<std::mutex> guard(proxy.lock);
    proxy.address = toUtf8(address);
    return ZORV_SUCCESS;
}
