// SOCKS activation of a registration's transports, see pjsua_socks.h.

#include "pjsua_socks.h"

#include "sip_transport_udp_socks5.h"
#include "socks.h"

#include <pjsua-lib/pjsua_internal.h>

#include <atomic>
#include <new>

namespace {

const char *kSender = "pjsua_socks.c";
constexpr unsigned kDefaultPort = 1080;

} // namespace

// State of one registration's SOCKS use. Its memory is the pool it points to, and it is freed by
// the group lock's last release, not by socks_destroy itself, because the relayed transport and
// the wait timer can still call back with it.
struct socks_context
{
    pj_pool_t *pool = nullptr;
    // Keeps the context for the relayed transport's and the timer's callbacks.
    pj_grp_lock_t *lock = nullptr;
    bool enabled = false;
    bool haveUdp = false;
    // Valid only while haveUdp is set. enableUdp hands out a pointer to its QoS part.
    pjsua_transport_config udp;
    int tcpSlot = -1;
    int tlsSlot = -1;
    pj_sockaddr proxy;
    bool haveProxy = false;
    pj_str_t user {nullptr, 0};
    pj_str_t password {nullptr, 0};

    // The stream slots' listeners wrapped for CONNECT, and the settings they use.
    pjsip_tpfactory *tcpWrapper = nullptr;
    pjsip_tpfactory *tlsWrapper = nullptr;
    bool haveTls = false;
    pjsip_tls_setting tls;
    bool haveQos = false;
    pj_qos_params qos;

    pjsua_transport_id udpSlot = PJSUA_INVALID_ID;
    // Set only once the transport has its table entry, and cleared together with udpSlot, so the
    // two describe the same transport.
    pjsip_transport *udpTransport = nullptr;

    socks_ready_cb ready = nullptr;
    void *userData = nullptr;
    // One report per enabling, from the relay or from the wait's end.
    std::atomic<bool> reported {true};
    std::atomic<bool> destroyed {false};
    pj_timer_entry waitTimer;
};

namespace {

// The relay callback, the wait timer and the check at the end of enableUdp can all arrive here.
// The atomic exchange lets the first one through and turns the rest away. A destroyed context is
// turned away before that, so its callback is no longer called.
void report(socks_context *c, bool ok, socks5_error error)
{
    if (c->destroyed || c->reported.exchange(true))
        return;
    pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &c->waitTimer);
    if (!ok)
        PJ_LOG(1,
            (kSender, "SOCKS relay not available: %s",
                error == SOCKS5_OK ? "the proxy did not answer in time" : socks5_error_text(error)));
    if (c->ready)
        c->ready(c, ok ? PJ_TRUE : PJ_FALSE, ok ? PJ_SUCCESS : PJSIP_ETPNOTAVAIL, error, c->userData);
}

// Reached from the transport with the context as its user data, which stays valid because the
// transport holds a reference on the context's group lock.
void onRelay(pjsip_transport *, pj_bool_t ok, socks5_error error, void *data)
{
    report(static_cast<socks_context *>(data), ok, error);
}

void onWaitOver(pj_timer_heap_t *, pj_timer_entry *entry)
{
    // A failure carrying SOCKS5_OK is how report and the ready callback tell a silent proxy from
    // one that refused.
    report(static_cast<socks_context *>(entry->user_data), false, SOCKS5_OK);
}

void releaseContext(void *member)
{
    auto *c = static_cast<socks_context *>(member);
    // The context lies inside this pool, so the pointer must be taken out before the destructor
    // runs and the pool goes.
    pj_pool_t *pool = c->pool;
    c->~socks_context();
    pj_pool_release(pool);
}

// The close is not forced, so the stack can let current users of the transport finish. Resetting
// the slot makes a second call do nothing, which matters because both a new enabling and
// socks_destroy come through here.
void closeUdpTransport(socks_context *c)
{
    if (c->udpSlot != PJSUA_INVALID_ID) {
        pjsua_transport_close(c->udpSlot, PJ_FALSE);
        c->udpSlot = PJSUA_INVALID_ID;
    }
    c->udpTransport = nullptr;
}

pj_status_t enableUdp(socks_context *c)
{
    char text[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(3, (kSender, "socks connecting at address %s", pj_sockaddr_print(&c->proxy, text, sizeof text, 3)));
    // Must be cleared before the transport starts: the worker may deliver the relay's outcome
    // before udp_socks5_start has returned, and report would drop it if the flag were still set.
    c->reported = false;
    udp_socks5_setting setting;
    pj_bzero(&setting, sizeof setting);
    setting.proxy = &c->proxy;
    setting.user = c->user;
    setting.password = c->password;
    setting.qos = &c->udp.qos_params;
    setting.on_relay = &onRelay;
    setting.user_data = c;
    // The transport takes its own reference on this lock, so the context outlives every callback
    // that carries it as user data.
    setting.owner = c->lock;
    pjsip_transport *transport = nullptr;
    pj_status_t status = udp_socks5_start(pjsua_get_pjsip_endpt(), nullptr, nullptr, &setting, &transport);
    if (status != PJ_SUCCESS) {
        // The caller learns of this failure from the return value, so the flag is set again to
        // keep the ready callback from reporting it too.
        c->reported = true;
        PJ_PERROR(1, (kSender, status, "Unable to create the SIP UDP transport over SOCKS"));
        return status;
    }
    // A full table fails here (the stack never hands out an entry that is taken).
    status = pjsua_transport_register(transport, &c->udpSlot);
    if (status != PJ_SUCCESS) {
        c->reported = true;
        c->udpSlot = PJSUA_INVALID_ID;
        PJ_PERROR(1, (kSender, status, "Unable to enter the SIP UDP transport over SOCKS"));
        // The shutdown drops the transport's own reference: it goes once unused.
        pjsip_transport_shutdown(transport);
        return status;
    }
    c->udpTransport = transport;
    // The wait is split into seconds and milliseconds: 5000 ms gives 5 s and 0 ms, and 2500 ms
    // would give 2 s and 500 ms.
    pj_time_val wait {SOCKS_RELAY_WAIT_MS / 1000, SOCKS_RELAY_WAIT_MS % 1000};
    pjsip_endpt_schedule_timer_w_grp_lock(pjsua_get_pjsip_endpt(), &c->waitTimer, &wait, 1, c->lock);
    // The relay may already be there (the proxy answered at once).
    if (udp_socks5_relay_ready(transport))
        report(c, true, SOCKS5_OK);
    return PJ_SUCCESS;
}

// Wraps the listener of a stream slot (once) and switches it.
pj_status_t switchStream(socks_context *c, int slot, pjsip_tpfactory *&wrapper, bool on)
{
    if (slot < 0)
        return PJ_SUCCESS;
    if (!wrapper) {
        if (!on)
            return PJ_SUCCESS;
        // The slot comes from the caller, so it is checked against the table's size before the
        // entry is read. An entry without a listener has nothing to wrap.
        if (slot >= static_cast<int>(PJ_ARRAY_SIZE(pjsua_var.tpdata)) || !pjsua_var.tpdata[slot].data.factory)
            return PJ_EINVAL;
        pjsip_tpfactory *listener = pjsua_var.tpdata[slot].data.factory;
        const bool tls = listener->type == PJSIP_TRANSPORT_TLS || listener->type == PJSIP_TRANSPORT_TLS6;
        if (tls && !c->haveTls)
            return PJ_EINVAL;
        pj_status_t status = socks_stream_wrap(
            pjsua_get_pjsip_endpt(), listener, tls ? &c->tls : nullptr, c->haveQos ? &c->qos : nullptr, &wrapper);
        if (status != PJ_SUCCESS) {
            PJ_PERROR(
                1, (kSender, status, "Unable to make the SIP %s listener connect through SOCKS", tls ? "TLS" : "TCP"));
            return status;
        }
        // The line's account picks its listener through this entry.
        pjsua_var.tpdata[slot].data.factory = wrapper;
    }
    // The proxy and credentials are passed on each switch, so a server changed since the last
    // enabling reaches a wrapper that already exists.
    return socks_stream_set_enabled(wrapper, on, &c->proxy, &c->user, &c->password);
}

} // namespace

pj_status_t socks_create(const pjsua_transport_config *udp, int tcpSlot, int tlsSlot, socks_context **out)
{
    PJ_ASSERT_RETURN(out, PJ_EINVAL);
    pj_pool_t *pool = pjsua_pool_create("socks", 512, 256);
    if (!pool)
        return PJ_ENOMEM;
    // Zeroed memory alone would not do: the constructor gives the slots their -1, sets the
    // reported flag and builds the atomics.
    auto *c = new (pj_pool_zalloc(pool, sizeof(socks_context))) socks_context();
    c->pool = pool;
    if (udp) {
        c->haveUdp = true;
        c->udp = *udp;
    }
    c->tcpSlot = tcpSlot;
    c->tlsSlot = tlsSlot;
    pj_timer_entry_init(&c->waitTimer, 0, c, &onWaitOver);
    pj_status_t status = pj_grp_lock_create_w_handler(pool, nullptr, c, &releaseContext, &c->lock);
    if (status != PJ_SUCCESS) {
        // Without the group lock nothing would run the release handler, so it is called directly.
        releaseContext(c);
        return status;
    }
    // This is the owner's reference, dropped by socks_destroy. The relayed transport adds its own.
    pj_grp_lock_add_ref(c->lock);
    *out = c;
    return PJ_SUCCESS;
}

// The settings are handed over when a slot's listener is first wrapped, so they have to be in
// place before the first enabling.
pj_status_t socks_set_stream_setting(socks_context *c, const pjsip_tls_setting *tls, const pj_qos_params *qos)
{
    PJ_ASSERT_RETURN(c, PJ_EINVAL);
    if (tls) {
        c->haveTls = true;
        pjsip_tls_setting_copy(c->pool, &c->tls, tls);
    }
    if (qos) {
        c->haveQos = true;
        c->qos = *qos;
    }
    return PJ_SUCCESS;
}

// Credentials are stored before the host and port are checked, so they change even when the call
// then fails. A relay that is already up works on its own copies, and the next enabling starts one
// with the new values.
pj_status_t socks_set_server(socks_context *c, const char *host, unsigned port, const char *user, const char *password)
{
    PJ_ASSERT_RETURN(c, PJ_EINVAL);
    if (user)
        pj_strdup2(c->pool, &c->user, user);
    if (password)
        pj_strdup2(c->pool, &c->password, password);
    if (!host)
        return PJ_SUCCESS;
    if (port > 65535)
        return PJ_EINVAL;
    pj_str_t text = pj_str(const_cast<char *>(host));
    const int family = pj_strchr(&text, ':') ? pj_AF_INET6() : pj_AF_INET();
    pj_sockaddr address;
    // The text is parsed into a local address, so the stored proxy is overwritten only by a valid
    // one. A bad host still clears haveProxy, and enabling is then refused until a good one is
    // set.
    if (pj_sockaddr_init(family, &address, nullptr, 0) != PJ_SUCCESS
        || pj_inet_pton(family, &text, pj_sockaddr_get_addr(&address)) != PJ_SUCCESS) {
        PJ_LOG(1, (kSender, "SOCKS server %s is not an IP address", host));
        c->haveProxy = false;
        return PJ_EINVAL;
    }
    pj_sockaddr_set_port(&address, static_cast<pj_uint16_t>(port ? port : kDefaultPort));
    pj_sockaddr_cp(&c->proxy, &address);
    c->haveProxy = true;
    return PJ_SUCCESS;
}

pj_status_t socks_set_enabled(socks_context *c, pj_bool_t on, socks_ready_cb callback, void *userData)
{
    PJ_ASSERT_RETURN(c, PJ_EINVAL);
    if (!on) {
        if (c->enabled) {
            c->enabled = false;
            // Set before the timer is cancelled, so a relay answer or timeout already on its way
            // finds the enabling reported and stays silent. The relayed UDP transport keeps its
            // slot here; the next enabling or socks_destroy closes it.
            c->reported = true;
            pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &c->waitTimer);
            // No new connection for the line, through the proxy or around it.
            switchStream(c, c->tcpSlot, c->tcpWrapper, false);
            switchStream(c, c->tlsSlot, c->tlsWrapper, false);
        }
        return PJ_SUCCESS;
    }
    if (!c->haveProxy)
        return PJ_EINVAL;
    // The streams go first because they can fail on a missing setting or listener. The call then
    // returns before the current UDP transport has been touched.
    pj_status_t streams = switchStream(c, c->tcpSlot, c->tcpWrapper, true);
    if (streams == PJ_SUCCESS)
        streams = switchStream(c, c->tlsSlot, c->tlsWrapper, true);
    if (streams != PJ_SUCCESS)
        return streams;
    // Stored before enableUdp, which may call it before returning when the relay is granted at
    // once. Without UDP the callback is not called, and the return value is the whole result.
    c->ready = callback;
    c->userData = userData;
    // Again (new server or credentials, or after switching off): a new relay on a
    // new socket, in place of the last one.
    pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &c->waitTimer);
    // enableUdp overwrites udpSlot, so the previous transport has to leave the table first.
    closeUdpTransport(c);
    c->enabled = true;
    if (c->haveUdp) {
        pj_status_t status = enableUdp(c);
        if (status != PJ_SUCCESS) {
            c->enabled = false;
            return status;
        }
    }
    return PJ_SUCCESS;
}

pj_status_t socks_transport_slot(const socks_context *c, pjsip_transport_type_e kind, pjsua_transport_id *slot)
{
    PJ_ASSERT_RETURN(c && slot, PJ_EINVAL);
    int found;
    switch (static_cast<int>(kind)) {
    case PJSIP_TRANSPORT_UDP:
    case PJSIP_TRANSPORT_UDP6:
        found = c->udpSlot;
        break;
    case PJSIP_TRANSPORT_TCP:
    case PJSIP_TRANSPORT_TCP6:
        found = c->tcpSlot;
        break;
    case PJSIP_TRANSPORT_TLS:
        found = c->tlsSlot;
        break;
    default:
        return PJ_EINVAL;
    }
    // An unset stream slot and PJSUA_INVALID_ID are both -1, so one test covers the three kinds.
    if (found < 0)
        return PJ_ENOTFOUND;
    *slot = found;
    return PJ_SUCCESS;
}

pjsip_transport *socks_udp_transport(const socks_context *c)
{
    return c ? c->udpTransport : nullptr;
}

pj_status_t socks_server(const socks_context *c, pj_sockaddr *proxy, pj_str_t *user, pj_str_t *password)
{
    PJ_ASSERT_RETURN(c && proxy && user && password, PJ_EINVAL);
    if (!c->enabled || c->destroyed)
        return PJ_ENOTFOUND;
    pj_sockaddr_cp(proxy, &c->proxy);
    *user = c->user;
    *password = c->password;
    return PJ_SUCCESS;
}

void socks_destroy(socks_context *c)
{
    if (!c)
        return;
    // Switching off silences pending reports and disables the stream wrappers before the UDP
    // transport closes. The final release frees the context at once only if neither the transport
    // nor a timer still holds a reference.
    socks_set_enabled(c, PJ_FALSE, nullptr, nullptr);
    c->destroyed = true;
    pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &c->waitTimer);
    closeUdpTransport(c);
    pj_grp_lock_dec_ref(c->lock);
}
