// The line's TLS transport: its settings and the report of refused servers.

#include "zorv_p.h"

#include "transport_tls_ossl.h"

using namespace zorv_internal;

namespace {

constexpr size_t kMaxCaFileChars = 259;

} // namespace

namespace zorv_internal {

pj_status_t tlsClientSetting(pj_pool_t *pool, pjsip_tls_setting *setting)
{
    const std::string &caFile = state().tlsCaFile;
    const pj_status_t status = transport_tls_ossl_client_setting(pool, caFile.c_str(), setting);
    if (status != PJ_SUCCESS)
        zorvLog(1, "register: no trusted CA certificates for TLS, every server will be refused");
    return status;
}

namespace {

// A connection whose handshake passed the stack's checks: refuses it, before anything
// is sent over it, when the certificate is not issued for the host it was opened to
// (the stack keeps that name as the transport's remote host).
void checkServerName(pjsip_transport *transport, const pjsip_transport_state_info *info)
{
    if (transport->dir != PJSIP_TP_DIR_OUTGOING || !info->ext_info)
        return;
    const auto *tls = static_cast<const pjsip_tls_state_info *>(info->ext_info);
    const pj_ssl_cert_info *certificate = tls->ssl_sock_info ? tls->ssl_sock_info->remote_cert_info : nullptr;
    const pj_str_t &host = transport->remote_name.host;
    if (transport_tls_ossl_names_host(certificate, &host))
        return;
    zorvLog(1, "register: TLS connection to %.*s:%d failed: the server certificate is not issued for %.*s",
        static_cast<int>(host.slen), host.ptr, transport->remote_name.port, static_cast<int>(host.slen), host.ptr);
    state().tlsFailure = PJSIP_TLS_ECERTVERIF;
    // The stack sees the shutdown when this callback returns and fails the
    // requests waiting for the connection instead of sending them.
    pjsip_transport_shutdown(transport);
}

} // namespace

void onTransportState(pjsip_transport *transport, pjsip_transport_state tpState, const pjsip_transport_state_info *info)
{
    // ---- socks ----
    noteSocksTransportState(transport, tpState, info);
    // ---- end socks ----
    if (!transport || !info || transport->key.type != PJSIP_TRANSPORT_TLS)
        return;
    if (tpState == PJSIP_TP_STATE_CONNECTED) {
        checkServerName(transport, info);
        return;
    }
    if (tpState != PJSIP_TP_STATE_DISCONNECTED || info->status == PJ_SUCCESS)
        return;
    // Only the handshake's end reports the verification (a refused server); other
    // disconnections of a TLS connection say why through the status alone.
    pj_uint32_t verifyStatus = PJ_SSL_CERT_ESUCCESS;
    if (info->ext_info) {
        const auto *tls = static_cast<const pjsip_tls_state_info *>(info->ext_info);
        if (tls->ssl_sock_info)
            verifyStatus = tls->ssl_sock_info->verify_status;
    }
    char reason[400];
    transport_tls_ossl_describe_failure(info->status, verifyStatus, reason, sizeof reason);
    const pj_str_t &host = transport->remote_name.host;
    zorvLog(1, "register: TLS connection to %.*s:%d failed: %s", static_cast<int>(host.slen), host.ptr,
        transport->remote_name.port, reason);
    state().tlsFailure = info->status;
}

void reportUnansweredTlsRegistration(const pjsua_reg_info *info, int &status)
{
    pjsua_transport_info transport;
    const pjsua_transport_id id = state().transportId;
    if (id == PJSUA_INVALID_ID || pjsua_transport_get_info(id, &transport) != PJ_SUCCESS
        || transport.type != PJSIP_TRANSPORT_TLS)
        return;
    // The connection's failure, or the one the transaction got from it when the
    // connection has not reported yet (a failed handshake ends the REGISTER first).
    int failure = state().tlsFailure.exchange(0);
    if (failure == 0 && info && info->cbparam && info->cbparam->status != PJ_SUCCESS)
        failure = info->cbparam->status;
    if (failure == 0) {
        // A failed handshake ends the REGISTER before the connection reports why;
        // that report follows in the log.
        zorvLog(1, "register: no answer over TLS, registration ended with status %d (no TLS connection)", status);
        return;
    }
    status = failure;
    char reason[PJ_ERR_MSG_SIZE];
    transport_tls_ossl_describe_failure(status, PJ_SSL_CERT_ESUCCESS, reason, sizeof reason);
    zorvLog(1, "register: no answer over TLS, registration ended with status %d (%s)", status, reason);
}

} // namespace zorv_internal

int zorv_set_tls_ca_file(const char16_t *path)
{
    ZorvState &s = state();
    if (path && std::char_traits<char16_t>::length(path) > kMaxCaFileChars)
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    s.tlsCaFile = toUtf8(path);
    return ZORV_SUCCESS;
}
