// Fuzz target of the SOCKS5 client's readers. The first byte chooses: even, the rest
// is a proxy's answer stream to a negotiation with credentials and a CONNECT, fed in
// pieces whose sizes the second byte sets; odd, the rest is a relayed UDP datagram
// whose header is taken off.
#include "socks5.h"

#include "FuzzPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

pj_status_t ignoreSent(socks5_context *, const void *, pj_size_t, void *)
{
    return PJ_SUCCESS;
}

void onRequested(socks5_context *, const pj_sockaddr *bound, pj_bool_t ok, void *)
{
    if (ok && !bound)
        __builtin_trap();
}

void onNegotiated(socks5_context *context, pj_bool_t ok, void *)
{
    if (!ok)
        return;
    pj_sockaddr target;
    pj_sockaddr_in_init(&target.ipv4, nullptr, 5060);
    socks5_connect(context, &target, &onRequested, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pj_pool_factory *pools = fuzzPoolFactory();
    if (!pools || size < 2)
        return 0;
    if (data[0] & 1) {
        std::vector<uint8_t> datagram(data + 1, data + size);
        pj_sockaddr source;
        const pj_size_t payload = socks5_udp_unwrap(datagram.data(), datagram.size(), &source);
        if (payload > datagram.size())
            __builtin_trap();
        return 0;
    }
    pj_pool_t *pool = pj_pool_create(pools, "fuzz", 1024, 1024, nullptr);
    pj_sockaddr proxy;
    pj_sockaddr_in_init(&proxy.ipv4, nullptr, 1080);
    socks5_context *context = nullptr;
    socks5_create_carried(pool, &proxy, SOCKS5_KIND_STREAM, &ignoreSent, nullptr, &context);
    pj_str_t user = pj_str(const_cast<char *>("alice"));
    pj_str_t password = pj_str(const_cast<char *>("secret"));
    socks5_negotiate(context, &user, &password, &onNegotiated, nullptr);
    const size_t piece = data[1] % 16 + 1;
    for (size_t at = 2; at < size; at += piece)
        socks5_feed(context, data + at, at + piece <= size ? piece : size - at);
    socks5_feed_closed(context);
    uint8_t rest[64];
    socks5_take_remaining(context, rest, sizeof rest);
    socks5_close(context);
    pj_pool_release(pool);
    return 0;
}
