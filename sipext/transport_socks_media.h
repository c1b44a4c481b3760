#pragma once

// A call's RTP and RTCP through a SOCKS5 UDP relay: a media transport that wraps the
// stack's UDP media transport of the call. It asks the proxy for one UDP association
// per socket (RTP and RTCP) at every media start, over control connections that live
// on the SOCKS poller's ioqueue ("socks_pool_thread"); it wraps every outgoing packet
// in the RFC 1928 UDP header for its real destination and sends it to the relay;
// packets from the relay are unwrapped and carry the source their header names.
// Packets that did not come through the relay are passed on as they are, and only
// relayed ones may move the remote address (RTP source learning).
//
// Until a relay is granted, outgoing packets are dropped (the send reports success);
// the change between dropping and sending is logged once per change, not per packet.
//
// Threads: sends on the stack's media threads; receive callbacks on the thread that
// polls the media endpoint's ioqueue; the SOCKS exchanges on the poller's thread.
// Relay addresses are written before their ready flags and read without a lock.

#include "socks5.h"

#include <pjmedia.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct socks_media_poller socks_media_poller;

// The thread "socks_pool_thread" and its ioqueue for the media control connections.
// Its own pool factory, so it can be stopped whatever the stack's state.
pj_status_t socks_media_poller_start(socks_media_poller **out);
// Closes the control connections of every media transport still alive (their
// relays stay as they are), then stops and joins the thread. A transport that
// outlives it asks for no association any more; what is left of the poller goes
// with the last of them. Null is ignored.
void socks_media_poller_stop(socks_media_poller *poller);

typedef struct socks_media_setting
{
    socks_media_poller *poller;
    const pj_sockaddr *proxy;
    pj_str_t user; // empty: no authentication offered
    pj_str_t password;
} socks_media_setting;

// Wraps base (the call's UDP media transport); close_base: destroy base with it.
pj_status_t socks_media_transport_create(pjmedia_endpt *endpoint, pjmedia_transport *base, pj_bool_t close_base,
    const socks_media_setting *setting, pjmedia_transport **out);

// Whether transport is one of these, and whether its RTP (or RTCP) relay is granted.
pj_bool_t socks_media_is_socks(const pjmedia_transport *transport);
pj_bool_t socks_media_relay_ready(const pjmedia_transport *transport, pj_bool_t rtcp);
// Outgoing RTP packets dropped while no relay was there; relayed RTP packets received.
unsigned socks_media_dropped_count(const pjmedia_transport *transport);
unsigned socks_media_relayed_count(const pjmedia_transport *transport);

#ifdef __cplusplus
}
#endif
