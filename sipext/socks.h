#pragma once

// SIP over TCP and TLS through a SOCKS5 proxy's CONNECT.
//
// A factory wrapper takes the place of the line's TCP or TLS listener with the
// stack's transport manager. While it is switched on, every new connection connects
// to the proxy, runs the SOCKS5 exchange on that socket (method, user name and
// password, CONNECT to the SIP peer) and only then speaks SIP: in plain for TCP, or
// after a TLS handshake with the server verified by host name for TLS
// (transport_tls_ossl_socks.h). Messages handed over meanwhile wait and go out in
// order once the connection is up; a proxy that refuses, or a handshake that fails,
// fails each of them and shuts the connection down. The connection's key and remote
// name are the SIP peer's, so the manager finds it for the peer and received
// messages name the peer as their source. Before it is first switched on the wrapper
// hands new connections to the wrapped listener; once switched off again it makes
// none (a line that went through the proxy never goes around it).
//
// Nothing here waits for the network: the exchange runs on the endpoint's ioqueue.
//
// Threads: socks_stream_wrap and socks_stream_set_enabled on any thread the stack
// knows; the connections' callbacks on the endpoint's ioqueue; sends on the thread
// that sends the SIP message.

#include <pjsip.h>

#ifdef __cplusplus
extern "C" {
#endif

// Puts a wrapper in place of wrapped (a TCP or TLS listener registered with the
// endpoint's transport manager), switched off. tls: the settings of the TLS
// connections (copied), required for a TLS listener; qos: the marking of the sockets
// (copied), or null. The wrapper's destroy puts the wrapped listener back and
// destroys it.
pj_status_t socks_stream_wrap(pjsip_endpoint *endpoint, pjsip_tpfactory *wrapped, const pjsip_tls_setting *tls,
    const pj_qos_params *qos, pjsip_tpfactory **wrapper);

// Switches new connections through proxy with user and password (copied), or (off)
// refuses them with PJSIP_ETPNOTAVAIL. Connections already made keep their way.
pj_status_t socks_stream_set_enabled(
    pjsip_tpfactory *wrapper, pj_bool_t on, const pj_sockaddr *proxy, const pj_str_t *user, const pj_str_t *password);

// Whether factory is such a wrapper / transport one of its connections.
pj_bool_t socks_stream_is_wrapper(const pjsip_tpfactory *factory);
pj_bool_t socks_stream_is_socks(const pjsip_transport *transport);

#ifdef __cplusplus
}
#endif
