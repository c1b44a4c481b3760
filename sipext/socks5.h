#pragma once

// A small SOCKS version 5 client (RFC 1928, with RFC 1929 user name and password)
// for carrying SIP and RTP through a SOCKS5 proxy.
//
// One context serves one exchange: method negotiation (and authentication), then one
// request, CONNECT or UDP ASSOCIATE. The bytes travel either over a control
// connection the context opens itself on an ioqueue (socks5_create), or over a
// connection that belongs to a stream transport, which feeds every received byte in
// and lends a send function (socks5_create_carried).
//
// Answers are read by their own length: a reply is taken once all of its bytes are
// there, whatever address type it names, and bytes that follow a CONNECT reply (the
// peer's stream) are kept for the carrying transport. A hostile or broken answer
// (wrong version, a method that was not offered, refused credentials, an unknown
// address type, bytes where none may come, a connection that ends halfway) ends the
// exchange with a failure callback and socks5_error() says which. The module has no
// timer: a proxy that never answers leaves the context waiting, the owner's timers
// decide.
//
// Threads: the callbacks of an own-connection context run on the thread that polls
// its ioqueue; those of a carried context inside socks5_feed / socks5_feed_closed.
// socks5_close may be called from any thread; no callback follows its return for an
// own-connection context except one already running.

#include <pjlib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct socks5_context socks5_context;

// Why an exchange failed (socks5_error), see socks5_error_text.
typedef enum socks5_error {
    SOCKS5_OK = 0,
    SOCKS5_ERR_CONNECT, // the control connection to the proxy failed
    SOCKS5_ERR_CLOSED, // the proxy ended the connection before its whole answer
    SOCKS5_ERR_VERSION, // the answer is not SOCKS version 5
    SOCKS5_ERR_METHOD, // the proxy chose a method that was not offered
    SOCKS5_ERR_NO_CREDENTIALS, // the proxy wants a user name and password and none is set
    SOCKS5_ERR_AUTH_REFUSED, // the proxy refused the user name and password
    SOCKS5_ERR_REFUSED, // the proxy refused the request (see socks5_reply_code)
    SOCKS5_ERR_ADDRESS_TYPE, // the reply names an unknown address type
    SOCKS5_ERR_UNEXPECTED, // the proxy sent bytes where no answer was due
    SOCKS5_ERR_SEND, // a request could not be sent
} socks5_error;

// kind: a stream (CONNECT) or datagram (UDP ASSOCIATE) exchange.
enum { SOCKS5_KIND_STREAM = 1, SOCKS5_KIND_DATAGRAM = 2 };

enum {
    // The UDP request header in front of an IPv4 / IPv6 datagram.
    SOCKS5_UDP_HEADER_IPV4 = 10,
    SOCKS5_UDP_HEADER_IPV6 = 22,
    // The longest reply a proxy may give (a domain name of 255 bytes).
    SOCKS5_MAX_REPLY = 4 + 1 + 255 + 2,
};

// Negotiation done (ok: method agreed and, where asked, authenticated).
typedef void (*socks5_negotiated_cb)(socks5_context *context, pj_bool_t ok, void *user_data);
// Request answered: bound is the address the proxy relays or connects from (for a
// reply naming 0.0.0.0, ::, or a domain name: the proxy's own address with the
// reply's port); null when ok is false.
typedef void (*socks5_request_cb)(socks5_context *context, const pj_sockaddr *bound, pj_bool_t ok, void *user_data);
// The carrying transport's sender: PJ_SUCCESS or PJ_EPENDING when the bytes are on
// their way (they must be copied or kept until then: they live in the context).
typedef pj_status_t (*socks5_send_fn)(socks5_context *context, const void *data, pj_size_t length, void *sender);

// A context with its own control connection (a stream socket of the proxy's address
// family, registered on ioqueue). It keeps its own pool from factory and lives until
// socks5_close and the end of a callback still running then. owner (or null): the
// group lock of the callbacks' user data, held until then so that it outlives them.
// 0 or a status.
pj_status_t socks5_create(pj_pool_factory *factory, pj_ioqueue_t *ioqueue, const pj_sockaddr *proxy, int kind,
    pj_grp_lock_t *owner, socks5_context **out);

// A context fed by a carrying transport, allocated in pool (released with it).
pj_status_t socks5_create_carried(
    pj_pool_t *pool, const pj_sockaddr *proxy, int kind, socks5_send_fn send, void *sender, socks5_context **out);

// Starts the exchange: the greeting offers user name / password only when user is
// non-empty. The strings are copied. Own connection: connects to the proxy first.
pj_status_t socks5_negotiate(socks5_context *context, const pj_str_t *user, const pj_str_t *password,
    socks5_negotiated_cb callback, void *user_data);

// The request, once negotiated: CONNECT to destination, or UDP ASSOCIATE for
// datagrams from client. PJ_EINVALIDOP before the negotiation has succeeded or after
// a request; PJ_EINVAL without callback.
pj_status_t socks5_connect(
    socks5_context *context, const pj_sockaddr *destination, socks5_request_cb callback, void *user_data);
pj_status_t socks5_udp_associate(
    socks5_context *context, const pj_sockaddr *client, socks5_request_cb callback, void *user_data);

// A carrying transport hands over received bytes, or says its connection ended.
void socks5_feed(socks5_context *context, const void *data, pj_size_t length);
void socks5_feed_closed(socks5_context *context);

// Bytes that came after the request's reply (a carried CONNECT: the start of the
// peer's stream). Copies up to size bytes into buffer and drops them; the count.
pj_size_t socks5_take_remaining(socks5_context *context, void *buffer, pj_size_t size);

// Ready: negotiated and no request sent yet.
pj_bool_t socks5_is_ready(const socks5_context *context);
socks5_error socks5_last_error(const socks5_context *context);
// The REP field of a refused request (0 when none).
int socks5_reply_code(const socks5_context *context);
const char *socks5_error_text(socks5_error error);

// Ends the exchange: closes the own control connection (the proxy then ends a UDP
// association tied to it) and frees the context's buffers. An own-connection context
// is freed; a carried one goes with its pool. Null is ignored.
void socks5_close(socks5_context *context);

// Puts the UDP request header for destination in front of the payload_length bytes
// at buffer (moving them); the new length, or 0 when capacity is too small or the
// destination is not IPv4 or IPv6.
pj_size_t socks5_udp_wrap(void *buffer, pj_size_t payload_length, pj_size_t capacity, const pj_sockaddr *destination);

// Strips the header of a relayed datagram in place (the payload moves to the front)
// and sets source to the address it names; the payload length, or 0 for a datagram
// that is shorter than its header, a fragment, or names no IP address.
pj_size_t socks5_udp_unwrap(void *buffer, pj_size_t length, pj_sockaddr *source);

#ifdef __cplusplus
}
#endif
