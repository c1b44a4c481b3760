#pragma once

// A SIP datagram transport whose datagrams travel through a SOCKS5 UDP relay.
//
// It has the shape of the stack's UDP transport (kind UDP, so the transport manager
// and an account's transport selector take it for UDP destinations) and differs in
// this: it opens a SOCKS5 control connection to the proxy and asks for a UDP
// association; every outgoing message is wrapped in the RFC 1928 UDP header for its
// real destination and sent to the relay; every incoming datagram must come from
// the relay's own address and port (anything else is dropped and counted), and is
// attributed to the sender its header names. Until the relay is granted, sends fail
// with PJSIP_ETPNOTAVAIL and nothing is taken in.
//
// Threads: the reads, the SOCKS exchange and send completions run on the thread that
// polls the endpoint's ioqueue (the stack's worker); sends on the sender's thread.
// Nothing here waits for the proxy.

#include "socks5.h"

#include <pjsip.h>

#ifdef __cplusplus
extern "C" {
#endif

// The relay was granted (ok) or the association failed (then error says why). Called
// once, on the stack's worker, holding no lock.
typedef void (*udp_socks5_relay_cb)(pjsip_transport *transport, pj_bool_t ok, socks5_error error, void *user_data);

typedef struct udp_socks5_setting
{
    const pj_sockaddr *proxy; // the SOCKS5 proxy (IPv4 or IPv6)
    pj_str_t user; // empty: no authentication offered
    pj_str_t password;
    const pj_qos_params *qos; // or null
    udp_socks5_relay_cb on_relay;
    void *user_data;
    pj_grp_lock_t *owner; // or null: the group lock of user_data, held until the transport is gone
} udp_socks5_setting;

// Creates the socket (of the proxy's address family, on bound or any address, port
// 0 when none), the transport, registers it with the endpoint's transport manager
// and starts the association. published: the name for Via and Contact (null: the
// bound address, the any-address replaced by the host's default address).
pj_status_t udp_socks5_start(pjsip_endpoint *endpoint, const pj_sockaddr *bound, const pjsip_host_port *published,
    const udp_socks5_setting *setting, pjsip_transport **out);

// Whether the transport is one of these.
pj_bool_t udp_socks5_is_socks(const pjsip_transport *transport);
pj_bool_t udp_socks5_relay_ready(const pjsip_transport *transport);
// The relay's address once granted.
pj_status_t udp_socks5_relay_address(const pjsip_transport *transport, pj_sockaddr *relay);
// Datagrams dropped because they did not come from the relay.
unsigned udp_socks5_spoofed_count(const pjsip_transport *transport);

#ifdef __cplusplus
}
#endif
