#pragma once

// Settings of the SIP stack's OpenSSL TLS transport for the user's line.
//
// The stack's transport sends the next hop's host name (the configured proxy or
// registrar host, never its resolved address) as SNI. Its own check of the server
// certificate's names is too lax (it falls back to the subject's common name when
// subjectAltNames exist and reads names cut at a NUL), so the line checks the names
// again with OpenSSL's matcher once the handshake is done. These settings add the
// rest: TLS 1.2 or newer only, verification of the server always on, trusted roots
// from the configured CA file or else the system's CA store, and a bounded
// handshake (the stack runs it asynchronously on its ioqueue with a timer, holding
// no global lock while it waits).
//
// Plain functions in the stack's style; any thread that the stack knows.

#include <pjsip.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Limit of one TLS handshake, seconds.
    TRANSPORT_TLS_OSSL_HANDSHAKE_SECONDS = 30,
    // DSCP class of the SIP signalling sockets.
    TRANSPORT_TLS_OSSL_DSCP = 24,
};

// Fills setting for a client connection. caListFile: a PEM file of trusted CA
// certificates; null or empty trusts the system's CA store. The strings point into
// pool (or into static storage). PJ_ENOTFOUND when there is no source of trusted
// roots at all (verification then refuses every server); the setting is filled
// anyway.
pj_status_t transport_tls_ossl_client_setting(pj_pool_t *pool, const char *caListFile, pjsip_tls_setting *setting);

// Whether the server certificate (the stack's view of it, with the PEM text) is
// issued for host: an IP literal must be one of its IP subjectAltNames; a name
// must equal one of its DNS subjectAltNames (case ignored, no wildcards), and the
// subject's common name counts only when the certificate has no DNS names.
pj_bool_t transport_tls_ossl_names_host(const pj_ssl_cert_info *certificate, const pj_str_t *host);

// The same check on OpenSSL's own certificate object.
struct x509_st;
pj_bool_t transport_tls_ossl_x509_names_host(struct x509_st *certificate, const pj_str_t *host);

// Describes why a TLS connection of the stack failed (the status of its transport
// state and, for a refused certificate, the verification flags) into buffer.
void transport_tls_ossl_describe_failure(pj_status_t status, pj_uint32_t verifyStatus, char *buffer, pj_size_t size);

#ifdef __cplusplus
}
#endif
