// SOCKS5 client exchange (RFC 1928 / RFC 1929), see socks5.h.

#include "socks5.h"

#include <cstdlib>
#include <cstring>

namespace {

const char *kSender = "socks5.c";

constexpr pj_uint8_t kVersion = 5;
constexpr pj_uint8_t kMethodNone = 0x00;
constexpr pj_uint8_t kMethodPassword = 0x02;
constexpr pj_uint8_t kCommandConnect = 0x01;
constexpr pj_uint8_t kCommandUdpAssociate = 0x03;
constexpr pj_uint8_t kAddressIpv4 = 0x01;
constexpr pj_uint8_t kAddressDomain = 0x03;
constexpr pj_uint8_t kAddressIpv6 = 0x04;
constexpr pj_size_t kReadSize = 512;
constexpr pj_size_t kMaxCredential = 255;

enum State {
    kStateFailed = -2,
    kStateStart = -1,
    kStateGreetingSent = 1,
    kStateReady = 1000,
    kStateRequestSent = 2000,
    kStateDone = 3000
};
enum Awaiting { kAwaitNothing, kAwaitMethod, kAwaitAuth, kAwaitReply };

} // namespace

struct socks5_context
{
    pj_pool_t *pool;
    bool ownConnection;
    int state;
    Awaiting awaiting;
    int kind;
    socks5_negotiated_cb negotiated;
    socks5_request_cb requested;
    void *userData;
    pj_sockaddr proxy;

    // Own connection.
    pj_ioqueue_t *ioqueue;
    pj_activesock_t *socket;
    pj_grp_lock_t *lock;
    pj_grp_lock_t *owner;
    bool closed;
    pj_ioqueue_op_key_t sendKey;

    // Carried.
    socks5_send_fn send;
    void *sender;

    pj_str_t user;
    pj_str_t password;
    bool offeredPassword;

    // The message being sent: the longest is the RFC 1929 request.
    pj_uint8_t out[3 + 2 * kMaxCredential];
    // Received bytes not taken yet (malloc'd; a reply, then what followed it).
    pj_uint8_t *in;
    pj_size_t inLength;
    pj_size_t inCapacity;

    socks5_error error;
    int replyCode;
};

namespace {

bool append(socks5_context *c, const void *data, pj_size_t length)
{
    if (c->inLength + length > c->inCapacity) {
        pj_size_t capacity = c->inCapacity ? c->inCapacity : kReadSize;
        while (capacity < c->inLength + length)
            capacity *= 2;
        auto *grown = static_cast<pj_uint8_t *>(std::realloc(c->in, capacity));
        if (!grown)
            return false;
        c->in = grown;
        c->inCapacity = capacity;
    }
    std::memcpy(c->in + c->inLength, data, length);
    c->inLength += length;
    return true;
}

void consume(socks5_context *c, pj_size_t length)
{
    std::memmove(c->in, c->in + length, c->inLength - length);
    c->inLength -= length;
}

void fail(socks5_context *c, socks5_error error)
{
    if (c->state == kStateFailed || c->state == kStateDone)
        return;
    const bool negotiating = c->state < kStateReady;
    c->state = kStateFailed;
    c->awaiting = kAwaitNothing;
    c->error = error;
    PJ_LOG(4, (kSender, "SOCKS5 exchange with the proxy failed: %s", socks5_error_text(error)));
    if (negotiating) {
        if (c->negotiated)
            c->negotiated(c, PJ_FALSE, c->userData);
    } else if (c->requested) {
        c->requested(c, nullptr, PJ_FALSE, c->userData);
    }
}

bool sendBytes(socks5_context *c, pj_size_t length)
{
    pj_status_t status;
    if (c->ownConnection) {
        // socks5_close may take the socket on another thread meanwhile.
        pj_ssize_t size = static_cast<pj_ssize_t>(length);
        pj_grp_lock_acquire(c->lock);
        status = c->socket ? pj_activesock_send(c->socket, &c->sendKey, c->out, &size, 0) : PJ_EINVALIDOP;
        pj_grp_lock_release(c->lock);
        if (status == PJ_SUCCESS && size != static_cast<pj_ssize_t>(length))
            status = PJ_ETOOSMALL;
    } else {
        status = c->send(c, c->out, length, c->sender);
    }
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        fail(c, SOCKS5_ERR_SEND);
        return false;
    }
    return true;
}

void sendGreeting(socks5_context *c)
{
    c->offeredPassword = c->user.slen > 0;
    c->out[0] = kVersion;
    pj_size_t length;
    if (c->offeredPassword) {
        c->out[1] = 2;
        c->out[2] = kMethodNone;
        c->out[3] = kMethodPassword;
        length = 4;
    } else {
        c->out[1] = 1;
        c->out[2] = kMethodNone;
        length = 3;
    }
    c->state = kStateGreetingSent;
    c->awaiting = kAwaitMethod;
    sendBytes(c, length);
}

void becomeReady(socks5_context *c)
{
    // Nothing may follow the method or authentication reply before our request.
    if (c->inLength > 0) {
        fail(c, SOCKS5_ERR_UNEXPECTED);
        return;
    }
    c->state = kStateReady;
    c->awaiting = kAwaitNothing;
    if (c->negotiated)
        c->negotiated(c, PJ_TRUE, c->userData);
}

void sendCredentials(socks5_context *c)
{
    pj_size_t userLength = PJ_MIN(static_cast<pj_size_t>(c->user.slen), kMaxCredential);
    pj_size_t passwordLength = PJ_MIN(static_cast<pj_size_t>(c->password.slen), kMaxCredential);
    pj_uint8_t *p = c->out;
    *p++ = 1;
    *p++ = static_cast<pj_uint8_t>(userLength);
    std::memcpy(p, c->user.ptr, userLength);
    p += userLength;
    *p++ = static_cast<pj_uint8_t>(passwordLength);
    std::memcpy(p, c->password.ptr, passwordLength);
    p += passwordLength;
    c->awaiting = kAwaitAuth;
    sendBytes(c, static_cast<pj_size_t>(p - c->out));
}

// Length of the address field of a reply or UDP header starting at its ATYP byte;
// 0 while unknown (domain length not there yet), -1 for an unknown type.
int addressFieldLength(const pj_uint8_t *atyp, pj_size_t available)
{
    switch (atyp[0]) {
    case kAddressIpv4:
        return 1 + 4 + 2;
    case kAddressIpv6:
        return 1 + 16 + 2;
    case kAddressDomain:
        return available < 2 ? 0 : 1 + 1 + atyp[1] + 2;
    default:
        return -1;
    }
}

// The address named at atyp (complete): IPv4 / IPv6 as given, a domain name or an
// unspecified address as the proxy's own host with the given port.
void readAddress(const socks5_context *c, const pj_uint8_t *atyp, pj_sockaddr *address)
{
    const int length = addressFieldLength(atyp, SOCKS5_MAX_REPLY);
    const pj_uint8_t *portBytes = atyp + length - 2;
    const pj_uint16_t port = static_cast<pj_uint16_t>((portBytes[0] << 8) | portBytes[1]);
    bool useProxy = atyp[0] == kAddressDomain;
    if (!useProxy) {
        const int family = atyp[0] == kAddressIpv4 ? pj_AF_INET() : pj_AF_INET6();
        pj_sockaddr_init(family, address, nullptr, 0);
        std::memcpy(pj_sockaddr_get_addr(address), atyp + 1, length - 3);
        useProxy = !pj_sockaddr_has_addr(address);
    }
    if (useProxy)
        pj_sockaddr_cp(address, &c->proxy);
    pj_sockaddr_set_port(address, port);
}

void parseReply(socks5_context *c)
{
    if (c->inLength >= 1 && c->in[0] != kVersion) {
        fail(c, SOCKS5_ERR_VERSION);
        return;
    }
    if (c->inLength >= 2 && c->in[1] != 0) {
        c->replyCode = c->in[1];
        fail(c, SOCKS5_ERR_REFUSED);
        return;
    }
    if (c->inLength < 4)
        return;
    const int fieldLength = addressFieldLength(c->in + 3, c->inLength - 3);
    if (fieldLength < 0) {
        fail(c, SOCKS5_ERR_ADDRESS_TYPE);
        return;
    }
    const pj_size_t replyLength = 3 + static_cast<pj_size_t>(fieldLength);
    if (fieldLength == 0 || c->inLength < replyLength)
        return;
    pj_sockaddr bound;
    readAddress(c, c->in + 3, &bound);
    consume(c, replyLength); // what follows belongs to the peer's stream
    c->state = kStateDone;
    c->awaiting = kAwaitNothing;
    char text[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(4, (kSender, "SOCKS5 request granted, bound address %s", pj_sockaddr_print(&bound, text, sizeof text, 3)));
    if (c->requested)
        c->requested(c, &bound, PJ_TRUE, c->userData);
}

void process(socks5_context *c)
{
    switch (c->awaiting) {
    case kAwaitMethod: {
        if (c->inLength < 2)
            return;
        const pj_uint8_t version = c->in[0];
        const pj_uint8_t method = c->in[1];
        consume(c, 2);
        if (version != kVersion) {
            fail(c, SOCKS5_ERR_VERSION);
        } else if (method == kMethodNone) {
            PJ_LOG(3, (kSender, "Connection with no authentication"));
            becomeReady(c);
        } else if (method == kMethodPassword && c->offeredPassword) {
            PJ_LOG(3, (kSender, "Connection with username/password"));
            if (c->inLength > 0)
                fail(c, SOCKS5_ERR_UNEXPECTED);
            else
                sendCredentials(c);
        } else if (method == kMethodPassword) {
            PJ_LOG(1, (kSender, "Username/Password not provided!"));
            fail(c, SOCKS5_ERR_NO_CREDENTIALS);
        } else {
            PJ_LOG(1, (kSender, "Authentication method [%x] not supported !", method));
            fail(c, SOCKS5_ERR_METHOD);
        }
        return;
    }
    case kAwaitAuth: {
        if (c->inLength < 2)
            return;
        const pj_uint8_t version = c->in[0];
        const pj_uint8_t status = c->in[1];
        consume(c, 2);
        if (version != 1)
            fail(c, SOCKS5_ERR_VERSION);
        else if (status != 0)
            fail(c, SOCKS5_ERR_AUTH_REFUSED);
        else
            becomeReady(c);
        return;
    }
    case kAwaitReply:
        parseReply(c);
        return;
    case kAwaitNothing:
        // Bytes while ready (before our request) are a broken proxy; after the reply
        // they are the peer's (kept for socks5_take_remaining).
        if (c->state == kStateReady && c->inLength > 0)
            fail(c, SOCKS5_ERR_UNEXPECTED);
        return;
    }
}

void received(socks5_context *c, const void *data, pj_size_t length)
{
    if (length == 0 || c->state == kStateFailed)
        return;
    if (c->state == kStateDone && c->ownConnection)
        return; // a control connection carries nothing after the reply
    if (!append(c, data, length)) {
        fail(c, SOCKS5_ERR_CLOSED);
        return;
    }
    process(c);
}

void connectionEnded(socks5_context *c)
{
    if (c->state == kStateDone) {
        PJ_LOG(3, (kSender, "socks control connection closed by the proxy"));
        return;
    }
    fail(c, SOCKS5_ERR_CLOSED);
}

// Own connection: whether the context may go on (not closed meanwhile).
bool usable(socks5_context *c)
{
    pj_grp_lock_acquire(c->lock);
    const bool open = !c->closed;
    pj_grp_lock_release(c->lock);
    return open;
}

// Own connection: the one read, unless socks5_close took the socket meanwhile.
pj_status_t startReading(socks5_context *c)
{
    pj_grp_lock_acquire(c->lock);
    const pj_status_t status = c->socket ? pj_activesock_start_read(c->socket, c->pool, kReadSize, 0) : PJ_EINVALIDOP;
    pj_grp_lock_release(c->lock);
    return status;
}

pj_bool_t onConnectComplete(pj_activesock_t *socket, pj_status_t status)
{
    auto *c = static_cast<socks5_context *>(pj_activesock_get_user_data(socket));
    if (!usable(c))
        return PJ_FALSE;
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kSender, "socks connection failed!"));
        fail(c, SOCKS5_ERR_CONNECT);
        return usable(c) ? PJ_TRUE : PJ_FALSE;
    }
    PJ_LOG(3, (kSender, "socks connection success!"));
    c->state = kStateStart;
    // The greeting first: no answer can be read, nor a callback run, before it is sent.
    sendGreeting(c);
    if (c->state != kStateFailed && startReading(c) != PJ_SUCCESS)
        fail(c, SOCKS5_ERR_CONNECT);
    return usable(c) ? PJ_TRUE : PJ_FALSE;
}

pj_bool_t onDataRead(pj_activesock_t *socket, void *data, pj_size_t size, pj_status_t status, pj_size_t *remainder)
{
    auto *c = static_cast<socks5_context *>(pj_activesock_get_user_data(socket));
    *remainder = 0;
    if (!usable(c))
        return PJ_FALSE;
    if (size > 0)
        received(c, data, size);
    if (status != PJ_SUCCESS && status != PJ_EPENDING) {
        // End of stream or a read error: no further read (it would only fail again).
        if (usable(c))
            connectionEnded(c);
        return PJ_FALSE;
    }
    return usable(c) ? PJ_TRUE : PJ_FALSE;
}

void destroyContext(void *member)
{
    auto *c = static_cast<socks5_context *>(member);
    std::free(c->in);
    pj_grp_lock_t *owner = c->owner;
    pj_pool_release(c->pool);
    if (owner)
        pj_grp_lock_dec_ref(owner);
}

void copyCredential(pj_pool_t *pool, pj_str_t *target, const pj_str_t *source)
{
    if (source && source->slen > 0)
        pj_strdup(pool, target, source);
    else
        target->slen = 0;
}

} // namespace

pj_status_t socks5_create(pj_pool_factory *factory, pj_ioqueue_t *ioqueue, const pj_sockaddr *proxy, int kind,
    pj_grp_lock_t *owner, socks5_context **out)
{
    PJ_ASSERT_RETURN(factory && ioqueue && proxy && out, PJ_EINVAL);
    *out = nullptr;
    pj_pool_t *pool = pj_pool_create(factory, "socks5%p", 1024, 512, nullptr);
    if (!pool)
        return PJ_ENOMEM;
    auto *c = PJ_POOL_ZALLOC_T(pool, socks5_context);
    c->pool = pool;
    c->ownConnection = true;
    c->state = kStateStart;
    c->kind = kind;
    c->ioqueue = ioqueue;
    pj_sockaddr_cp(&c->proxy, proxy);
    pj_ioqueue_op_key_init(&c->sendKey, sizeof c->sendKey);

    pj_status_t status = pj_grp_lock_create_w_handler(pool, nullptr, c, &destroyContext, &c->lock);
    if (status != PJ_SUCCESS) {
        pj_pool_release(pool);
        return status;
    }
    pj_grp_lock_add_ref(c->lock);
    c->owner = owner;
    if (owner)
        pj_grp_lock_add_ref(owner);

    pj_sock_t sock = PJ_INVALID_SOCKET;
    status = pj_sock_socket(proxy->addr.sa_family, pj_SOCK_STREAM(), 0, &sock);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(1, (kSender, status, "...error creating socket"));
        pj_grp_lock_dec_ref(c->lock);
        return status;
    }
    pj_activesock_cfg config;
    pj_activesock_cfg_default(&config);
    config.grp_lock = c->lock;
    // The outcome reaches its callback holding no lock of ours: a callback that waits
    // for its owner must not hold up socks5_close. One read at a time keeps the
    // callbacks apart. Whole-data sends would force the lock back on; the messages
    // are a few hundred bytes, and one the socket takes only in part fails.
    config.whole_data = PJ_FALSE;
    config.concurrency = 1;
    pj_activesock_cb callbacks;
    pj_bzero(&callbacks, sizeof callbacks);
    callbacks.on_connect_complete = &onConnectComplete;
    callbacks.on_data_read = &onDataRead;
    status = pj_activesock_create(pool, sock, pj_SOCK_STREAM(), &config, ioqueue, &callbacks, c, &c->socket);
    if (status != PJ_SUCCESS) {
        pj_sock_close(sock);
        pj_grp_lock_dec_ref(c->lock);
        return status;
    }
    *out = c;
    return PJ_SUCCESS;
}

pj_status_t socks5_create_carried(
    pj_pool_t *pool, const pj_sockaddr *proxy, int kind, socks5_send_fn send, void *sender, socks5_context **out)
{
    PJ_ASSERT_RETURN(pool && proxy && send && out, PJ_EINVAL);
    auto *c = PJ_POOL_ZALLOC_T(pool, socks5_context);
    c->pool = pool;
    c->state = kStateStart;
    c->kind = kind;
    pj_sockaddr_cp(&c->proxy, proxy);
    c->send = send;
    c->sender = sender;
    *out = c;
    return PJ_SUCCESS;
}

pj_status_t socks5_negotiate(
    socks5_context *c, const pj_str_t *user, const pj_str_t *password, socks5_negotiated_cb callback, void *userData)
{
    PJ_ASSERT_RETURN(c, PJ_EINVAL);
    if (c->state != kStateStart || (c->ownConnection && c->closed))
        return PJ_EINVALIDOP;
    c->negotiated = callback;
    c->userData = userData;
    copyCredential(c->pool, &c->user, user);
    copyCredential(c->pool, &c->password, password);
    if (!c->ownConnection) {
        sendGreeting(c);
        return PJ_SUCCESS;
    }
    pj_status_t status = pj_activesock_start_connect(c->socket, c->pool, &c->proxy, pj_sockaddr_get_len(&c->proxy));
    if (status == PJ_SUCCESS) {
        PJ_LOG(3, (kSender, "socks connection success!"));
        sendGreeting(c);
        return c->state == kStateFailed ? PJ_SUCCESS : startReading(c);
    }
    return status == PJ_EPENDING ? PJ_SUCCESS : status;
}

namespace {

pj_status_t sendRequest(
    socks5_context *c, pj_uint8_t command, const pj_sockaddr *address, socks5_request_cb callback, void *userData)
{
    PJ_ASSERT_RETURN(c && address && callback, PJ_EINVAL);
    const int family = address->addr.sa_family;
    if (family != pj_AF_INET() && family != pj_AF_INET6())
        return PJ_EAFNOTSUP;
    if (c->state != kStateReady)
        return PJ_EINVALIDOP;
    c->requested = callback;
    c->userData = userData;
    c->state = kStateRequestSent;
    c->awaiting = kAwaitReply;
    pj_uint8_t *p = c->out;
    *p++ = kVersion;
    *p++ = command;
    *p++ = 0;
    *p++ = family == pj_AF_INET() ? kAddressIpv4 : kAddressIpv6;
    const unsigned addressLength = pj_sockaddr_get_addr_len(address);
    std::memcpy(p, pj_sockaddr_get_addr(address), addressLength);
    p += addressLength;
    const pj_uint16_t port = pj_sockaddr_get_port(address);
    *p++ = static_cast<pj_uint8_t>(port >> 8);
    *p++ = static_cast<pj_uint8_t>(port & 0xff);
    sendBytes(c, static_cast<pj_size_t>(p - c->out));
    return PJ_SUCCESS;
}

} // namespace

pj_status_t socks5_connect(
    socks5_context *c, const pj_sockaddr *destination, socks5_request_cb callback, void *userData)
{
    if (c)
        c->kind = SOCKS5_KIND_STREAM;
    return sendRequest(c, kCommandConnect, destination, callback, userData);
}

pj_status_t socks5_udp_associate(
    socks5_context *c, const pj_sockaddr *client, socks5_request_cb callback, void *userData)
{
    return sendRequest(c, kCommandUdpAssociate, client, callback, userData);
}

void socks5_feed(socks5_context *c, const void *data, pj_size_t length)
{
    if (c)
        received(c, data, length);
}

void socks5_feed_closed(socks5_context *c)
{
    if (c)
        connectionEnded(c);
}

pj_size_t socks5_take_remaining(socks5_context *c, void *buffer, pj_size_t size)
{
    if (!c || c->state != kStateDone)
        return 0;
    const pj_size_t taken = PJ_MIN(size, c->inLength);
    std::memcpy(buffer, c->in, taken);
    consume(c, taken);
    return taken;
}

pj_bool_t socks5_is_ready(const socks5_context *c)
{
    return c && c->state == kStateReady;
}

socks5_error socks5_last_error(const socks5_context *c)
{
    return c ? c->error : SOCKS5_OK;
}

int socks5_reply_code(const socks5_context *c)
{
    return c ? c->replyCode : 0;
}

const char *socks5_error_text(socks5_error error)
{
    switch (error) {
    case SOCKS5_OK:
        return "no error";
    case SOCKS5_ERR_CONNECT:
        return "the SOCKS proxy cannot be reached";
    case SOCKS5_ERR_CLOSED:
        return "the SOCKS proxy ended the connection before its whole answer";
    case SOCKS5_ERR_VERSION:
        return "the SOCKS proxy does not answer in SOCKS version 5";
    case SOCKS5_ERR_METHOD:
        return "the SOCKS proxy asks for an authentication method that was not offered";
    case SOCKS5_ERR_NO_CREDENTIALS:
        return "the SOCKS proxy asks for a user name and password and none is set";
    case SOCKS5_ERR_AUTH_REFUSED:
        return "the SOCKS proxy refused the user name and password";
    case SOCKS5_ERR_REFUSED:
        return "the SOCKS proxy refused the request";
    case SOCKS5_ERR_ADDRESS_TYPE:
        return "the SOCKS proxy's reply names an unknown address type";
    case SOCKS5_ERR_UNEXPECTED:
        return "the SOCKS proxy sent bytes where no answer was due";
    case SOCKS5_ERR_SEND:
        return "the request to the SOCKS proxy cannot be sent";
    }
    return "unknown SOCKS error";
}

void socks5_close(socks5_context *c)
{
    if (!c)
        return;
    if (!c->ownConnection) {
        std::free(c->in);
        c->in = nullptr;
        c->inLength = c->inCapacity = 0;
        c->state = kStateFailed;
        return;
    }
    pj_grp_lock_acquire(c->lock);
    if (c->closed) {
        pj_grp_lock_release(c->lock);
        return;
    }
    c->closed = true; // a callback running meanwhile returns at once
    pj_activesock_t *socket = c->socket;
    c->socket = nullptr;
    pj_grp_lock_release(c->lock);
    if (socket)
        pj_activesock_close(socket);
    pj_grp_lock_dec_ref(c->lock);
}

pj_size_t socks5_udp_wrap(void *buffer, pj_size_t payloadLength, pj_size_t capacity, const pj_sockaddr *destination)
{
    if (!buffer || !destination)
        return 0;
    const int family = destination->addr.sa_family;
    if (family != pj_AF_INET() && family != pj_AF_INET6())
        return 0;
    const pj_size_t header = family == pj_AF_INET() ? SOCKS5_UDP_HEADER_IPV4 : SOCKS5_UDP_HEADER_IPV6;
    if (capacity < payloadLength || capacity - payloadLength < header)
        return 0;
    auto *bytes = static_cast<pj_uint8_t *>(buffer);
    std::memmove(bytes + header, bytes, payloadLength);
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0; // not a fragment
    bytes[3] = family == pj_AF_INET() ? kAddressIpv4 : kAddressIpv6;
    const unsigned addressLength = pj_sockaddr_get_addr_len(destination);
    std::memcpy(bytes + 4, pj_sockaddr_get_addr(destination), addressLength);
    const pj_uint16_t port = pj_sockaddr_get_port(destination);
    bytes[4 + addressLength] = static_cast<pj_uint8_t>(port >> 8);
    bytes[5 + addressLength] = static_cast<pj_uint8_t>(port & 0xff);
    return payloadLength + header;
}

pj_size_t socks5_udp_unwrap(void *buffer, pj_size_t length, pj_sockaddr *source)
{
    auto *bytes = static_cast<pj_uint8_t *>(buffer);
    if (!bytes || !source || length < 4)
        return 0;
    // This client never fragments; a fragment alone is not a whole message.
    if (bytes[2] != 0)
        return 0;
    if (bytes[3] != kAddressIpv4 && bytes[3] != kAddressIpv6)
        return 0;
    const int fieldLength = addressFieldLength(bytes + 3, length - 3);
    const pj_size_t header = 3 + static_cast<pj_size_t>(fieldLength);
    if (length < header)
        return 0;
    const int family = bytes[3] == kAddressIpv4 ? pj_AF_INET() : pj_AF_INET6();
    pj_sockaddr_init(family, source, nullptr, 0);
    std::memcpy(pj_sockaddr_get_addr(source), bytes + 4, fieldLength - 3);
    pj_sockaddr_set_port(source, static_cast<pj_uint16_t>((bytes[header - 2] << 8) | bytes[header - 1]));
    std::memmove(bytes, bytes + header, length - header);
    return length - header;
}
