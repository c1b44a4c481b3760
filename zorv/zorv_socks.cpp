// SOCKS for the registration's transports: activation at zorv_register, the start of
// the REGISTER once the relay is there, and switching off when the account goes.

#include "zorv_p.h"

#include "pjsua_socks.h"
#include "socks.h"
#include "transport_socks_media.h"

#include <cstdint>
#include <cstring>
#include <mutex>

using namespace zorv_internal;

namespace {

// The thread of the media control connections: started with the first activation,
// kept for the stack's life (calls made through the proxy keep their relays when SOCKS
// is switched off), stopped at the teardown once the calls are gone.
std::mutex g_pollerLock;
socks_media_poller *g_poller = nullptr; // g_pollerLock

// Why the last connection through the proxy failed (its status), until a REGISTER that
// got no answer takes it.
std::atomic<int> g_streamFailure {0};

// socksGate values.
enum { kGateWaiting = 0, kGateAccountAdded, kGateRelayGranted, kGateRelayFailed };

// Starts the REGISTER, or ends the registration when the relay is not there.
void proceed(bool relayGranted, pj_status_t status)
{
    pjsua_acc_id accountId = state().accountId;
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId))
        return;
    if (relayGranted) {
        status = pjsua_acc_set_registration(accountId, PJ_TRUE);
        if (status == PJ_SUCCESS)
            return;
    }
    zorvLog(1, "register: the SOCKS relay is not available, the registration ends (status %d)", status);
    endRegistration(accountId, status);
}

// The relay's outcome reaches the account on a stack timer of its own: the report
// comes from inside the proxy connection's callbacks, which hold that connection's
// lock, while the stack's API lock is held around closing that connection.
std::atomic<unsigned> g_activation {0}; // counts activations
std::atomic<bool> g_proceedGranted {false};
std::atomic<int> g_proceedStatus {PJ_SUCCESS};

void onProceedTimer(void *data)
{
    // An outcome for an earlier activation is moot.
    const auto activation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(data));
    if (!isReady() || activation != g_activation)
        return;
    proceed(g_proceedGranted, g_proceedStatus);
}

// The relay's outcome, on the stack's worker inside the proxy connection's callbacks.
void onRelayReady(socks_context *, pj_bool_t ok, pj_status_t status, socks5_error, void *)
{
    if (!isReady())
        return;
    const int before = state().socksGate.exchange(ok ? kGateRelayGranted : kGateRelayFailed);
    if (before != kGateAccountAdded)
        return; // zorv_register goes on by itself once the account is there
    g_proceedGranted = ok == PJ_TRUE;
    g_proceedStatus = status;
    void *activation = reinterpret_cast<void *>(static_cast<uintptr_t>(g_activation.load()));
    if (pjsua_schedule_timer2(&onProceedTimer, activation, 0) != PJ_SUCCESS) {
        // Never leave the account waiting, even at the price of the lock order.
        zorvLog(1, "register: unable to hand the SOCKS relay's outcome over");
        onProceedTimer(activation);
    }
}

// Whether the transport encrypts (or may encrypt) the media: an SRTP layer that the
// account does not switch off.
bool securedMedia(pjmedia_transport *tp)
{
    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    if (pjmedia_transport_get_info(tp, &info) != PJ_SUCCESS)
        return true;
    const void *found = pjmedia_transport_info_get_spc_info(&info, PJMEDIA_TRANSPORT_TYPE_SRTP);
    if (!found)
        return false;
    // The info's buffer gives no alignment: copy it out.
    pjmedia_srtp_info srtp;
    std::memcpy(&srtp, found, sizeof srtp);
    return srtp.active || srtp.use != PJMEDIA_SRTP_DISABLED;
}

} // namespace

namespace zorv_internal {

bool activateSocks(pjsip_transport_type_e type, const pjsua_transport_config &config, pjsua_transport_id *transportId,
    const char16_t *host, unsigned port, const char16_t *user, const char16_t *password)
{
    ZorvState &s = state();
    zorvLog(3, "activate_socks: upgrading SIP transports to SOCKS transports");
    socks_context *context = nullptr;
    const bool udp = type == PJSIP_TRANSPORT_UDP;
    if (socks_create(udp ? &config : nullptr, type == PJSIP_TRANSPORT_TCP ? *transportId : -1,
            type == PJSIP_TRANSPORT_TLS ? *transportId : -1, &context)
        != PJ_SUCCESS)
        return false;
    auto fail = [&](const char *text) {
        zorvLog(1, "%s", text);
        socks_destroy(context);
        return false;
    };
    zorvLog(3, "activate_socks: setting SOCKS server, port and authentication");
    if (socks_set_server(context, toUtf8(host).c_str(), port, toUtf8(user).c_str(), toUtf8(password).c_str())
        != PJ_SUCCESS)
        return fail("activate_socks: the SOCKS server must be an IP address");
    if (!udp) {
        // Connections through the proxy use the line's own TLS settings and marking.
        pj_pool_t *pool = pjsua_pool_create("socks_settings_tmp", 256, 128);
        if (!pool)
            return fail("activate_socks: unable to set the stream settings");
        pjsip_tls_setting tls;
        tlsClientSetting(pool, &tls);
        const pj_status_t status = socks_set_stream_setting(context, &tls, &config.qos_params);
        pj_pool_release(pool);
        if (status != PJ_SUCCESS)
            return fail("activate_socks: unable to set the stream settings");
    }
    s.socksGate = kGateWaiting;
    g_streamFailure = 0;
    ++g_activation;
    {
        std::lock_guard<std::mutex> lock(g_pollerLock);
        if (!g_poller && socks_media_poller_start(&g_poller) != PJ_SUCCESS)
            return fail("activate_socks: unable to start socks_pool_thread");
    }
    zorvLog(3, "activate_socks: enabling SOCKS");
    if (socks_set_enabled(context, PJ_TRUE, &onRelayReady, nullptr) != PJ_SUCCESS)
        return fail("activate_socks: unable to enable SOCKS");
    zorvLog(3, "activate_socks: replacing the sip transport with the new SOCKS transport");
    pjsua_transport_id slot = PJSUA_INVALID_ID;
    if (socks_transport_slot(context, type, &slot) != PJ_SUCCESS)
        return fail("activate_socks: no SOCKS transport for the line");
    s.socks = context;
    *transportId = slot;
    return true;
}

void startRegistrationWhenRelayed(pjsua_acc_id, bool socksUdp)
{
    if (!socksUdp)
        return;
    const int before = state().socksGate.exchange(kGateAccountAdded);
    if (before == kGateRelayGranted)
        proceed(true, PJ_SUCCESS);
    else if (before == kGateRelayFailed)
        proceed(false, PJSIP_ETPNOTAVAIL);
}

pjmedia_transport *wrapMediaForSocks(pjmedia_transport *base, unsigned flags)
{
    socks_context *context = state().socks.load();
    socks_media_setting setting;
    pj_bzero(&setting, sizeof setting);
    pj_sockaddr proxy;
    if (!context || socks_server(context, &proxy, &setting.user, &setting.password) != PJ_SUCCESS)
        return base;
    // The relay carries what the UDP transport would send; a secured (SRTP) member
    // would be bypassed, so such a call is refused rather than sent in the clear.
    // The stack's SRTP layer takes its member's type, so its own info tells.
    if (base->type != PJMEDIA_TRANSPORT_TYPE_UDP || securedMedia(base)) {
        zorvLog(1, "make_call: media through SOCKS cannot be secured, the call is refused");
        return nullptr;
    }
    setting.proxy = &proxy;
    pjmedia_transport *wrapped = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_pollerLock);
        setting.poller = g_poller;
        if (!g_poller
            || socks_media_transport_create(pjsua_get_pjmedia_endpt(), base,
                   (flags & PJSUA_MED_TP_CLOSE_MEMBER) ? PJ_TRUE : PJ_FALSE, &setting, &wrapped)
                != PJ_SUCCESS) {
            zorvLog(1, "make_call: unable to create the media transport through SOCKS");
            return nullptr;
        }
    }
    return wrapped;
}

void stopSocksPoller()
{
    std::lock_guard<std::mutex> lock(g_pollerLock);
    if (!g_poller)
        return;
    // Every media transport through the proxy goes with its call.
    pjsua_call_hangup_all();
    socks_media_poller_stop(g_poller);
    g_poller = nullptr;
}

void noteSocksTransportState(
    pjsip_transport *transport, pjsip_transport_state tpState, const pjsip_transport_state_info *info)
{
    if (tpState == PJSIP_TP_STATE_DISCONNECTED && info && info->status != PJ_SUCCESS
        && socks_stream_is_socks(transport))
        g_streamFailure = info->status;
}

void reportUnansweredSocksRegistration(int &status)
{
    const int failure = g_streamFailure.exchange(0);
    // A SIP code made up by the stack (503) says less than the connection's failure;
    // a failure already named (a refused TLS server) stays.
    if (failure == 0 || status >= PJ_ERRNO_START)
        return;
    status = failure;
    char reason[PJ_ERR_MSG_SIZE];
    pj_strerror(failure, reason, sizeof reason);
    zorvLog(1, "register: no answer through the SOCKS proxy, registration ended with status %d (%s)", status, reason);
}

void deactivateSocks()
{
    socks_context *context = state().socks.exchange(nullptr);
    if (!context)
        return;
    ++g_activation;
    zorvLog(3, "deactivate_socks: switching SOCKS off");
    socks_set_enabled(context, PJ_FALSE, nullptr, nullptr);
    socks_destroy(context);
}

} // namespace zorv_internal
