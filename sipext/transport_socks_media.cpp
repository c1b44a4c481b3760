// A call's media through a SOCKS5 UDP relay, see transport_socks_media.h.

#include "transport_socks_media.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>

namespace {

const char *kSender = "transport_socks_media.c";
constexpr pj_size_t kMaxRtp = 1500;
constexpr pj_size_t kMaxRtcp = 600;
// As many as the stack's ioqueue takes (two per call).
constexpr unsigned kPollerSockets = PJ_IOQUEUE_MAX_HANDLES;
// Upper bound on how long pollerMain waits before it looks at stopping again, so joining the
// thread at a stop can take about 100 ms. It is also the pause after a failed poll.
constexpr long kPollMs = 100;

struct SocksMedia;

// One association (RTP or RTCP).
struct Relay
{
    // Set once at creation. The SOCKS callbacks receive a Relay as their data and reach the
    // transport, its sockets and the poller's lock through this pointer.
    SocksMedia *owner = nullptr;
    socks5_context *control = nullptr; // poller's lock
    // Where wrapped packets are sent, and the source a received packet must have to count as
    // relayed. It holds nothing usable until ready is true.
    pj_sockaddr address;
    std::atomic<bool> ready {false};
    bool rtcp = false;
};

} // namespace

// One thread and one ioqueue shared by the control connections of many calls. The lock guards the
// set of transports, the user count and every Relay's control pointer. The pools, ioqueue and
// thread are gone after the stop, while the object itself stays until users reaches zero.
struct socks_media_poller
{
    pj_caching_pool cache;
    pj_pool_t *pool = nullptr;
    pj_ioqueue_t *ioqueue = nullptr;
    pj_thread_t *thread = nullptr;
    // Set under the lock and tested under it by startAssociations, so no control connection can be
    // opened after the stop has made its closing pass. The thread's loop reads it without the
    // lock, hence the atomic.
    std::atomic<bool> stopping {false};
    std::mutex lock;
    std::set<SocksMedia *> transports; // lock
    // The stopper and every transport alive: the last one frees the poller, so a
    // transport that outlives the stop still finds its lock and flag. lock
    unsigned users = 1;
};

namespace {

// The count is taken under the lock but the delete waits until the guard is gone, because the
// mutex is a member of the object being freed. Example: a stop with one transport alive takes
// users from 2 to 1 and keeps the poller; that transport's destroy takes it to 0 and frees it.
void releasePoller(socks_media_poller *poller)
{
    bool last;
    {
        std::lock_guard<std::mutex> lock(poller->lock);
        last = --poller->users == 0;
    }
    if (last)
        delete poller;
}

// The wrapper the stack uses in place of the call's own transport. It is built inside its own pool
// and freed by releaseMedia when the group lock's last reference goes, which can be later than
// destroy if a SOCKS exchange still holds one.
struct SocksMedia
{
    pjmedia_transport base; // first: the stack sees a pjmedia_transport
    pj_pool_t *pool = nullptr;
    // The wrapped transport. It owns the sockets, receives on them and handles the SDP; outgoing
    // media bypasses it and is written to its sockets directly.
    pjmedia_transport *member = nullptr;
    bool closeMember = false;
    socks_media_poller *poller = nullptr;
    // Passed to socks5_create for both controls, so that an exchange still running keeps this
    // object, and the Relay its callback points to, in memory.
    pj_grp_lock_t *lock = nullptr;
    pj_sockaddr proxy;
    pj_str_t user;
    pj_str_t password;
    // Copied from the member at creation. Relayed packets leave through these same sockets, so the
    // relay's answers arrive where the member is already reading.
    pjmedia_sock_info sockets;

    // Attached stream.
    std::atomic<bool> attached {false};
    // Read once per packet by the receive callbacks: detach clears them while a
    // packet may be on its way on another thread.
    std::atomic<void *> streamData {nullptr};
    std::atomic<void (*)(void *, void *, pj_ssize_t)> rtpCb {nullptr};
    std::atomic<void (*)(pjmedia_tp_cb_param *)> rtpCb2 {nullptr};
    std::atomic<void (*)(void *, void *, pj_ssize_t)> rtcpCb {nullptr};
    pj_sockaddr remoteRtp;
    pj_sockaddr remoteRtcp;
    // Set by the first relayed RTCP packet. From then on a change of the RTP source leaves
    // remoteRtcp alone instead of deriving it from the RTP port.
    bool rtcpReceived = false;

    Relay rtp;
    Relay rtcp;
    // Whether the last RTP send went out (for logging once per change).
    std::atomic<int> sendState {-1};
    std::atomic<unsigned> dropped {0};
    std::atomic<unsigned> relayed {0};
};

// Valid because base is the first member. The pointer must come from this file's own transport;
// callers that cannot be sure test socks_media_is_socks first.
SocksMedia *fromBase(const pjmedia_transport *tp)
{
    return reinterpret_cast<SocksMedia *>(const_cast<pjmedia_transport *>(tp));
}

void onAssociated(socks5_context *context, const pj_sockaddr *bound, pj_bool_t ok, void *data)
{
    auto *relay = static_cast<Relay *>(data);
    // The poller is there while its thread runs this. A control closed meanwhile (the
    // next media start, the stop) no longer speaks for the relay: its close does not
    // wait for this callback.
    std::lock_guard<std::mutex> lock(relay->owner->poller->lock);
    // startAssociations may have replaced the control while this callback waited for the lock.
    // Comparing contexts keeps a late answer for the old connection from marking the relay ready
    // with an outdated address.
    if (relay->control != context)
        return;
    if (!ok) {
        PJ_LOG(2, (kSender, "SOCKS %s association refused", relay->rtcp ? "RTCP" : "RTP"));
        return;
    }
    // The address is complete before ready turns true, since the send and receive paths read it
    // without a lock as soon as they see the flag.
    pj_sockaddr_cp(&relay->address, bound);
    relay->ready = true;
}

// Second step of an exchange: once the proxy has accepted the login, the association is requested
// on the same connection. After a failed negotiation ready stays false, so sends remain dropped
// until a later media start tries again.
void onNegotiated(socks5_context *context, pj_bool_t ok, void *data)
{
    auto *relay = static_cast<Relay *>(data);
    if (!ok)
        return;
    const pjmedia_sock_info &sockets = relay->owner->sockets;
    const pj_sockaddr &published = relay->rtcp ? sockets.rtcp_addr_name : sockets.rtp_addr_name;
    pj_sockaddr client;
    // The request names the unspecified address of the socket's family together with the published
    // port. The host part is left open and the port tells the proxy which one the media will come
    // from.
    pj_sockaddr_init(published.addr.sa_family, &client, nullptr, pj_sockaddr_get_port(&published));
    socks5_udp_associate(context, &client, &onAssociated, relay);
}

// Under the poller's lock.
void closeControls(SocksMedia *m)
{
    // Clearing the pointer makes the context test in onAssociated reject late answers. The ready
    // flags are left alone, so packets still go to the last granted relay after a close;
    // startAssociations is what resets them.
    for (Relay *relay : {&m->rtp, &m->rtcp}) {
        if (relay->control) {
            socks5_close(relay->control);
            relay->control = nullptr;
        }
    }
}

// Under the poller's lock.
void startAssociations(SocksMedia *m)
{
    // Old controls go first, because a new association overwrites the pointer, and the connection
    // it referred to could then no longer be closed.
    closeControls(m);
    if (m->poller->stopping)
        return;
    for (Relay *relay : {&m->rtp, &m->rtcp}) {
        // Must come before the new exchange: senders stop using the old address before
        // onAssociated overwrites it.
        relay->ready = false;
        // A failure skips just this relay. RTP can be granted while RTCP is not, and the other way
        // round, since each send path tests its own flag.
        if (socks5_create(&m->poller->cache.factory, m->poller->ioqueue, &m->proxy, SOCKS5_KIND_DATAGRAM, m->lock,
                &relay->control)
            != PJ_SUCCESS)
            continue;
        // The control exists but its exchange could not begin, so it is closed here and the
        // pointer emptied, which keeps closeControls from closing it a second time.
        if (socks5_negotiate(relay->control, &m->user, &m->password, &onNegotiated, relay) != PJ_SUCCESS) {
            socks5_close(relay->control);
            relay->control = nullptr;
        }
    }
}

// The flag is tested before the address is read, matching the order in which onAssociated writes
// them. The comparison covers the port too, so another port on the relay's host does not count as
// the relay.
bool fromRelay(const Relay &relay, const pj_sockaddr *source)
{
    return relay.ready && source && pj_sockaddr_cmp(source, &relay.address) == 0;
}

// Called by the member for each RTP packet. A packet from the relay loses its SOCKS header and
// gets the source named in it; then the stream's own callback runs, rtpCb2 in preference to rtpCb.
void onRtp(pjmedia_tp_cb_param *param)
{
    auto *m = static_cast<SocksMedia *>(param->user_data);
    param->rem_switch = PJ_FALSE; // the member's own remote address is never used
    void *streamData = m->streamData;
    auto rtpCb = m->rtpCb.load();
    auto rtpCb2 = m->rtpCb2.load();
    if (!m->attached || param->size <= 0) {
        if (m->attached && rtpCb)
            rtpCb(streamData, param->pkt, param->size);
        return;
    }
    pj_sockaddr source;
    const bool relayed = fromRelay(m->rtp, param->src_addr);
    pj_ssize_t size = param->size;
    if (relayed) {
        // The payload ends up at the start of the same buffer, so pkt is forwarded unchanged with
        // the smaller size. For example, 182 bytes with a 10-byte IPv4 header become 172 bytes of
        // RTP. Zero means the header could not be used and the packet is dropped uncounted.
        size = static_cast<pj_ssize_t>(socks5_udp_unwrap(param->pkt, static_cast<pj_size_t>(param->size), &source));
        if (size == 0)
            return;
        ++m->relayed;
    } else if (param->src_addr) {
        pj_sockaddr_cp(&source, param->src_addr);
    }
    if (rtpCb2) {
        // The stream gets a copy, so its request to switch the remote address is handled here and
        // never reaches the member through param.
        pjmedia_tp_cb_param forward = *param;
        forward.user_data = streamData;
        forward.size = size;
        forward.src_addr = &source;
        forward.rem_switch = PJ_FALSE;
        rtpCb2(&forward);
        // Only a relayed source may become the remote address.
        if (forward.rem_switch && relayed) {
            char text[PJ_INET6_ADDRSTRLEN + 10];
            pj_sockaddr_cp(&m->remoteRtp, &source);
            PJ_LOG(4, (kSender, "Remote RTP address switched to %s", pj_sockaddr_print(&source, text, sizeof text, 3)));
            // Until RTCP has been seen from the relay, its destination follows RTP on the next
            // port: a switch to port 40000 sends RTCP to 40001.
            if (!m->rtcpReceived) {
                pj_sockaddr_cp(&m->remoteRtcp, &source);
                pj_sockaddr_set_port(&m->remoteRtcp, static_cast<pj_uint16_t>(pj_sockaddr_get_port(&source) + 1));
            }
        }
    } else if (rtpCb) {
        rtpCb(streamData, param->pkt, size);
    }
}

// This callback carries no source address, so the member is asked for the last RTCP source to
// decide whether the packet has a SOCKS header to remove. Packets from elsewhere go to the stream
// unmodified.
void onRtcp(void *data, void *packet, pj_ssize_t size)
{
    auto *m = static_cast<SocksMedia *>(data);
    void *streamData = m->streamData;
    auto rtcpCb = m->rtcpCb.load();
    if (!m->attached || !rtcpCb)
        return;
    if (size > 0 && m->rtcp.ready) {
        pjmedia_transport_info info;
        pjmedia_transport_info_init(&info);
        if (pjmedia_transport_get_info(m->member, &info) == PJ_SUCCESS && fromRelay(m->rtcp, &info.src_rtcp_name)) {
            pj_sockaddr source;
            size = static_cast<pj_ssize_t>(socks5_udp_unwrap(packet, static_cast<pj_size_t>(size), &source));
            if (size == 0)
                return;
            m->rtcpReceived = true;
        }
    }
    rtcpCb(streamData, packet, size);
}

void logSendState(SocksMedia *m, int state)
{
    // The exchange stores the new state and returns the previous one in a single step, so two
    // threads reporting the same change produce one log line.
    if (m->sendState.exchange(state) == state)
        return;
    if (state)
        PJ_LOG(4, (kSender, "%s: RTP goes through the SOCKS relay", m->base.name));
    else
        PJ_LOG(2, (kSender, "%s: SOCKS relay not ready, RTP packets are dropped until it is", m->base.name));
}

// Common path of RTP and RTCP sends. The caller must have seen relay.ready, and limit must not
// exceed kMaxRtp, since the packet is copied into a buffer of that size plus header room before
// any other check.
pj_status_t sendThrough(SocksMedia *m, Relay &relay, pj_sock_t sock, const pj_sockaddr *destination, const void *packet,
    pj_size_t size, pj_size_t limit)
{
    if (size > limit)
        return PJ_ETOOBIG;
    pj_uint8_t buffer[kMaxRtp + SOCKS5_UDP_HEADER_IPV6];
    pj_memcpy(buffer, packet, size);
    // The header is put in front of the payload within the buffer, naming the real destination,
    // while the datagram itself goes to the relay. Zero means no header could be built for that
    // destination.
    const pj_size_t total = socks5_udp_wrap(buffer, size, sizeof buffer, destination);
    if (total == 0)
        return PJ_EAFNOTSUP;
    pj_ssize_t length = static_cast<pj_ssize_t>(total);
    const pj_status_t status
        = pj_sock_sendto(sock, buffer, &length, 0, &relay.address, pj_sockaddr_get_len(&relay.address));
    PJ_UNUSED_ARG(m);
    return status == PJ_EPENDING ? PJ_SUCCESS : status;
}

// The size test comes before the relay test, so an oversized packet is an error even while packets
// are being dropped, and it is not counted as dropped.
pj_status_t sendRtp(pjmedia_transport *tp, const void *packet, pj_size_t size)
{
    SocksMedia *m = fromBase(tp);
    if (!m->attached)
        return PJ_EINVALIDOP;
    if (size > kMaxRtp)
        return PJ_ETOOBIG;
    if (!m->rtp.ready) {
        ++m->dropped;
        logSendState(m, 0);
        return PJ_SUCCESS;
    }
    logSendState(m, 1);
    return sendThrough(m, m->rtp, m->sockets.rtp_sock, &m->remoteRtp, packet, size, kMaxRtp);
}

pj_status_t sendRtcp2(pjmedia_transport *tp, const pj_sockaddr_t *address, unsigned, const void *packet, pj_size_t size)
{
    SocksMedia *m = fromBase(tp);
    if (!m->attached)
        return PJ_EINVALIDOP;
    if (!m->rtcp.ready)
        return PJ_SUCCESS;
    // An explicit address applies to this one packet; without it the learned or negotiated RTCP
    // address is used. RTCP held back for want of a relay is neither counted nor logged, unlike
    // RTP.
    const pj_sockaddr *destination = address ? static_cast<const pj_sockaddr *>(address) : &m->remoteRtcp;
    return sendThrough(m, m->rtcp, m->sockets.rtcp_sock, destination, packet, size, kMaxRtcp);
}

pj_status_t sendRtcp(pjmedia_transport *tp, const void *packet, pj_size_t size)
{
    return sendRtcp2(tp, nullptr, 0, packet, size);
}

pj_status_t getInfo(pjmedia_transport *tp, pjmedia_transport_info *info)
{
    // Reports the member's own addresses and sockets, not the relay's.
    return pjmedia_transport_get_info(fromBase(tp)->member, info);
}

// The stream's callbacks and addresses are stored before the member is attached, because a packet
// may arrive at once. attached is set last, and both receive callbacks discard what comes before
// it.
pj_status_t attach2(pjmedia_transport *tp, pjmedia_transport_attach_param *param)
{
    SocksMedia *m = fromBase(tp);
    m->streamData = param->user_data;
    m->rtpCb = param->rtp_cb;
    m->rtpCb2 = param->rtp_cb2;
    m->rtcpCb = param->rtcp_cb;
    pj_sockaddr_cp(&m->remoteRtp, &param->rem_addr);
    // Without a usable RTCP address the RTP one is taken with the port raised by one, for example
    // 5004 gives 5005.
    if (pj_sockaddr_has_addr(&param->rem_rtcp)) {
        pj_sockaddr_cp(&m->remoteRtcp, &param->rem_rtcp);
    } else {
        pj_sockaddr_cp(&m->remoteRtcp, &param->rem_addr);
        pj_sockaddr_set_port(&m->remoteRtcp, static_cast<pj_uint16_t>(pj_sockaddr_get_port(&param->rem_addr) + 1));
    }
    char text[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(4, ("send_rtp ip", "%s", pj_sockaddr_print(&m->remoteRtp, text, sizeof text, 3)));
    // The member gets this object as user data and these callbacks instead of the stream's. rtp_cb
    // stays null so that RTP arrives through rtp_cb2, the form that supplies the source address
    // onRtp needs.
    pjmedia_transport_attach_param inner = *param;
    inner.user_data = m;
    inner.rtp_cb = nullptr;
    inner.rtp_cb2 = &onRtp;
    inner.rtcp_cb = &onRtcp;
    const pj_status_t status = pjmedia_transport_attach2(m->member, &inner);
    if (status == PJ_SUCCESS)
        m->attached = true;
    return status;
}

// Older form of attaching, converted to attach2's parameters. The zeroed structure leaves rem_rtcp
// without an address when none is given, which makes attach2 derive it. length must fit a
// pj_sockaddr, as it is the number of bytes copied.
pj_status_t attach(pjmedia_transport *tp, void *userData, const pj_sockaddr_t *remoteRtp,
    const pj_sockaddr_t *remoteRtcp, unsigned length, void (*rtpCb)(void *, void *, pj_ssize_t),
    void (*rtcpCb)(void *, void *, pj_ssize_t))
{
    pjmedia_transport_attach_param param;
    pj_bzero(&param, sizeof param);
    param.user_data = userData;
    pj_memcpy(&param.rem_addr, remoteRtp, length);
    if (remoteRtcp)
        pj_memcpy(&param.rem_rtcp, remoteRtcp, length);
    param.addr_len = length;
    param.rtp_cb = rtpCb;
    param.rtcp_cb = rtcpCb;
    return attach2(tp, &param);
}

void detach(pjmedia_transport *tp, void *userData)
{
    SocksMedia *m = fromBase(tp);
    // Cleared first so that packets arriving during the detach are ignored and new sends are
    // refused.
    m->attached = false;
    // The member knows m as its user, as set in attach2, so m is passed rather than the stream's
    // userData.
    pjmedia_transport_detach(m->member, m);
    PJ_UNUSED_ARG(userData);
    m->rtpCb = nullptr;
    m->rtpCb2 = nullptr;
    m->rtcpCb = nullptr;
}

pj_status_t mediaCreate(
    pjmedia_transport *tp, pj_pool_t *pool, unsigned options, const pjmedia_sdp_session *remote, unsigned index)
{
    return pjmedia_transport_media_create(fromBase(tp)->member, pool, options, remote, index);
}

pj_status_t encodeSdp(pjmedia_transport *tp, pj_pool_t *pool, pjmedia_sdp_session *local,
    const pjmedia_sdp_session *remote, unsigned index)
{
    return pjmedia_transport_encode_sdp(fromBase(tp)->member, pool, local, remote, index);
}

// Asks for fresh associations at each start, so outgoing media pauses until the proxy has answered
// again. The lock is released before the member starts, so the member's own work does not hold up
// the SOCKS callbacks.
pj_status_t mediaStart(pjmedia_transport *tp, pj_pool_t *pool, const pjmedia_sdp_session *local,
    const pjmedia_sdp_session *remote, unsigned index)
{
    SocksMedia *m = fromBase(tp);
    PJ_ASSERT_RETURN(pool && local, PJ_EINVAL);
    {
        std::lock_guard<std::mutex> lock(m->poller->lock);
        startAssociations(m);
    }
    return pjmedia_transport_media_start(m->member, pool, local, remote, index);
}

pj_status_t mediaStop(pjmedia_transport *tp)
{
    SocksMedia *m = fromBase(tp);
    {
        std::lock_guard<std::mutex> lock(m->poller->lock);
        closeControls(m);
    }
    return pjmedia_transport_media_stop(m->member);
}

pj_status_t simulateLost(pjmedia_transport *tp, pjmedia_dir direction, unsigned percent)
{
    return pjmedia_transport_simulate_lost(fromBase(tp)->member, direction, percent);
}

// Runs when the group lock's count reaches zero, or directly when creation fails. The pool pointer
// is saved first because m lies inside that pool, and the destructor is called by hand because the
// object was built with placement new.
void releaseMedia(void *member)
{
    auto *m = static_cast<SocksMedia *>(member);
    pj_pool_t *pool = m->pool;
    m->~SocksMedia();
    pj_pool_release(pool);
}

// Leaves the poller's set before giving up its share, so a stop cannot walk into a transport that
// is going away. releasePoller takes the same non-recursive lock, so it must run after the guard's
// block has ended.
pj_status_t destroy(pjmedia_transport *tp)
{
    SocksMedia *m = fromBase(tp);
    {
        std::lock_guard<std::mutex> lock(m->poller->lock);
        closeControls(m);
        m->poller->transports.erase(m);
    }
    releasePoller(m->poller);
    m->attached = false;
    if (m->closeMember)
        pjmedia_transport_close(m->member);
    pj_grp_lock_dec_ref(m->lock); // the pool goes once no exchange holds it
    return PJ_SUCCESS;
}

// The entries are positional and must keep the order of pjmedia_transport_op. The table's address
// also identifies this kind of transport, which is why socks_media_is_socks compares op with it.
pjmedia_transport_op g_operations = {
    &getInfo,
    &attach,
    &detach,
    &sendRtp,
    &sendRtcp,
    &sendRtcp2,
    &mediaCreate,
    &encodeSdp,
    &mediaStart,
    &mediaStop,
    &simulateLost,
    &destroy,
    &attach2,
};

int pollerMain(void *data)
{
    auto *poller = static_cast<socks_media_poller *>(data);
    while (!poller->stopping) {
        pj_time_val timeout {0, kPollMs};
        // The callbacks of all control connections run inside this call. A failing poll returns at
        // once, so the sleep keeps the loop from spinning.
        if (pj_ioqueue_poll(poller->ioqueue, &timeout) < 0)
            pj_thread_sleep(kPollMs);
    }
    return 0;
}

} // namespace

// The thread is created last, so the failure path has no thread to stop and frees the rest in
// reverse order. out is written on success alone.
pj_status_t socks_media_poller_start(socks_media_poller **out)
{
    PJ_ASSERT_RETURN(out, PJ_EINVAL);
    auto *poller = new (std::nothrow) socks_media_poller();
    if (!poller)
        return PJ_ENOMEM;
    pj_caching_pool_init(&poller->cache, nullptr, 0);
    poller->pool = pj_pool_create(&poller->cache.factory, "socks_poller", 4096, 4096, nullptr);
    pj_status_t status = poller->pool ? pj_ioqueue_create(poller->pool, kPollerSockets, &poller->ioqueue) : PJ_ENOMEM;
    if (status == PJ_SUCCESS)
        status = pj_thread_create(poller->pool, "socks_pool_thread", &pollerMain, poller, 0, 0, &poller->thread);
    if (status != PJ_SUCCESS) {
        if (poller->ioqueue)
            pj_ioqueue_destroy(poller->ioqueue);
        if (poller->pool)
            pj_pool_release(poller->pool);
        pj_caching_pool_destroy(&poller->cache);
        delete poller;
        return status;
    }
    *out = poller;
    return PJ_SUCCESS;
}

void socks_media_poller_stop(socks_media_poller *poller)
{
    if (!poller)
        return;
    {
        // Setting the flag and closing the controls in one locked step leaves no gap in which a
        // media start could open a new connection.
        std::lock_guard<std::mutex> lock(poller->lock);
        poller->stopping = true;
        for (SocksMedia *m : poller->transports)
            closeControls(m);
    }
    // Done without the lock: onAssociated takes it on this thread, and joining while holding it
    // would deadlock.
    pj_thread_join(poller->thread);
    pj_thread_destroy(poller->thread);
    // Late callbacks of the closed connections.
    pj_time_val none {0, 0};
    // The ioqueue is emptied with a zero timeout while it and the pools still exist. After that
    // the order matters: ioqueue and thread live in the pool, and the pool comes from the cache,
    // so the cache goes last.
    while (pj_ioqueue_poll(poller->ioqueue, &none) > 0) { }
    pj_ioqueue_destroy(poller->ioqueue);
    poller->ioqueue = nullptr;
    pj_pool_release(poller->pool);
    poller->pool = nullptr;
    pj_caching_pool_destroy(&poller->cache);
    releasePoller(poller);
}

pj_status_t socks_media_transport_create(pjmedia_endpt *endpoint, pjmedia_transport *base, pj_bool_t closeBase,
    const socks_media_setting *setting, pjmedia_transport **out)
{
    PJ_ASSERT_RETURN(endpoint && base && setting && setting->poller && setting->proxy && out, PJ_EINVAL);
    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    // Needed for the socket handles and published addresses. On an early failure base has not been
    // touched and still belongs to the caller.
    pj_status_t status = pjmedia_transport_get_info(base, &info);
    if (status != PJ_SUCCESS)
        return status;
    pj_pool_t *pool = pjmedia_endpt_create_pool(endpoint, "socks%p", 512, 512);
    if (!pool)
        return PJ_ENOMEM;
    auto *m = new (pj_pool_zalloc(pool, sizeof(SocksMedia))) SocksMedia();
    m->pool = pool;
    pj_ansi_strncpy(m->base.name, pool->obj_name, PJ_MAX_OBJ_NAME);
    m->base.type = PJMEDIA_TRANSPORT_TYPE_UDP;
    m->base.op = &g_operations;
    m->member = base;
    m->closeMember = closeBase != PJ_FALSE;
    m->poller = setting->poller;
    pj_sockaddr_cp(&m->proxy, setting->proxy);
    // Copied into the transport's pool because the login is used again at every media start, when
    // the caller's strings may be gone.
    pj_strdup(pool, &m->user, &setting->user);
    pj_strdup(pool, &m->password, &setting->password);
    m->sockets = info.sock_info;
    m->rtp.owner = m->rtcp.owner = m;
    m->rtcp.rtcp = true;
    // If this fails the group lock cannot run the handler, so releaseMedia is called directly.
    // base is left open in that case.
    status = pj_grp_lock_create_w_handler(pool, nullptr, m, &releaseMedia, &m->lock);
    if (status != PJ_SUCCESS) {
        releaseMedia(m);
        return status;
    }
    // The transport's own reference, given back by destroy. Exchanges in progress hold theirs
    // separately.
    pj_grp_lock_add_ref(m->lock);
    {
        // Joining the set lets a stop close this transport's controls, and the raised count keeps
        // the poller's lock valid until destroy.
        std::lock_guard<std::mutex> lock(m->poller->lock);
        m->poller->transports.insert(m);
        ++m->poller->users;
    }
    *out = &m->base;
    return PJ_SUCCESS;
}

pj_bool_t socks_media_is_socks(const pjmedia_transport *tp)
{
    return tp && tp->op == &g_operations;
}

pj_bool_t socks_media_relay_ready(const pjmedia_transport *tp, pj_bool_t rtcp)
{
    // The kind is tested before the cast, so null or another transport gives false instead of
    // being read as a SocksMedia.
    return socks_media_is_socks(tp) && (rtcp ? fromBase(tp)->rtcp.ready : fromBase(tp)->rtp.ready);
}

unsigned socks_media_dropped_count(const pjmedia_transport *tp)
{
    return socks_media_is_socks(tp) ? fromBase(tp)->dropped.load() : 0;
}

unsigned socks_media_relayed_count(const pjmedia_transport *tp)
{
    return socks_media_is_socks(tp) ? fromBase(tp)->relayed.load() : 0;
}
