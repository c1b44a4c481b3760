// SIP over TCP and TLS through a SOCKS5 CONNECT, see socks.h.

#include "socks.h"

#include "socks5.h"
#include "transport_tls_ossl_socks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Wraps an existing TCP or TLS factory so that, while SOCKS is on, new outgoing SIP connections go
// through a proxy. A connection moves from createConnection to onConnected, onNegotiated and
// onConnectReply, with a TLS handshake in deliver if needed, and ends that phase in complete,
// which releases the messages sendMessage queued meanwhile. From then on, incoming bytes go
// through onData, deliver and parse, and outgoing ones through writeSip and sendRaw. The group
// lock guards the phase, the queue and the TLS session, and its last reference runs onDestroy,
// which also gives back the connection's hold on the wrapper.
const char *kSender = "socks.c";
constexpr pj_size_t kReadSize = 4000;
// A double CRLF, the keep-alive SIP uses on stream connections. It is sent with sizeof minus one,
// so 4 bytes go out and the terminating zero stays behind.
const char kKeepAlive[] = "\r\n\r\n";

// Lives inside its own pool, so it is built with placement new and must end through
// releaseWrapper. The proxy settings can change while connections are being created, hence the
// mutex; the TLS and QoS members are filled before the factory is registered and only read
// afterwards.
struct Wrapper
{
    pjsip_tpfactory base; // first: the stack sees a pjsip_tpfactory
    pjsip_endpoint *endpoint = nullptr;
    // Becomes null once wrapperDestroy has taken it; wrapperCreate2 then has nothing to pass a
    // direct connection to.
    pjsip_tpfactory *wrapped = nullptr;
    // The wrapper and each of its connections.
    std::atomic<int> refs {1};
    std::mutex lock;
    bool enabled = false; // lock
    // Set with the first enabling and not cleared by turning SOCKS off. It separates a line that
    // never used the proxy, which may connect directly, from one that did, which may not.
    bool wasEnabled = false; // lock
    pj_sockaddr proxy; // lock
    std::string user; // lock
    std::string password; // lock
    bool tls = false;
    std::string caFile;
    std::string caPath;
    // Zero in both fields means that no handshake timer is armed.
    pj_time_val handshakeTimeout {0, 0};
    bool haveQos = false;
    pj_qos_params qos;
};

// Drops one reference and frees the wrapper with the last. With two live connections the count is
// 3: wrapperDestroy brings it to 2, and the memory goes when the second connection reaches
// onDestroy.
void releaseWrapper(Wrapper *w)
{
    if (--w->refs > 0)
        return;
    // The pool pointer is read first because the object holding it sits in that pool. The
    // destructor is called by hand since releasing a pool runs no C++ destructors and the strings
    // would leak.
    pj_pool_t *pool = w->base.pool;
    w->~Wrapper();
    pj_pool_release(pool);
}

// One send in flight: its own copy of the bytes, listed with its connection until its
// completion (a socket closed meanwhile never completes it).
struct Chunk
{
    pj_ioqueue_op_key_t key; // first: the completion hands it back
    // Linked both ways so that a completion can unlink its chunk without searching the list.
    Chunk *previous;
    Chunk *next;
    pj_size_t size;
    // The payload runs on past this array: sendRaw allocates the struct plus the size of the data.
    char data[1];
};

// Connecting covers the TCP connect, the SOCKS exchange and the TLS handshake. complete moves it
// to Up or Failed, and destroyConnection sets Failed from whatever phase it finds; nothing leads
// out of Failed.
enum class Phase { Connecting, Up, Failed };

// Built in the transport's pool and destroyed by onDestroy. Callbacks on several threads reach it,
// so a member is either atomic, guarded by the lock named beside it, or used at one stage of the
// connection's life.
struct Connection
{
    pjsip_transport base; // first: the stack sees a pjsip_transport
    Wrapper *wrapper = nullptr;
    pj_grp_lock_t *groupLock = nullptr;
    pj_activesock_t *socket = nullptr;
    pj_sock_t sock = PJ_INVALID_SOCKET; // the active socket's
    bool registered = false;
    // Set by destroyConnection when teardown really starts. The callbacks test it and leave
    // quietly, and sendMessage refuses new messages.
    std::atomic<bool> closing {false};
    // Makes the first outcome of the connection phase the final one; see complete.
    std::atomic<bool> completed {false};
    // The first failure recorded stays; later ones do not replace it, so the log and the state
    // callback name the original cause.
    pj_status_t closeReason = PJ_SUCCESS;

    // groupLock: the phase, the messages waiting for it, and the TLS session (writes
    // and reads of one session never overlap).
    Phase phase = Phase::Connecting;
    // Points at the op_key inside each waiting message. A non-null tdata in that key marks the
    // message as waiting, and the order here is the order of sending.
    std::vector<pjsip_tx_data_op_key *> delayed;
    tls_ossl_socks_session *tls = nullptr;

    // The SOCKS phase, on the read callbacks only.
    socks5_context *socks = nullptr;
    // Means that the SOCKS exchange is over, whether it succeeded or failed. onData stops feeding
    // the SOCKS context once it is set, so the failure paths set it too.
    bool established = false;
    pj_sockaddr proxy;
    pj_str_t user {nullptr, 0};
    pj_str_t password {nullptr, 0};

    pjsip_rx_data rdata;
    // An incomplete message stays at the front of the packet buffer between reads, and the next
    // bytes are appended at this offset.
    pj_size_t received = 0; // bytes waiting in rdata's packet buffer
    pj_timer_entry keepAliveTimer;
    pj_timer_entry handshakeTimer;
    pj_timer_entry failTimer; // fails messages handed over after the connection failed
    pj_status_t failure = PJ_SUCCESS; // groupLock: why the SOCKS phase failed
    std::atomic<long> lastActivity {0}; // seconds
    std::mutex chunkLock;
    Chunk *chunks = nullptr; // chunkLock
    char remoteText[PJ_INET6_ADDRSTRLEN];
};

Connection *fromBase(pjsip_transport *transport)
{
    return reinterpret_cast<Connection *>(transport);
}

long nowSeconds()
{
    pj_time_val now;
    pj_gettimeofday(&now);
    return now.sec;
}

void logError(const Connection *c, const char *title, pj_status_t status)
{
    char text[PJ_ERR_MSG_SIZE];
    pj_strerror(status, text, sizeof text);
    PJ_LOG(1, (c->base.obj_name, "%s: %s [code=%d]", title, text, status));
}

// The socket's own address now, for the log (the transport's names are set once:
// the stack reads them from other threads).
std::string socketAddress(const Connection *c)
{
    pj_sockaddr local;
    int length = sizeof local;
    // Ten bytes beyond the address text leave room for the brackets of an IPv6 address, the colon,
    // a port of up to five digits and the terminator. The question mark remains when the socket
    // has no address to give.
    char text[PJ_INET6_ADDRSTRLEN + 10] = "?";
    if (c->sock != PJ_INVALID_SOCKET && pj_sock_getsockname(c->sock, &local, &length) == PJ_SUCCESS)
        pj_sockaddr_print(&local, text, sizeof text, 3);
    return text;
}

// Unlinks under the chunk lock, then frees outside it. A chunk without a predecessor is the head,
// so the list itself must move on to the next one.
void releaseChunk(Connection *c, Chunk *chunk)
{
    {
        std::lock_guard<std::mutex> lock(c->chunkLock);
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            c->chunks = chunk->next;
        if (chunk->next)
            chunk->next->previous = chunk->previous;
    }
    std::free(chunk);
}

// Queues bytes on the socket (a copy: the caller's buffer may go at once).
pj_status_t sendRaw(Connection *c, const void *data, pj_size_t size)
{
    // The TLS steps may produce no output, and their empty buffer is passed here without a check,
    // so nothing to send counts as success.
    if (size == 0)
        return PJ_SUCCESS;
    if (c->closing || !c->socket)
        return PJSIP_ETPNOTAVAIL;
    auto *chunk = static_cast<Chunk *>(std::malloc(sizeof(Chunk) + size));
    if (!chunk)
        return PJ_ENOMEM;
    pj_ioqueue_op_key_init(&chunk->key, sizeof chunk->key);
    chunk->size = size;
    pj_memcpy(chunk->data, data, size);
    {
        // The chunk is listed before the send starts: the completion can run on another thread
        // before pj_activesock_send returns, and releaseChunk must then find it linked.
        std::lock_guard<std::mutex> lock(c->chunkLock);
        chunk->previous = nullptr;
        chunk->next = c->chunks;
        if (c->chunks)
            c->chunks->previous = chunk;
        c->chunks = chunk;
    }
    pj_ssize_t length = static_cast<pj_ssize_t>(size);
    const pj_status_t status = pj_activesock_send(c->socket, &chunk->key, chunk->data, &length, 0);
    // Pending means that onSent will receive the key and release the chunk. Any other result,
    // success included, brings no completion, so the chunk is released right here.
    if (status == PJ_EPENDING)
        return PJ_SUCCESS;
    releaseChunk(c, chunk);
    return status;
}

// SIP bytes to the peer, encrypted for TLS. Under the group lock, so that writers
// keep their order on the socket.
pj_status_t writeSip(Connection *c, const void *data, pj_size_t size)
{
    if (!c->tls)
        return sendRaw(c, data, size);
    // The ciphertext is built in full before anything is queued, so a failed encryption puts no
    // partial record on the socket.
    std::string out;
    const pj_status_t status = tls_ossl_socks_write(c->tls, data, size, out);
    if (status != PJ_SUCCESS)
        return status;
    return sendRaw(c, out.data(), out.size());
}

// Notes the reason, reports the disconnection and asks the stack to shut the transport down.
// Calling it again is harmless to the listener: once the transport is marked as shut down or being
// destroyed, it returns before the callback. It calls into the application, so callers release the
// group lock first.
void initShutdown(Connection *c, pj_status_t status)
{
    if (c->closeReason == PJ_SUCCESS)
        c->closeReason = status;
    if (c->base.is_shutdown || c->base.is_destroying)
        return;
    // Keeps the transport alive through the callback, which may drop the application's own
    // reference.
    pjsip_transport_add_ref(&c->base);
    if (pjsip_tp_state_callback callback = pjsip_tpmgr_get_state_cb(c->base.tpmgr)) {
        pjsip_transport_state_info info;
        pj_bzero(&info, sizeof info);
        info.status = c->closeReason;
        callback(&c->base, PJSIP_TP_STATE_DISCONNECTED, &info);
    }
    // Tested again because the callback may have shut the transport down itself.
    if (!c->base.is_shutdown && !c->base.is_destroying)
        pjsip_transport_shutdown(&c->base);
    pjsip_transport_dec_ref(&c->base);
}

// Runs the callbacks of messages already taken off the queue. The second value is the number of
// bytes sent or a negated status. The callers have released the group lock, since a callback
// enters the stack, which may take its own locks or send again.
void finishDelayed(Connection *c, const std::vector<std::pair<pjsip_tx_data_op_key *, pj_ssize_t>> &done)
{
    for (const auto &entry : done) {
        pjsip_tx_data_op_key *op = entry.first;
        // Cleared before the callback, otherwise a callback that sends the same message again
        // would get PJSIP_EPENDINGTX from sendMessage.
        op->tdata = nullptr;
        if (op->callback)
            op->callback(&c->base, op->token, entry.second);
    }
}

// Messages handed over after the connection failed, failed with its reason.
void onFailDelayed(pj_timer_heap_t *, pj_timer_entry *entry)
{
    Connection *c = static_cast<Connection *>(entry->user_data);
    std::vector<std::pair<pjsip_tx_data_op_key *, pj_ssize_t>> done;
    pj_grp_lock_acquire(c->groupLock);
    // Resetting the id under the lock lets sendMessage arm the timer again. A message queued
    // before this point is taken by the loop below; one queued after the lock is released finds id
    // 0 and schedules a new run.
    entry->id = 0;
    // destroyConnection also sets the Failed phase but leaves this field alone, so there is a
    // fallback for a failure without a recorded status.
    const pj_status_t failure = c->failure != PJ_SUCCESS ? c->failure : PJSIP_ETPNOTAVAIL;
    for (pjsip_tx_data_op_key *op : c->delayed)
        done.emplace_back(op, -failure);
    c->delayed.clear();
    pj_grp_lock_release(c->groupLock);
    finishDelayed(c, done);
}

// An interval of zero or less turns keep-alives off. The pending timer holds a reference on the
// group lock, so the connection cannot be freed under it, and destroyConnection must cancel it to
// let that reference go.
void scheduleKeepAlive(Connection *c, long seconds)
{
    if (seconds <= 0 || c->closing)
        return;
    pj_time_val delay {seconds, 0};
    pjsip_endpt_schedule_timer_w_grp_lock(c->base.endpt, &c->keepAliveTimer, &delay, 1, c->groupLock);
}

long keepAliveInterval(const Connection *c)
{
    return c->wrapper->tls ? pjsip_cfg()->tls.keep_alive_interval : pjsip_cfg()->tcp.keep_alive_interval;
}

// The end of the SOCKS phase (and of the handshake for TLS): the waiting messages go
// out in order, or each of them fails with status. Once.
void complete(Connection *c, pj_status_t status)
{
    // A handshake may finish on a read just as its timer fires on another thread. The exchange
    // lets exactly one of them through, so the waiting messages are answered by a single outcome.
    if (c->completed.exchange(true))
        return;
    pjsip_endpt_cancel_timer(c->base.endpt, &c->handshakeTimer);
    char peer[PJ_INET6_ADDRSTRLEN + 10];
    pj_sockaddr_print(&c->base.key.rem_addr, peer, sizeof peer, 3);
    std::vector<std::pair<pjsip_tx_data_op_key *, pj_ssize_t>> done;
    if (status != PJ_SUCCESS) {
        logError(c, c->wrapper->tls ? "Error connecting through the SOCKS proxy (TLS)" : "TCP connect() error", status);
        // The phase changes and the queue empties under one hold of the lock. A message arriving
        // later sees Failed and goes through failTimer instead of being left in a queue nobody
        // reads.
        pj_grp_lock_acquire(c->groupLock);
        c->phase = Phase::Failed;
        c->failure = status;
        for (pjsip_tx_data_op_key *op : c->delayed)
            done.emplace_back(op, -status);
        c->delayed.clear();
        pj_grp_lock_release(c->groupLock);
        // The connection's end is reported (with its reason) before the messages
        // waiting for it fail; they hold the transport meanwhile.
        initShutdown(c, status);
        finishDelayed(c, done);
        return;
    }
    PJ_LOG(4,
        (c->base.obj_name, "%s transport %s is connected to %s through the SOCKS proxy", c->base.type_name,
            socketAddress(c).c_str(), peer));
    // The phase is still Connecting here, so a message sent from inside this callback joins the
    // end of the queue rather than overtaking the earlier ones.
    if (pjsip_tp_state_callback callback = pjsip_tpmgr_get_state_cb(c->base.tpmgr)) {
        pjsip_transport_state_info info;
        pj_bzero(&info, sizeof info);
        callback(&c->base, PJSIP_TP_STATE_CONNECTED, &info);
    }
    pj_status_t failure = PJ_SUCCESS;
    pj_grp_lock_acquire(c->groupLock);
    // The callback above may have destroyed the connection, which leaves the phase at Failed and
    // the queue empty; this must not bring it back to Up.
    if (c->phase == Phase::Connecting)
        c->phase = Phase::Up;
    // The queue is written out under the same hold that sets Up, so a direct send on another
    // thread waits until the older messages are on the socket.
    for (pjsip_tx_data_op_key *op : c->delayed) {
        pjsip_tx_data *tdata = op->tdata;
        const pj_size_t size = static_cast<pj_size_t>(tdata->buf.cur - tdata->buf.start);
        // After one failed write the rest are not tried and get the same status. With messages of
        // 400, 500 and 300 bytes where the second fails, the results are 400, -status and -status.
        const pj_status_t sent = failure == PJ_SUCCESS ? writeSip(c, tdata->buf.start, size) : failure;
        if (sent != PJ_SUCCESS)
            failure = sent;
        done.emplace_back(op, sent == PJ_SUCCESS ? static_cast<pj_ssize_t>(size) : -sent);
    }
    c->delayed.clear();
    pj_grp_lock_release(c->groupLock);
    finishDelayed(c, done);
    // Shutdown comes after the callbacks, outside the lock, and skips the keep-alive timer.
    if (failure != PJ_SUCCESS) {
        initShutdown(c, failure);
        return;
    }
    c->lastActivity = nowSeconds();
    scheduleKeepAlive(c, keepAliveInterval(c));
}

// SIP bytes from the peer (after decryption) to the stack's parser.
void parse(Connection *c, const char *data, pj_size_t size)
{
    pjsip_rx_data &rdata = c->rdata;
    // The last byte of the packet buffer is kept out of use.
    const pj_size_t capacity = sizeof rdata.pkt_info.packet - 1;
    // Each round appends what fits, offers the whole buffer to the parser and keeps what it did
    // not use. With 100 bytes waiting and 300 arriving, received becomes 400; if the parser takes
    // 350, the last 50 move to the front and wait for the next read. Handling a message may end
    // the connection, hence the test of closing.
    while (size > 0 && !c->closing) {
        const pj_size_t taken = PJ_MIN(size, capacity - c->received);
        pj_memcpy(rdata.pkt_info.packet + c->received, data, taken);
        c->received += taken;
        data += taken;
        size -= taken;
        rdata.pkt_info.len = c->received;
        rdata.pkt_info.zero = 0;
        pj_gettimeofday(&rdata.pkt_info.timestamp);
        const pj_size_t eaten = pjsip_tpmgr_receive_packet(c->base.tpmgr, &rdata);
        // Zero means the message is still incomplete. A count above what is in the buffer is not
        // subtracted either, as the unsigned length would wrap around.
        if (eaten > 0 && eaten <= c->received) {
            c->received -= eaten;
            if (c->received > 0)
                pj_memmove(rdata.pkt_info.packet, rdata.pkt_info.packet + eaten, c->received);
        } else if (c->received == capacity) {
            // The buffer is full and the parser took nothing, so this message can never be
            // completed. Without emptying the buffer, the next round would copy zero bytes and the
            // loop would not end.
            PJ_LOG(4,
                (c->base.obj_name, "Incoming packet dropped from %s because it's too big (%lu bytes)", c->remoteText,
                    static_cast<unsigned long>(c->received)));
            c->received = 0;
        }
        // What the parser allocated for this round is discarded, which keeps a long-lived
        // connection from growing its receive pool with each message.
        pj_pool_reset(rdata.tp_info.pool);
    }
}

// Bytes that came after the CONNECT reply: SIP, or the TLS stream.
bool deliver(Connection *c, const char *data, pj_size_t size)
{
    // The return value tells onData whether to go on reading; false means that the connection is
    // ending.
    if (!c->tls) {
        parse(c, data, size);
        return !c->closing;
    }
    std::string plain;
    std::string out;
    // Decrypting and queuing the session's reply share one hold of the lock. A writer on another
    // thread could otherwise put a later TLS record on the socket ahead of this one.
    pj_grp_lock_acquire(c->groupLock);
    const bool handshaking = c->phase == Phase::Connecting;
    pj_status_t status = tls_ossl_socks_receive(c->tls, data, size, plain, out);
    const pj_status_t sent = sendRaw(c, out.data(), out.size());
    pj_grp_lock_release(c->groupLock);
    if (status == PJ_SUCCESS && sent != PJ_SUCCESS)
        status = sent;
    // The handshake needs more bytes from the peer, so there is no outcome to report yet.
    if (handshaking && status == PJ_EPENDING)
        return true;
    if (handshaking) {
        // The session's readiness decides, not the status: one read can hold the end of the
        // handshake and the peer's close together, and the connection then still counts as made.
        complete(c, tls_ossl_socks_ready(c->tls) ? PJ_SUCCESS : status);
        // complete does nothing if the timeout got there first, so the phase has to be read back
        // to learn which outcome stands.
        pj_grp_lock_acquire(c->groupLock);
        const bool up = c->phase == Phase::Up; // not when the handshake's time ran out meanwhile
        pj_grp_lock_release(c->groupLock);
        if (!up)
            return false;
    }
    // What came before the end of the stream (a last answer and the peer's close)
    // still counts.
    parse(c, plain.data(), plain.size());
    if (status != PJ_SUCCESS && !c->closing) {
        PJ_LOG(4, (c->base.obj_name, "TLS connection closed"));
        // An orderly end of the TLS stream is reported as a lost connection; other statuses are
        // passed on as they are.
        initShutdown(c, status == PJ_EEOF ? PJ_STATUS_FROM_OS(OSERR_ENOTCONN) : status);
        return false;
    }
    return !c->closing;
}

void onHandshakeTimeout(pj_timer_heap_t *, pj_timer_entry *entry)
{
    // A timer that fires just after the handshake ended is harmless, as complete ignores a second
    // outcome.
    auto *c = static_cast<Connection *>(entry->user_data);
    if (!c->closing)
        complete(c, PJSIP_TLS_ETIMEDOUT);
}

void onConnectReply(socks5_context *context, const pj_sockaddr *, pj_bool_t ok, void *data)
{
    auto *c = static_cast<Connection *>(data);
    // Set before anything else, so the next read goes to deliver and no longer to the SOCKS
    // context, whatever the reply was.
    c->established = true;
    if (c->closing)
        return;
    if (!ok) {
        PJ_LOG(1,
            (c->base.obj_name, "SOCKS CONNECT to %s refused: %s (reply %d)", c->remoteText,
                socks5_error_text(socks5_last_error(context)), socks5_reply_code(context)));
        complete(c, PJSIP_ETPNOTAVAIL);
        return;
    }
    std::string remaining;
    char buffer[512];
    pj_size_t got;
    // One read can carry the proxy's reply and the peer's first bytes behind it. They are drained
    // here because later reads bypass the SOCKS context and would leave them stranded.
    while ((got = socks5_take_remaining(context, buffer, sizeof buffer)) > 0)
        remaining.append(buffer, got);
    if (!c->tls) {
        // The connection is reported and the queue flushed before these bytes are parsed, so the
        // stack does not receive a message on a transport it still believes to be connecting.
        complete(c, PJ_SUCCESS);
        if (!c->closing)
            parse(c, remaining.data(), remaining.size());
        return;
    }
    // The handshake starts only now: nothing of it ever reached the proxy.
    std::string out;
    pj_grp_lock_acquire(c->groupLock);
    pj_status_t status = tls_ossl_socks_start(c->tls, out);
    // Pending is the usual result of a start: the first handshake bytes are in out and the peer's
    // answer is awaited. They are queued under the lock, like other TLS output.
    if (status == PJ_EPENDING)
        status = sendRaw(c, out.data(), out.size());
    pj_grp_lock_release(c->groupLock);
    if (status != PJ_SUCCESS) {
        complete(c, status);
        return;
    }
    const pj_time_val &timeout = c->wrapper->handshakeTimeout;
    // The limit covers the TLS handshake alone, since the timer starts once the proxy has
    // connected us.
    if (timeout.sec > 0 || timeout.msec > 0) {
        pj_time_val delay = timeout;
        pjsip_endpt_schedule_timer_w_grp_lock(c->base.endpt, &c->handshakeTimer, &delay, 1, c->groupLock);
    }
    if (!remaining.empty())
        deliver(c, remaining.data(), remaining.size());
}

// Asks for the CONNECT once the proxy has accepted the negotiation. Both failure paths mark the
// exchange as over before calling complete, so a late read is not fed to the SOCKS context.
void onNegotiated(socks5_context *context, pj_bool_t ok, void *data)
{
    auto *c = static_cast<Connection *>(data);
    if (c->closing)
        return;
    if (!ok) {
        c->established = true;
        PJ_LOG(1,
            (c->base.obj_name, "SOCKS negotiation for %s failed: %s", c->remoteText,
                socks5_error_text(socks5_last_error(context))));
        complete(c, PJSIP_ETPNOTAVAIL);
        return;
    }
    if (socks5_connect(context, &c->base.key.rem_addr, &onConnectReply, c) != PJ_SUCCESS) {
        c->established = true;
        complete(c, PJSIP_ETPNOTAVAIL);
    }
}

pj_status_t sendSocks(socks5_context *, const void *data, pj_size_t length, void *sender)
{
    // The SOCKS exchange shares the socket with the SIP traffic, and its bytes are copied and
    // tracked as chunks in the same way.
    return sendRaw(static_cast<Connection *>(sender), data, length);
}

pj_bool_t onData(pj_activesock_t *socket, void *data, pj_size_t size, pj_status_t status, pj_size_t *remainder)
{
    auto *c = static_cast<Connection *>(pj_activesock_get_user_data(socket));
    *remainder = 0;
    if (c->closing)
        return PJ_FALSE;
    if (status != PJ_SUCCESS) {
        // A close during the exchange is passed to the SOCKS context, whose callback completes the
        // connection with a failure. Later, complete is called directly: it fails an unfinished
        // handshake and does nothing on a connection already up.
        if (!c->established && c->socks)
            socks5_feed_closed(c->socks); // fails the exchange: the connection completes
        else
            complete(c, c->tls ? PJSIP_TLS_ECONNECT : status);
        PJ_LOG(4, (c->base.obj_name, "TCP connection closed"));
        // If complete has just failed the connection, its reason is kept and the shutdown is not
        // repeated.
        initShutdown(c, status);
        return PJ_FALSE;
    }
    // Received bytes count as activity too, so a busy peer postpones the keep-alive.
    c->lastActivity = nowSeconds();
    if (!c->established) {
        socks5_feed(c->socks, data, size);
        return c->closing ? PJ_FALSE : PJ_TRUE;
    }
    return deliver(c, static_cast<const char *>(data), size) ? PJ_TRUE : PJ_FALSE;
}

pj_bool_t onSent(pj_activesock_t *socket, pj_ioqueue_op_key_t *key, pj_ssize_t sent)
{
    auto *c = static_cast<Connection *>(pj_activesock_get_user_data(socket));
    // The key is the chunk's first member, so its address is the chunk's. It is released whatever
    // the result, since this completion is the last use of it.
    releaseChunk(c, reinterpret_cast<Chunk *>(key));
    if (sent > 0 || c->closing)
        return PJ_TRUE;
    // A failed send arrives as a negated status, which is turned positive again here; zero bytes
    // means that the peer has gone.
    initShutdown(c, sent == 0 ? PJ_STATUS_FROM_OS(OSERR_ENOTCONN) : static_cast<pj_status_t>(-sent));
    return PJ_FALSE;
}

pj_bool_t onConnected(pj_activesock_t *socket, pj_status_t status)
{
    auto *c = static_cast<Connection *>(pj_activesock_get_user_data(socket));
    // Shutdown can begin while the connect is still running. A success is then turned into a
    // cancellation, so the failure path below answers the waiting messages.
    if (c->closing || c->base.is_shutdown || c->base.is_destroying)
        status = status == PJ_SUCCESS ? PJ_ECANCELLED : status;
    if (status != PJ_SUCCESS) {
        c->established = true;
        char proxy[PJ_INET6_ADDRSTRLEN + 10];
        PJ_LOG(1,
            (c->base.obj_name, "Unable to reach the SOCKS proxy %s",
                pj_sockaddr_print(&c->proxy, proxy, sizeof proxy, 3)));
        complete(c, status);
        return PJ_FALSE;
    }
    // Reading starts before the negotiation is sent, so that a read is already waiting when the
    // proxy answers.
    pj_status_t started = pj_activesock_start_read(c->socket, c->base.pool, kReadSize, 0);
    if (started == PJ_SUCCESS)
        started = socks5_negotiate(c->socks, &c->user, &c->password, &onNegotiated, c);
    // The negotiation may have failed through its callback already; completed then holds and the
    // error is not handled twice.
    if (started != PJ_SUCCESS && !c->completed) {
        c->established = true;
        complete(c, started);
        return PJ_FALSE;
    }
    return c->closing ? PJ_FALSE : PJ_TRUE;
}

void onKeepAlive(pj_timer_heap_t *, pj_timer_entry *entry)
{
    auto *c = static_cast<Connection *>(entry->user_data);
    if (c->closing)
        return;
    const long interval = keepAliveInterval(c);
    const long idle = nowSeconds() - c->lastActivity;
    // Activity since the timer was set moves the keep-alive back instead of sending it. With an
    // interval of 90 and 30 seconds idle, the timer is set for the remaining 60.
    if (idle > 0 && idle < interval) {
        scheduleKeepAlive(c, interval - idle);
        return;
    }
    // The keep-alive is written through the TLS session as well, so it needs the same lock as a
    // message.
    pj_grp_lock_acquire(c->groupLock);
    const pj_status_t status = writeSip(c, kKeepAlive, sizeof kKeepAlive - 1);
    pj_grp_lock_release(c->groupLock);
    if (status != PJ_SUCCESS) {
        logError(c, "Error sending keep-alive packet", status);
        initShutdown(c, status);
        return;
    }
    scheduleKeepAlive(c, interval);
}

// Runs when the last reference on the group lock goes, or directly from createConnection when
// there is no group lock yet. Parts of the connection may therefore never have been created, which
// is why the pool, the lock and the counter are tested.
void onDestroy(void *member)
{
    auto *c = static_cast<Connection *>(member);
    socks5_close(c->socks);
    tls_ossl_socks_destroy(c->tls);
    // Sends still pending when the socket was closed get no completion, so their copies are freed
    // here.
    while (c->chunks)
        releaseChunk(c, c->chunks);
    if (c->rdata.tp_info.pool)
        pj_pool_release(c->rdata.tp_info.pool);
    if (c->base.lock)
        pj_lock_destroy(c->base.lock);
    if (c->base.ref_cnt)
        pj_atomic_destroy(c->base.ref_cnt);
    if (c->closeReason != PJ_SUCCESS) {
        char text[PJ_ERR_MSG_SIZE];
        pj_strerror(c->closeReason, text, sizeof text);
        PJ_LOG(4,
            (c->base.obj_name, "%s transport destroyed with reason %d: %s", c->base.type_name, c->closeReason, text));
    } else {
        PJ_LOG(4, (c->base.obj_name, "%s transport destroyed normally", c->base.type_name));
    }
    // Both pointers are saved because the connection lies in the pool and is gone before they are
    // used. The wrapper comes last, as the transport refers to it as its factory.
    Wrapper *wrapper = c->wrapper;
    pj_pool_t *pool = c->base.pool;
    c->~Connection();
    pj_pool_release(pool);
    if (wrapper)
        releaseWrapper(wrapper);
}

// May run twice for one connection. While registered, the first call stores the reason and hands
// over to the manager, which unregisters the transport and calls destroyTransport; that second
// call finds registered cleared and does the teardown. The reason must be stored first, as the
// second call brings PJ_SUCCESS.
pj_status_t destroyConnection(Connection *c, pj_status_t reason)
{
    if (c->closeReason == PJ_SUCCESS)
        c->closeReason = reason;
    if (c->registered) {
        c->registered = false;
        // The manager destroying it (its own teardown included, where a message may
        // still hold it) has unregistered it already; else it comes back here.
        if (!c->base.is_destroying) {
            pjsip_transport_destroy(&c->base);
            return PJ_SUCCESS;
        }
    }
    // Set before the queue is emptied under the lock. A concurrent sendMessage either queued its
    // message earlier, and it is failed below, or takes the lock later and is refused.
    c->closing = true;
    // Each scheduled timer holds a reference on the group lock, so cancelling them lets the
    // connection be freed without waiting for them to expire.
    pjsip_endpt_cancel_timer(c->base.endpt, &c->keepAliveTimer);
    pjsip_endpt_cancel_timer(c->base.endpt, &c->handshakeTimer);
    pjsip_endpt_cancel_timer(c->base.endpt, &c->failTimer);
    std::vector<std::pair<pjsip_tx_data_op_key *, pj_ssize_t>> done;
    const pj_status_t failure = c->closeReason != PJ_SUCCESS ? c->closeReason : PJ_ECANCELLED;
    pj_grp_lock_acquire(c->groupLock);
    c->phase = Phase::Failed;
    for (pjsip_tx_data_op_key *op : c->delayed)
        done.emplace_back(op, -failure);
    std::vector<pjsip_tx_data_op_key *>().swap(c->delayed); // the stack may go before the last reference
    pj_grp_lock_release(c->groupLock);
    finishDelayed(c, done);
    if (c->socket)
        pj_activesock_close(c->socket);
    pj_grp_lock_dec_ref(c->groupLock); // frees it once no callback holds it
    return PJ_SUCCESS;
}

pj_status_t destroyTransport(pjsip_transport *transport)
{
    return destroyConnection(fromBase(transport), PJ_SUCCESS);
}

// Only stops the keep-alives. The socket stays open for those still using the transport and is
// closed by destroyConnection.
pj_status_t shutdownTransport(pjsip_transport *transport)
{
    Connection *c = fromBase(transport);
    pjsip_endpt_cancel_timer(c->base.endpt, &c->keepAliveTimer);
    return PJ_SUCCESS;
}

// PJ_EPENDING means that the callback will report the result later; with any other return the
// callback is not called. Success means that the bytes were accepted by the socket, not that the
// peer received them.
pj_status_t sendMessage(pjsip_transport *transport, pjsip_tx_data *tdata, const pj_sockaddr_t *, int destinationLength,
    void *token, pjsip_transport_callback callback)
{
    PJ_ASSERT_RETURN(transport && tdata, PJ_EINVAL);
    // A message already waiting in a queue cannot be sent again, since its op_key has room for one
    // token and callback.
    if (tdata->op_key.tdata)
        return PJSIP_EPENDINGTX;
    if (destinationLength != sizeof(pj_sockaddr_in) && destinationLength != sizeof(pj_sockaddr_in6))
        return PJ_EINVAL;
    Connection *c = fromBase(transport);
    pj_grp_lock_acquire(c->groupLock);
    if (c->closing) {
        pj_grp_lock_release(c->groupLock);
        return PJSIP_ETPNOTAVAIL;
    }
    if (c->phase != Phase::Up) {
        // Goes out once the proxy has connected us (and TLS is up), never before.
        // A connection can fail between its creation for this message and the
        // message's send: the message then fails as the waiting ones do, through its
        // callback, so the caller meets the failure the same way whatever the timing.
        tdata->op_key.tdata = tdata;
        tdata->op_key.token = token;
        tdata->op_key.callback = callback;
        c->delayed.push_back(&tdata->op_key);
        // The failure is reported from a timer with no delay, so the callback does not run inside
        // the caller's own send. One armed timer serves every message queued before it runs.
        if (c->phase == Phase::Failed && c->failTimer.id == 0) {
            pj_time_val now {0, 0};
            pjsip_endpt_schedule_timer_w_grp_lock(c->base.endpt, &c->failTimer, &now, 1, c->groupLock);
        }
        pj_grp_lock_release(c->groupLock);
        return PJ_EPENDING;
    }
    const pj_status_t status = writeSip(c, tdata->buf.start, static_cast<pj_size_t>(tdata->buf.cur - tdata->buf.start));
    pj_grp_lock_release(c->groupLock);
    // Done after the lock is released, because the shutdown calls the application.
    if (status != PJ_SUCCESS)
        initShutdown(c, status);
    else
        c->lastActivity = nowSeconds();
    return status;
}

// Builds the transport, registers it and starts the connect to the proxy. Success means that the
// connect is under way; the outcome follows through the state callback and the callbacks of the
// messages.
pj_status_t createConnection(Wrapper *w, pjsip_tpmgr *manager, pjsip_endpoint *endpoint, const pj_sockaddr *peer,
    int peerLength, pjsip_tx_data *tdata, pjsip_transport **out)
{
    pj_sockaddr proxy;
    std::string user, password;
    {
        // The settings are copied together, so a change made meanwhile cannot mix one proxy's
        // address with another's password, and this connection keeps what it started with.
        std::lock_guard<std::mutex> lock(w->lock);
        pj_sockaddr_cp(&proxy, &w->proxy);
        user = w->user;
        password = w->password;
    }
    // The socket follows the proxy's address family, not the peer's: an IPv4 proxy can be asked
    // for an IPv6 peer.
    const int proxyFamily = proxy.addr.sa_family;
    pj_sock_t sock = PJ_INVALID_SOCKET;
    pj_status_t status = pj_sock_socket(proxyFamily, pj_SOCK_STREAM(), 0, &sock);
    if (status != PJ_SUCCESS)
        return status;
    // The result is not checked, so a system that refuses the marking still gets its connection.
    if (w->haveQos)
        pj_sock_apply_qos2(sock, PJ_QOS_TYPE_BEST_EFFORT, &w->qos, 2, kSender,
            w->tls ? "SIP TLS SOCKS listener socket" : "SIP TCP SOCKS listener socket");
    pj_sockaddr any;
    pj_sockaddr_init(proxyFamily, &any, nullptr, 0);
    pj_sockaddr local;
    int localLength = sizeof local;
    // Binding to the any address with port 0 makes the system choose a port now, so the local
    // address can be read before the connect.
    if ((status = pj_sock_bind(sock, &any, pj_sockaddr_get_len(&any))) != PJ_SUCCESS
        || (status = pj_sock_getsockname(sock, &local, &localLength)) != PJ_SUCCESS) {
        pj_sock_close(sock);
        return status;
    }

    pj_pool_t *pool = pjsip_endpt_create_pool(endpoint, w->tls ? "tls" : "tcp", 512, 512);
    if (!pool) {
        pj_sock_close(sock);
        return PJ_ENOMEM;
    }
    // onDestroy tests pointers for null, so the memory starts zeroed. Placement new is needed for
    // the vector, the mutex and the atomics, which a pool does not construct.
    auto *c = new (pj_pool_zalloc(pool, sizeof(Connection))) Connection();
    c->base.pool = pool;
    c->wrapper = w;
    // Taken before the first step that can fail, because onDestroy gives one reference back on
    // every path.
    ++w->refs;
    pj_ansi_snprintf(c->base.obj_name, PJ_MAX_OBJ_NAME, w->tls ? "tlsc%p" : "tcpc%p", c);
    // The single way out on failure. It closes the raw socket while that is still ours, then uses
    // destroyConnection if the group lock exists, since dropping its reference runs onDestroy, or
    // else calls onDestroy itself.
    auto fail = [&](pj_status_t why) {
        if (sock != PJ_INVALID_SOCKET)
            pj_sock_close(sock);
        if (c->groupLock)
            destroyConnection(c, why);
        else
            onDestroy(c);
        return why;
    };
    if ((status = pj_atomic_create(pool, 0, &c->base.ref_cnt)) != PJ_SUCCESS
        || (status = pj_lock_create_recursive_mutex(pool, "socks", &c->base.lock)) != PJ_SUCCESS
        || (status = pj_grp_lock_create_w_handler(pool, nullptr, c, &onDestroy, &c->groupLock)) != PJ_SUCCESS)
        return fail(status);
    // This is the reference that destroyConnection drops at its end.
    pj_grp_lock_add_ref(c->groupLock);
    c->base.grp_lock = c->groupLock;

    pj_sockaddr_cp(&c->proxy, &proxy);
    pj_strdup2_with_null(pool, &c->user, user.c_str());
    pj_strdup2_with_null(pool, &c->password, password.c_str());
    // The manager looks for a reusable transport by this type and remote address, so the key holds
    // the SIP peer and not the proxy.
    c->base.key.type = w->base.type;
    pj_sockaddr_cp(&c->base.key.rem_addr, peer);
    c->base.type_name = w->base.type_name;
    c->base.flag = w->base.flag;
    c->base.addr_len = peerLength;
    // The line's published address, as for its other messages: the address the proxy
    // sees is the proxy's own.
    pj_sockaddr_cp(&c->base.local_addr, &local);
    pj_strdup(pool, &c->base.local_name.host, &w->base.addr_name.host);
    c->base.local_name.port = w->base.addr_name.port;
    pj_sockaddr_print(peer, c->remoteText, sizeof c->remoteText, 0);
    // A TLS connection is known by the name the line asked for (the manager matches
    // it, and the certificate must be issued for it).
    if (w->tls && tdata && tdata->dest_info.name.slen > 0)
        pj_strdup(pool, &c->base.remote_name.host, &tdata->dest_info.name);
    else
        pj_strdup2(pool, &c->base.remote_name.host, c->remoteText);
    c->base.remote_name.port = pj_sockaddr_get_port(peer);
    c->base.info = static_cast<char *>(pj_pool_alloc(pool, 96));
    char peerText[PJ_INET6_ADDRSTRLEN + 10];
    pj_ansi_snprintf(c->base.info, 96, "%s to %s via SOCKS", c->base.type_name,
        pj_sockaddr_print(peer, peerText, sizeof peerText, 3));
    c->base.dir = PJSIP_TP_DIR_OUTGOING;
    c->base.endpt = endpoint;
    c->base.tpmgr = manager;
    c->base.factory = &w->base;
    c->base.send_msg = &sendMessage;
    c->base.do_shutdown = &shutdownTransport;
    c->base.destroy = &destroyTransport;
    pj_timer_entry_init(&c->keepAliveTimer, 0, c, &onKeepAlive);
    pj_timer_entry_init(&c->handshakeTimer, 0, c, &onHandshakeTimeout);
    pj_timer_entry_init(&c->failTimer, 0, c, &onFailDelayed);

    if (w->tls) {
        // The setting borrows the wrapper's strings without copying them; they stay valid because
        // the connection holds a reference on the wrapper. Apart from the CA file and path, the
        // defaults apply.
        pjsip_tls_setting setting;
        pjsip_tls_setting_default(&setting);
        setting.ca_list_file = pj_str(const_cast<char *>(w->caFile.c_str()));
        setting.ca_list_path = pj_str(const_cast<char *>(w->caPath.c_str()));
        if ((status = tls_ossl_socks_create(&setting, &c->base.remote_name.host, &c->tls)) != PJ_SUCCESS)
            return fail(status);
    }

    pjsip_rx_data &rdata = c->rdata;
    // The receive data needs a pool of its own, since parse resets it after each packet and the
    // transport's pool must survive that.
    if (!(rdata.tp_info.pool = pjsip_endpt_create_pool(endpoint, "rtd%p", PJSIP_POOL_RDATA_LEN, PJSIP_POOL_RDATA_INC)))
        return fail(PJ_ENOMEM);
    rdata.tp_info.transport = &c->base;
    rdata.tp_info.tp_data = c;
    rdata.tp_info.op_key.rdata = &rdata;
    pj_ioqueue_op_key_init(&rdata.tp_info.op_key.op_key, sizeof(pj_ioqueue_op_key_t));
    pj_sockaddr_cp(&rdata.pkt_info.src_addr, peer);
    rdata.pkt_info.src_addr_len = pj_sockaddr_get_len(peer);
    pj_sockaddr_print(peer, rdata.pkt_info.src_name, sizeof rdata.pkt_info.src_name, 0);
    rdata.pkt_info.src_port = pj_sockaddr_get_port(peer);

    if ((status = socks5_create_carried(pool, &proxy, SOCKS5_KIND_STREAM, &sendSocks, c, &c->socks)) != PJ_SUCCESS)
        return fail(status);

    pj_activesock_cfg config;
    pj_activesock_cfg_default(&config);
    // With a single read outstanding, onData does not run twice at once, so the packet buffer and
    // received need no lock.
    config.async_cnt = 1;
    config.grp_lock = c->groupLock;
    // The callbacks hand messages to the stack, whose locks are held around sends:
    // the ioqueue must not hold the connection's lock around them.
    config.concurrency = 1;
    pj_activesock_cb callbacks;
    pj_bzero(&callbacks, sizeof callbacks);
    callbacks.on_data_read = &onData;
    callbacks.on_data_sent = &onSent;
    callbacks.on_connect_complete = &onConnected;
    if ((status = pj_activesock_create(
             pool, sock, pj_SOCK_STREAM(), &config, pjsip_endpt_get_ioqueue(endpoint), &callbacks, c, &c->socket))
        != PJ_SUCCESS)
        return fail(status);
    c->sock = sock;
    // Keeps fail from closing the descriptor a second time.
    sock = PJ_INVALID_SOCKET; // the active socket owns it now

    if ((status = pjsip_transport_register(manager, &c->base)) != PJ_SUCCESS)
        return fail(status);
    // From here on, destroyConnection has to go through the manager first.
    c->registered = true;

    char proxyText[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(3, (kSender, "socks connecting at address %s", pj_sockaddr_print(&proxy, proxyText, sizeof proxyText, 3)));
    status = pj_activesock_start_connect(c->socket, pool, &proxy, pj_sockaddr_get_len(&proxy));
    if (status == PJ_SUCCESS) {
        // A connect that finishes at once brings no callback, so it is made by hand. A failure
        // inside it is not returned here: the connection becomes Failed and the message sent on it
        // fails through its own callback.
        onConnected(c->socket, PJ_SUCCESS);
    } else if (status != PJ_EPENDING) {
        destroyConnection(c, status);
        return status;
    }
    PJ_LOG(4,
        (c->base.obj_name, "%s transport %s is connecting to %s through the SOCKS proxy", c->base.type_name,
            socketAddress(c).c_str(), peerText));
    *out = &c->base;
    return PJ_SUCCESS;
}

pj_status_t wrapperCreate2(pjsip_tpfactory *factory, pjsip_tpmgr *manager, pjsip_endpoint *endpoint,
    const pj_sockaddr *peer, int peerLength, pjsip_tx_data *tdata, pjsip_transport **out)
{
    PJ_ASSERT_RETURN(factory && manager && endpoint && peer && out, PJ_EINVAL);
    auto *w = reinterpret_cast<Wrapper *>(factory);
    bool enabled;
    bool wasEnabled;
    {
        // Both flags are read under one hold, so they describe the same moment. They lead to three
        // cases: on goes through the proxy, off after having been on is refused, and never on
        // passes to the wrapped listener.
        std::lock_guard<std::mutex> lock(w->lock);
        enabled = w->enabled;
        wasEnabled = w->wasEnabled;
    }
    if (!enabled && wasEnabled) {
        // A line that went through the proxy never goes around it, not even for the
        // last messages while its transport goes.
        PJ_LOG(2, (kSender, "SOCKS is off: no new SIP connection for this line"));
        return PJSIP_ETPNOTAVAIL;
    }
    if (!enabled) {
        pjsip_tpfactory *wrapped = w->wrapped;
        if (!wrapped)
            return PJ_EINVALIDOP;
        // A factory may lack the newer entry point; the older one is then used, without the
        // message.
        return wrapped->create_transport2
            ? wrapped->create_transport2(wrapped, manager, endpoint, peer, peerLength, tdata, out)
            : wrapped->create_transport(wrapped, manager, endpoint, peer, peerLength, out);
    }
    // The address family and the length must agree, as both are later used to copy and print the
    // peer.
    const int family = peer->addr.sa_family;
    if (!((family == pj_AF_INET() && peerLength == sizeof(pj_sockaddr_in))
            || (family == pj_AF_INET6() && peerLength == sizeof(pj_sockaddr_in6))))
        return PJ_EINVAL;
    return createConnection(w, manager, endpoint, peer, peerLength, tdata, out);
}

pj_status_t wrapperCreate(pjsip_tpfactory *factory, pjsip_tpmgr *manager, pjsip_endpoint *endpoint,
    const pj_sockaddr *peer, int peerLength, pjsip_transport **out)
{
    // Without a message there is no requested name, so a TLS connection made this way is known by
    // the peer's address text.
    return wrapperCreate2(factory, manager, endpoint, peer, peerLength, nullptr, out);
}

pj_status_t wrapperDestroy(pjsip_tpfactory *factory)
{
    auto *w = reinterpret_cast<Wrapper *>(factory);
    pjsip_tpmgr *manager = pjsip_endpt_get_tpmgr(w->endpoint);
    // Unregistered first, so the manager starts no new connection through a wrapper that is going.
    pjsip_tpmgr_unregister_tpfactory(manager, &w->base);
    pjsip_tpfactory *wrapped = w->wrapped;
    w->wrapped = nullptr;
    pj_status_t status = PJ_SUCCESS;
    if (wrapped) {
        // The listener unregisters itself as it goes.
        pjsip_tpmgr_register_tpfactory(manager, wrapped);
        status = wrapped->destroy(wrapped);
    }
    // Drops the factory's own reference. Connections still open keep the wrapper in memory, with
    // the CA strings and settings they use.
    releaseWrapper(w);
    return status;
}

} // namespace

// Puts the wrapper in the listener's place at the manager, with its type, flags and published
// address copied so that the stack selects it the same way. SOCKS starts off, so connections pass
// to the listener until socks_stream_set_enabled turns it on.
pj_status_t socks_stream_wrap(pjsip_endpoint *endpoint, pjsip_tpfactory *wrapped, const pjsip_tls_setting *tls,
    const pj_qos_params *qos, pjsip_tpfactory **wrapper)
{
    PJ_ASSERT_RETURN(endpoint && wrapped && wrapper, PJ_EINVAL);
    const bool isTls = wrapped->type == PJSIP_TRANSPORT_TLS || wrapped->type == PJSIP_TRANSPORT_TLS6;
    const bool isTcp = wrapped->type == PJSIP_TRANSPORT_TCP || wrapped->type == PJSIP_TRANSPORT_TCP6;
    // A TLS listener must come with its settings, as they are read below without a further test.
    PJ_ASSERT_RETURN(isTcp || (isTls && tls), PJ_EINVAL);
    pj_pool_t *pool = pjsip_endpt_create_pool(endpoint, "socksf%p", 512, 512);
    if (!pool)
        return PJ_ENOMEM;
    auto *w = new (pj_pool_zalloc(pool, sizeof(Wrapper))) Wrapper();
    w->base.pool = pool;
    w->endpoint = endpoint;
    w->wrapped = wrapped;
    pj_memcpy(w->base.obj_name, pool->obj_name, PJ_MAX_OBJ_NAME);
    w->base.lock = nullptr;
    w->base.type = wrapped->type;
    w->base.type_name = wrapped->type_name;
    w->base.flag = wrapped->flag;
    w->base.info = static_cast<char *>(pj_pool_alloc(pool, 96));
    pj_ansi_snprintf(w->base.info, 96, "%s through SOCKS", wrapped->info ? wrapped->info : wrapped->type_name);
    pj_sockaddr_cp(&w->base.local_addr, &wrapped->local_addr);
    pj_strdup(pool, &w->base.addr_name.host, &wrapped->addr_name.host);
    w->base.addr_name.port = wrapped->addr_name.port;
    w->base.create_transport = &wrapperCreate;
    w->base.create_transport2 = &wrapperCreate2;
    w->base.destroy = &wrapperDestroy;
    if (isTls) {
        w->tls = true;
        // Copied because the caller's settings may not outlive this call. A negative length counts
        // as zero.
        w->caFile = std::string(
            tls->ca_list_file.ptr ? tls->ca_list_file.ptr : "", static_cast<size_t>(PJ_MAX(tls->ca_list_file.slen, 0)));
        w->caPath = std::string(
            tls->ca_list_path.ptr ? tls->ca_list_path.ptr : "", static_cast<size_t>(PJ_MAX(tls->ca_list_path.slen, 0)));
        w->handshakeTimeout = tls->timeout;
    }
    if (qos) {
        w->haveQos = true;
        w->qos = *qos;
    }
    pjsip_tpmgr *manager = pjsip_endpt_get_tpmgr(endpoint);
    // The listener leaves the manager before the wrapper enters, so the two are not offered side
    // by side. If the wrapper is refused, the listener is registered again and the caller keeps a
    // working factory.
    pj_status_t status = pjsip_tpmgr_unregister_tpfactory(manager, wrapped);
    if (status == PJ_SUCCESS) {
        status = pjsip_tpmgr_register_tpfactory(manager, &w->base);
        if (status != PJ_SUCCESS)
            pjsip_tpmgr_register_tpfactory(manager, wrapped);
    }
    if (status != PJ_SUCCESS) {
        w->wrapped = nullptr;
        releaseWrapper(w);
        return status;
    }
    *wrapper = &w->base;
    return PJ_SUCCESS;
}

// Affects connections created from now on; existing ones keep their own copy of the settings.
// Turning SOCKS off leaves wasEnabled set, so the line then refuses new connections instead of
// going direct.
pj_status_t socks_stream_set_enabled(
    pjsip_tpfactory *factory, pj_bool_t on, const pj_sockaddr *proxy, const pj_str_t *user, const pj_str_t *password)
{
    PJ_ASSERT_RETURN(socks_stream_is_wrapper(factory), PJ_EINVAL);
    auto *w = reinterpret_cast<Wrapper *>(factory);
    std::lock_guard<std::mutex> lock(w->lock);
    if (!on) {
        w->enabled = false;
        return PJ_SUCCESS;
    }
    PJ_ASSERT_RETURN(proxy, PJ_EINVAL);
    pj_sockaddr_cp(&w->proxy, proxy);
    // A null or empty user name or password is stored as an empty string, which also clears one
    // left from an earlier call.
    w->user = user && user->slen > 0 ? std::string(user->ptr, static_cast<size_t>(user->slen)) : std::string();
    w->password = password && password->slen > 0 ? std::string(password->ptr, static_cast<size_t>(password->slen))
                                                 : std::string();
    w->enabled = true;
    w->wasEnabled = true;
    return PJ_SUCCESS;
}

pj_bool_t socks_stream_is_wrapper(const pjsip_tpfactory *factory)
{
    // The address of the destroy function serves as the type tag, which makes the cast to Wrapper
    // in socks_stream_set_enabled valid. A null factory gives false.
    return factory && factory->destroy == &wrapperDestroy ? PJ_TRUE : PJ_FALSE;
}

pj_bool_t socks_stream_is_socks(const pjsip_transport *transport)
{
    // Recognised by the send function that createConnection installs, so a direct connection made
    // by the wrapped listener gives false.
    return transport && transport->send_msg == &sendMessage ? PJ_TRUE : PJ_FALSE;
}
