// SIP over a SOCKS5 UDP relay, see sip_transport_udp_socks5.h.

#include "sip_transport_udp_socks5.h"

#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <new>

namespace {

const char *kSender = "sip_transport_udp_socks5.c";

// Payloads this small are keep-alives or noise, never a SIP message.
constexpr pj_size_t kMinMessage = 32;
// 1024 * 1024 is 1,048,576 bytes, asked for in each direction.
constexpr int kSocketBuffer = 1024 * 1024;

// One relayed transport. The group lock governs its lifetime: the active socket and the SOCKS
// exchange are created with that lock, and releaseTransport runs when its last reference goes. The
// proxy and credentials are copies, so the caller's setting need not outlive the start.
struct UdpSocksTransport
{
    pjsip_transport base; // first: the stack sees a pjsip_transport
    pj_grp_lock_t *groupLock = nullptr;
    pj_activesock_t *socket = nullptr;
    pj_pool_t *rdataPool = nullptr;
    pjsip_rx_data *rdata = nullptr;
    socks5_context *socks = nullptr;
    pj_sockaddr proxy;
    pj_str_t user;
    pj_str_t password;
    udp_socks5_relay_cb onRelay = nullptr;
    void *userData = nullptr;
    pj_grp_lock_t *owner = nullptr;
    // Meaningful only once relayReady is true. Senders and the read callback test that flag before
    // they look at the address.
    pj_sockaddr relay;
    std::atomic<bool> relayReady {false};
    std::atomic<bool> closing {false};
    std::atomic<unsigned> spoofed {0};
    char hostText[PJ_INET6_ADDRSTRLEN];
};

// The cast is valid only for transports made by udp_socks5_start and relies on base being the
// first member. Removing const lets the query functions share it.
UdpSocksTransport *fromBase(const pjsip_transport *transport)
{
    return reinterpret_cast<UdpSocksTransport *>(const_cast<pjsip_transport *>(transport));
}

// The receive data lives in the pool that is reset after each message, so a fresh one must be
// built and linked to the transport before the next datagram is taken in.
void newRdata(UdpSocksTransport *tp)
{
    tp->rdata = PJ_POOL_ZALLOC_T(tp->rdataPool, pjsip_rx_data);
    tp->rdata->tp_info.pool = tp->rdataPool;
    tp->rdata->tp_info.transport = &tp->base;
    tp->rdata->tp_info.tp_data = tp;
}

// The callback is taken out of the transport before it is called, so a later failure cannot report
// again. Once closing has begun, the outcome is dropped.
void reportRelay(UdpSocksTransport *tp, bool ok, socks5_error error)
{
    udp_socks5_relay_cb callback = tp->onRelay;
    tp->onRelay = nullptr; // once
    if (callback && !tp->closing)
        callback(&tp->base, ok ? PJ_TRUE : PJ_FALSE, error, tp->userData);
}

// Last step of the exchange. The address received here is both where sendMessage sends its
// datagrams and the only source onDatagram accepts.
void onAssociated(socks5_context *context, const pj_sockaddr *bound, pj_bool_t ok, void *data)
{
    auto *tp = static_cast<UdpSocksTransport *>(data);
    if (tp->closing)
        return;
    if (!ok) {
        PJ_LOG(1, (kSender, "SOCKS UDP association refused: %s", socks5_error_text(socks5_last_error(context))));
        reportRelay(tp, false, socks5_last_error(context));
        return;
    }
    pj_sockaddr_cp(&tp->relay, bound);
    tp->relayReady = true; // after the address: senders read it without a lock
    char text[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(4, (kSender, "SIP UDP relay ready at %s", pj_sockaddr_print(bound, text, sizeof text, 3)));
    reportRelay(tp, true, SOCKS5_OK);
}

// Runs when the proxy has settled authentication, and asks for the UDP association on the same
// control connection. The answer goes to onAssociated.
void onNegotiated(socks5_context *context, pj_bool_t ok, void *data)
{
    auto *tp = static_cast<UdpSocksTransport *>(data);
    if (tp->closing)
        return;
    if (!ok) {
        reportRelay(tp, false, socks5_last_error(context));
        return;
    }
    // The relay takes datagrams from our port on whatever address routes to it.
    pj_sockaddr client;
    pj_sockaddr_init(tp->base.local_addr.addr.sa_family, &client, nullptr, 0);
    pj_sockaddr_set_port(&client, pj_sockaddr_get_port(&tp->base.local_addr));
    if (socks5_udp_associate(context, &client, &onAssociated, tp) != PJ_SUCCESS)
        reportRelay(tp, false, SOCKS5_ERR_SEND);
}

pj_status_t startAssociation(UdpSocksTransport *tp)
{
    pjsip_endpoint *endpoint = tp->base.endpt;
    pj_status_t status = socks5_create(pjsua_get_pool_factory(), pjsip_endpt_get_ioqueue(endpoint), &tp->proxy,
        SOCKS5_KIND_DATAGRAM, tp->groupLock, &tp->socks);
    if (status != PJ_SUCCESS)
        return status;
    status = socks5_negotiate(tp->socks, &tp->user, &tp->password, &onNegotiated, tp);
    if (status != PJ_SUCCESS) {
        // Closed and cleared here, so the destroy that follows in udp_socks5_start does not close
        // it a second time.
        socks5_close(tp->socks);
        tp->socks = nullptr;
    }
    return status;
}

// pj_sockaddr_cmp compares the port as well as the address, so another port on the relay's host
// does not match.
bool sameAddress(const pj_sockaddr *a, const pj_sockaddr *b)
{
    return a->addr.sa_family == b->addr.sa_family && pj_sockaddr_cmp(a, b) == 0;
}

pj_bool_t onDatagram(
    pj_activesock_t *socket, void *data, pj_size_t size, const pj_sockaddr_t *source, int, pj_status_t status)
{
    auto *tp = static_cast<UdpSocksTransport *>(pj_activesock_get_user_data(socket));
    // Returning false tells the active socket to stop reading. The other early exits return true,
    // so one bad datagram does not end reception.
    if (tp->closing)
        return PJ_FALSE;
    if (status != PJ_SUCCESS || size == 0 || !tp->relayReady)
        return PJ_TRUE;
    // Only the relay speaks to this socket; the header's address is trusted only then.
    if (!sameAddress(static_cast<const pj_sockaddr *>(source), &tp->relay)) {
        // The first drop is logged at level 2 and later ones at level 5, so a flood of stray
        // datagrams does not fill the log.
        const unsigned count = ++tp->spoofed;
        char text[PJ_INET6_ADDRSTRLEN + 10];
        pj_sockaddr_print(source, text, sizeof text, 3);
        if (count == 1)
            PJ_LOG(2, (kSender, "Dropped a datagram from %s: not the SOCKS relay", text));
        else
            PJ_LOG(5, (kSender, "Dropped a datagram from %s: not the SOCKS relay (%u so far)", text, count));
        return PJ_TRUE;
    }
    pj_sockaddr sender;
    const pj_size_t length = socks5_udp_unwrap(data, size, &sender);
    // A payload of 32 bytes is dropped and one of 33 passes. The upper bound keeps one byte of the
    // packet buffer free for the terminating zero that the parser needs.
    if (length <= kMinMessage || length > sizeof tp->rdata->pkt_info.packet - 1)
        return PJ_TRUE;

    pjsip_rx_data *rdata = tp->rdata;
    pj_memcpy(rdata->pkt_info.packet, data, length);
    rdata->pkt_info.len = length;
    rdata->pkt_info.zero = 0;
    pj_gettimeofday(&rdata->pkt_info.timestamp);
    // The source is set to the sender named in the SOCKS header, not to the relay, so the stack
    // sees the real peer and addresses its answers to it.
    pj_sockaddr_cp(&rdata->pkt_info.src_addr, &sender);
    rdata->pkt_info.src_addr_len = pj_sockaddr_get_len(&sender);
    pj_sockaddr_print(&sender, rdata->pkt_info.src_name, sizeof rdata->pkt_info.src_name, 0);
    rdata->pkt_info.src_port = pj_sockaddr_get_port(&sender);
    pjsip_tpmgr_receive_packet(tp->base.tpmgr, rdata);

    // The stack has finished with the message when the receive call returns, so its parsed parts
    // can go. The reset also discards the receive data itself, which is why newRdata must follow
    // directly.
    pj_pool_reset(tp->rdataPool);
    newRdata(tp);
    return PJ_TRUE;
}

pj_bool_t onSent(pj_activesock_t *socket, pj_ioqueue_op_key_t *key, pj_ssize_t sent)
{
    auto *tp = static_cast<UdpSocksTransport *>(pj_activesock_get_user_data(socket));
    auto *op = reinterpret_cast<pjsip_tx_data_op_key *>(key);
    // Cleared before the callback, because a set tdata marks the message as being sent and
    // sendMessage would refuse to send it again from within the callback.
    op->tdata = nullptr;
    if (op->callback)
        op->callback(&tp->base, op->token, sent);
    return PJ_TRUE;
}

pj_status_t sendMessage(pjsip_transport *transport, pjsip_tx_data *tdata, const pj_sockaddr_t *destination,
    int destinationLength, void *token, pjsip_transport_callback callback)
{
    PJ_ASSERT_RETURN(transport && tdata && destination, PJ_EINVAL);
    PJ_UNUSED_ARG(destinationLength);
    UdpSocksTransport *tp = fromBase(transport);
    // A message has a single operation key, so a second send while one is pending would overwrite
    // the first one's token and callback.
    if (tdata->op_key.tdata)
        return PJSIP_EPENDINGTX;
    if (tp->closing || !tp->relayReady)
        return PJSIP_ETPNOTAVAIL;
    // The wrapped copy lives in the message's pool until its send has completed.
    const pj_size_t length = static_cast<pj_size_t>(tdata->buf.cur - tdata->buf.start);
    // Room is kept for the IPv6 header, the longer of the two address forms. By RFC 1928 a
    // 500-byte message becomes 510 bytes for an IPv4 destination and 522 for an IPv6 one.
    const pj_size_t capacity = length + SOCKS5_UDP_HEADER_IPV6;
    auto *wrapped = static_cast<char *>(pj_pool_alloc(tdata->pool, capacity));
    pj_memcpy(wrapped, tdata->buf.start, length);
    const pj_size_t total = socks5_udp_wrap(wrapped, length, capacity, static_cast<const pj_sockaddr *>(destination));
    if (total == 0)
        return PJ_EAFNOTSUP;

    // Filled in before the send, because onSent may run on the worker before pj_activesock_sendto
    // returns.
    tdata->op_key.tdata = tdata;
    tdata->op_key.token = token;
    tdata->op_key.callback = callback;
    pj_ssize_t size = static_cast<pj_ssize_t>(total);
    const pj_status_t status = pj_activesock_sendto(
        tp->socket, &tdata->op_key.key, wrapped, &size, 0, &tp->relay, pj_sockaddr_get_len(&tp->relay));
    // onSent follows only a pending send. On immediate success or failure the mark is removed
    // here, and the stack learns the result from the return value.
    if (status != PJ_EPENDING)
        tdata->op_key.tdata = nullptr;
    return status;
}

// Group lock handler, also called directly by udp_socks5_start when the lock could not be made.
// The members are therefore tested before release, since the transport may be only half built.
void releaseTransport(void *member)
{
    auto *tp = static_cast<UdpSocksTransport *>(member);
    if (tp->rdataPool)
        pj_pool_release(tp->rdataPool);
    if (tp->base.lock)
        pj_lock_destroy(tp->base.lock);
    if (tp->base.ref_cnt)
        pj_atomic_destroy(tp->base.ref_cnt);
    pj_pool_t *pool = tp->base.pool;
    // Pool and owner are copied out because the transport lies in that pool. The owner's reference
    // goes last: dropping it may free the context that user data points to.
    pj_grp_lock_t *owner = tp->owner;
    tp->~UdpSocksTransport();
    pj_pool_release(pool);
    if (owner)
        pj_grp_lock_dec_ref(owner);
}

// The closing flag is raised first, so callbacks already under way leave early and report nothing.
// The pointers are cleared after closing, which makes a repeated call harmless.
void closeSockets(UdpSocksTransport *tp)
{
    tp->closing = true;
    if (tp->socks) {
        socks5_close(tp->socks); // the proxy ends the association with it
        tp->socks = nullptr;
    }
    if (tp->socket) {
        pj_activesock_close(tp->socket);
        tp->socket = nullptr;
    }
}

// Closing the sockets does not free the memory: a callback may still be running on the worker, so
// only the reference taken at the start is dropped.
pj_status_t destroyTransport(pjsip_transport *transport)
{
    UdpSocksTransport *tp = fromBase(transport);
    closeSockets(tp);
    if (pj_atomic_get(tp->base.ref_cnt) > 0)
        pjsip_transport_dec_ref(&tp->base);
    pj_grp_lock_dec_ref(tp->groupLock); // frees it once no callback holds it
    return PJ_SUCCESS;
}

// Ends the association but leaves the datagram socket to destroyTransport. Dropping the permanent
// reference taken at the start lets the transport manager destroy the transport once nobody uses
// it.
pj_status_t shutdownTransport(pjsip_transport *transport)
{
    UdpSocksTransport *tp = fromBase(transport);
    if (tp->socks) {
        socks5_close(tp->socks);
        tp->socks = nullptr;
    }
    return pjsip_transport_dec_ref(transport);
}

// A refused size is only logged, as the transport also works with the system's default buffers.
void setSocketBuffers(pj_sock_t sock)
{
    int size = kSocketBuffer;
    if (pj_sock_setsockopt(sock, pj_SOL_SOCKET(), pj_SO_RCVBUF(), &size, sizeof size) != PJ_SUCCESS)
        PJ_LOG(4, (kSender, "Error setting SO_RCVBUF"));
    if (pj_sock_setsockopt(sock, pj_SOL_SOCKET(), pj_SO_SNDBUF(), &size, sizeof size) != PJ_SUCCESS)
        PJ_LOG(4, (kSender, "Error setting SO_SNDBUF"));
}

} // namespace

pj_status_t udp_socks5_start(pjsip_endpoint *endpoint, const pj_sockaddr *bound, const pjsip_host_port *published,
    const udp_socks5_setting *setting, pjsip_transport **out)
{
    PJ_ASSERT_RETURN(endpoint && setting && setting->proxy && out, PJ_EINVAL);
    // The socket must be able to reach the relay, so its family follows the proxy and not the SIP
    // destinations, whose addresses travel inside the SOCKS header.
    const int family = setting->proxy->addr.sa_family;
    pj_sock_t sock = PJ_INVALID_SOCKET;
    pj_status_t status = pj_sock_socket(family, pj_SOCK_DGRAM(), 0, &sock);
    if (status != PJ_SUCCESS)
        return status;
    if (setting->qos)
        pj_sock_apply_qos2(sock, PJ_QOS_TYPE_BEST_EFFORT, setting->qos, 2, kSender, "SIP UDP SOCKS socket");
    pj_sockaddr any;
    if (!bound) {
        pj_sockaddr_init(family, &any, nullptr, 0);
        bound = &any;
    }
    // Binding now fixes the local port, which onNegotiated later announces to the proxy and which
    // also serves as the published port when no name is given.
    status = pj_sock_bind(sock, bound, pj_sockaddr_get_len(bound));
    if (status != PJ_SUCCESS) {
        pj_sock_close(sock);
        return status;
    }
    setSocketBuffers(sock);

    pj_pool_t *pool = pjsip_endpt_create_pool(endpoint, "udp%p", PJSIP_POOL_LEN_TRANSPORT, PJSIP_POOL_INC_TRANSPORT);
    if (!pool) {
        pj_sock_close(sock);
        return PJ_ENOMEM;
    }
    auto *tp = new (pj_pool_zalloc(pool, sizeof(UdpSocksTransport))) UdpSocksTransport();
    tp->base.pool = pool;
    pj_memcpy(tp->base.obj_name, pool->obj_name, PJ_MAX_OBJ_NAME);
    // Undoes a partial start. The raw socket is closed only while it is still owned here. With a
    // group lock, dropping its reference runs releaseTransport; before the lock exists, that
    // function has to be called directly.
    auto fail = [&](pj_status_t why) {
        if (sock != PJ_INVALID_SOCKET)
            pj_sock_close(sock);
        if (tp->groupLock) {
            closeSockets(tp);
            pj_grp_lock_dec_ref(tp->groupLock);
        } else {
            releaseTransport(tp);
        }
        return why;
    };
    if ((status = pj_atomic_create(pool, 0, &tp->base.ref_cnt)) != PJ_SUCCESS
        || (status = pj_lock_create_recursive_mutex(pool, pool->obj_name, &tp->base.lock)) != PJ_SUCCESS
        || (status = pj_grp_lock_create_w_handler(pool, nullptr, tp, &releaseTransport, &tp->groupLock)) != PJ_SUCCESS)
        return fail(status);
    // The transport's own reference, dropped by destroyTransport or by the failure path above.
    pj_grp_lock_add_ref(tp->groupLock);

    pj_sockaddr_cp(&tp->proxy, setting->proxy);
    pj_strdup(pool, &tp->user, &setting->user);
    pj_strdup(pool, &tp->password, &setting->password);
    tp->onRelay = setting->on_relay;
    tp->userData = setting->user_data;
    // From here on releaseTransport gives the owner's reference back, including when a later step
    // of the start fails.
    tp->owner = setting->owner;
    if (tp->owner)
        pj_grp_lock_add_ref(tp->owner);

    // The kind stays UDP over IPv4 even with an IPv6 proxy, because the stack matches it against
    // SIP destinations and not against the relay's address.
    tp->base.key.type = PJSIP_TRANSPORT_UDP;
    tp->base.key.rem_addr.addr.sa_family = pj_AF_INET();
    tp->base.type_name = const_cast<char *>("UDP");
    tp->base.flag = pjsip_transport_get_flag_from_type(PJSIP_TRANSPORT_UDP);
    // The length goes in as the size of the buffer and comes back from pj_sock_getsockname as the
    // length of the actual address.
    tp->base.addr_len = sizeof tp->base.local_addr;
    if ((status = pj_sock_getsockname(sock, &tp->base.local_addr, &tp->base.addr_len)) != PJ_SUCCESS)
        return fail(status);
    if (published) {
        pj_strdup(pool, &tp->base.local_name.host, &published->host);
        tp->base.local_name.port = published->port;
    } else {
        // A socket bound to the any-address has no usable name, so the host's default IPv4 address
        // is taken. If that lookup fails, the name becomes 0.0.0.0.
        pj_sockaddr host;
        if (pj_sockaddr_has_addr(&tp->base.local_addr))
            pj_sockaddr_cp(&host, &tp->base.local_addr);
        else if (pj_gethostip(pj_AF_INET(), &host) != PJ_SUCCESS)
            pj_sockaddr_init(pj_AF_INET(), &host, nullptr, 0);
        pj_sockaddr_print(&host, tp->hostText, sizeof tp->hostText, 0);
        tp->base.local_name.host = pj_str(tp->hostText);
        tp->base.local_name.port = pj_sockaddr_get_port(&tp->base.local_addr);
    }
    tp->base.remote_name.host = pj_str(const_cast<char *>("0.0.0.0"));
    tp->base.dir = PJSIP_TP_DIR_NONE;
    tp->base.endpt = endpoint;
    tp->base.tpmgr = pjsip_endpt_get_tpmgr(endpoint);
    tp->base.info = static_cast<char *>(pj_pool_alloc(pool, 80));
    pj_ansi_snprintf(tp->base.info, 80, "udp %s:%d [SOCKS relay]", tp->hostText, tp->base.local_name.port);
    tp->base.send_msg = &sendMessage;
    tp->base.do_shutdown = &shutdownTransport;
    tp->base.destroy = &destroyTransport;

    // Separate from the transport's pool because it is reset after each received message, which
    // would otherwise wipe the transport as well.
    if (!(tp->rdataPool = pjsip_endpt_create_pool(endpoint, "rtd%p", PJSIP_POOL_RDATA_LEN, PJSIP_POOL_RDATA_INC)))
        return fail(PJ_ENOMEM);
    newRdata(tp);

    pj_activesock_cfg config;
    pj_activesock_cfg_default(&config);
    // Ties the active socket to the transport's lifetime, so the transport's memory stays while a
    // socket callback is running.
    config.grp_lock = tp->groupLock;
    // Zero keeps the socket's callbacks from running in parallel. onDatagram depends on this,
    // since it reuses a single receive buffer and pool.
    config.concurrency = 0;
    pj_activesock_cb callbacks;
    pj_bzero(&callbacks, sizeof callbacks);
    callbacks.on_data_recvfrom = &onDatagram;
    callbacks.on_data_sent = &onSent;
    if ((status = pj_activesock_create(
             pool, sock, pj_SOCK_DGRAM(), &config, pjsip_endpt_get_ioqueue(endpoint), &callbacks, tp, &tp->socket))
        != PJ_SUCCESS)
        return fail(status);
    sock = PJ_INVALID_SOCKET; // the active socket owns it now

    if ((status = pjsip_transport_register(tp->base.tpmgr, &tp->base)) != PJ_SUCCESS)
        return fail(status);
    // A permanent transport: the manager must not destroy it when idle.
    pjsip_transport_add_ref(&tp->base);

    // The read size adds the SOCKS header to the largest SIP packet, so a full-sized message is
    // not cut off. Reading starts before the association, and onDatagram discards what arrives
    // until the relay is ready.
    status = pj_activesock_start_recvfrom(tp->socket, pool, PJSIP_MAX_PKT_LEN + SOCKS5_UDP_HEADER_IPV6, 0);
    if (status == PJ_SUCCESS)
        status = startAssociation(tp);
    if (status != PJ_SUCCESS) {
        // The caller gets this failure as the return value, so the callback is removed before the
        // transport is destroyed.
        tp->onRelay = nullptr;
        pjsip_transport_destroy(&tp->base);
        return status;
    }
    PJ_LOG(4,
        (kSender, "SIP UDP started, published address is %.*s:%d", static_cast<int>(tp->base.local_name.host.slen),
            tp->base.local_name.host.ptr, tp->base.local_name.port));
    *out = &tp->base;
    return PJ_SUCCESS;
}

pj_bool_t udp_socks5_is_socks(const pjsip_transport *transport)
{
    // The send function is private to this transport, so its address identifies the type. This
    // test must come before fromBase is used on a transport of unknown kind.
    return transport && transport->send_msg == &sendMessage;
}

pj_bool_t udp_socks5_relay_ready(const pjsip_transport *transport)
{
    return udp_socks5_is_socks(transport) && fromBase(transport)->relayReady;
}

pj_status_t udp_socks5_relay_address(const pjsip_transport *transport, pj_sockaddr *relay)
{
    // Covers a null transport and one of another kind as well as a relay not yet granted, so the
    // address is copied only after it has been written.
    if (!udp_socks5_relay_ready(transport))
        return PJ_ENOTFOUND;
    pj_sockaddr_cp(relay, &fromBase(transport)->relay);
    return PJ_SUCCESS;
}

unsigned udp_socks5_spoofed_count(const pjsip_transport *transport)
{
    // The counter is atomic, so it can be read from another thread while the worker is counting.
    // Transports of another kind give 0.
    return udp_socks5_is_socks(transport) ? fromBase(transport)->spoofed.load() : 0;
}
