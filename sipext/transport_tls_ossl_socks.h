#pragma once

// The TLS client side of a SIP connection made through a SOCKS5 proxy: OpenSSL on
// memory buffers, so the stream transport (socks.h) keeps its socket and runs the
// handshake only once the proxy's CONNECT has been granted.
//
// The settings are the line's TLS settings (transport_tls_ossl.h): TLS 1.2 or newer,
// trusted roots from the CA file or folder, the server verified always. The server
// certificate must chain to a trusted root and be issued for the host the line asked
// for (transport_tls_ossl_x509_names_host); the host goes out as SNI when it is a
// name. Bytes to send are appended to an out text, decrypted bytes to another.
//
// Not thread-safe: the owner serialises every call on one session.

#include <pjsip.h>

#include <string>

struct tls_ossl_socks_session;

// A session for host (copied). PJSIP_TLS_ECTX when OpenSSL refuses the settings,
// PJSIP_TLS_ECACERT when the trusted roots cannot be loaded.
pj_status_t tls_ossl_socks_create(const pjsip_tls_setting *setting, const pj_str_t *host, tls_ossl_socks_session **out);

void tls_ossl_socks_destroy(tls_ossl_socks_session *session);

// Starts the handshake: the client's first flight goes to toSend. PJ_EPENDING.
pj_status_t tls_ossl_socks_start(tls_ossl_socks_session *session, std::string &toSend);

// Takes bytes from the peer. While the handshake runs: PJ_EPENDING, or PJ_SUCCESS
// once it is done and the server is verified, or the failure (PJSIP_TLS_ECERTVERIF:
// the certificate is not trusted or not issued for the host; PJSIP_TLS_ECONNECT:
// any other handshake failure). Afterwards (from the same call on): what the peer
// sent is appended to plain, with PJ_SUCCESS, or PJSIP_TLS_EREAD when the stream
// breaks, or PJ_EEOF when the peer closed the session (plain then holds what came
// before). What must go back to the peer is appended to toSend.
pj_status_t tls_ossl_socks_receive(
    tls_ossl_socks_session *session, const void *data, pj_size_t length, std::string &plain, std::string &toSend);

// Encrypts plain bytes into toSend. PJ_EINVALIDOP before the handshake is done,
// PJSIP_TLS_ESEND when OpenSSL refuses them.
pj_status_t tls_ossl_socks_write(
    tls_ossl_socks_session *session, const void *data, pj_size_t length, std::string &toSend);

// Whether the handshake is done and the server verified.
bool tls_ossl_socks_ready(const tls_ossl_socks_session *session);
