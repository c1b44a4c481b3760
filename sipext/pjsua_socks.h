#pragma once

// Switches the SIP stack's transports of a registration onto a SOCKS5 proxy and back.
//
// SIP over UDP moves to a second UDP transport that talks through the proxy's UDP
// relay (sip_transport_udp_socks5.h), entered into the user agent's transport table;
// a full table fails the enabling and leaves the table as it was. SIP over TCP or TLS
// keeps its table entry, whose listener is wrapped (socks.h) so that every new
// connection is made through the proxy's CONNECT; switching off makes the line open
// no new connection at all (never one around the proxy) until its slot is closed.
// Enabling never waits for the proxy: the relay's outcome, or the end of a bounded
// wait for it, arrives through the ready callback on the stack's worker, so a silent
// proxy holds no caller and no lock.
//
// Threads: socks_create, socks_set_server, socks_set_enabled and socks_destroy from
// the thread that owns the context (the zorv API under its lock, or the stack's
// worker when a registration ends); the ready callback on the stack's worker.

#include <pjsua-lib/pjsua.h>

#include "socks5.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct socks_context socks_context;

enum {
    // How long enabling lets the proxy take to grant the UDP relay.
    SOCKS_RELAY_WAIT_MS = 5000,
};

// ok: the relay is granted; else status says why not (PJSIP_ETPNOTAVAIL) and error
// which SOCKS failure it was (SOCKS5_OK when the proxy said nothing in time). Once per
// enabling, holding no lock.
typedef void (*socks_ready_cb)(
    socks_context *context, pj_bool_t ok, pj_status_t status, socks5_error error, void *user_data);

// udp: the SIP UDP transport's configuration when SIP runs over UDP (its QoS is
// reused), else null; tcp_slot / tls_slot: the transport table entry of a stream
// transport, or -1.
pj_status_t socks_create(const pjsua_transport_config *udp, int tcp_slot, int tls_slot, socks_context **out);

// The TLS settings (copied) and socket marking of the connections through the proxy
// for the TLS and TCP slots; the TLS slot needs them before enabling.
pj_status_t socks_set_stream_setting(socks_context *context, const pjsip_tls_setting *tls, const pj_qos_params *qos);

// host: an IPv4 or IPv6 address literal (no name lookup); port 0 means 1080. Null
// texts keep the previous value. PJ_EINVAL for a host that is not an address.
pj_status_t socks_set_server(
    socks_context *context, const char *host, unsigned port, const char *user, const char *password);

// Switches SOCKS on (creating the relayed UDP transport, started at once, its relay
// reported through callback; wrapping the TCP or TLS slot's listener, which reports
// nothing) or off. A failure to create or enter the transport, or to wrap the
// listener, is returned and leaves the transport table unchanged.
pj_status_t socks_set_enabled(socks_context *context, pj_bool_t on, socks_ready_cb callback, void *user_data);

// The table entry an account of kind uses: PJ_EINVAL for kinds other than UDP, TCP
// and TLS; PJ_ENOTFOUND when there is none.
pj_status_t socks_transport_slot(const socks_context *context, pjsip_transport_type_e kind, pjsua_transport_id *slot);

// The relayed UDP transport (null when none).
pjsip_transport *socks_udp_transport(const socks_context *context);

// The proxy and credentials while SOCKS is on (the strings stay the context's);
// PJ_ENOTFOUND while it is off.
pj_status_t socks_server(const socks_context *context, pj_sockaddr *proxy, pj_str_t *user, pj_str_t *password);

// Switches off, closes the relayed UDP transport and releases the context. Null is
// ignored.
void socks_destroy(socks_context *context);

#ifdef __cplusplus
}
#endif
