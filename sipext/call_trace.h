#pragma once

// The per-call media trace: one record per RTP packet sent and received (with the
// jitter buffer's state for received ones), one per RTCP report received (with the
// stream's RTCP statistics), and every 128 RTP records a load sample, every 1024 an
// address sample of the host.
//
// Rings grow in chunks as records arrive, up to their capacities, so that a short
// call costs a few hundred kilobytes and only a call of about twenty minutes holds
// the full rings (about 13 MB).
//
// Threads: a context is fed by the media threads through its call's slot
// (call_trace_slot_*), handed over to the report writer or freed by whoever takes it
// out of the slot. The slot's mutex orders the two, so the writer and the call reset
// never see a record half written.

#include <pjmedia.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

enum {
    CALL_TRACE_RTP_CAPACITY = 122880,
    CALL_TRACE_RTCP_CAPACITY = 12288,
    CALL_TRACE_PROC_CAPACITY = 960,
    CALL_TRACE_IFACES_CAPACITY = 120,
    CALL_TRACE_PROC_EVERY = 128,
    CALL_TRACE_IFACES_EVERY = 1024,
    CALL_TRACE_MAX_IFACES = 6,
    CALL_TRACE_MAX_FMTP = 16,
    CALL_TRACE_MAX_CALLS = 8,
};

enum call_trace_dir {
    CALL_TRACE_DIR_NONE = 0,
    CALL_TRACE_DIR_ENC = 1,
    CALL_TRACE_DIR_DEC = 2,
    CALL_TRACE_DIR_ENCDEC = 3,
};

struct call_trace_time
{
    long sec;
    long msec;
};

struct call_trace_jb
{
    int frame_size, min_prefetch, max_prefetch, prefetch, size;
    int avg_delay, min_delay, max_delay, dev_delay, avg_burst, lost, discard, empty;
};

struct call_trace_rtp
{
    int dir;
    call_trace_time ts;
    unsigned rtp_ts;
    unsigned rtp_seq;
    call_trace_jb jb; // received packets only
};

struct call_trace_rtcp
{
    call_trace_time ts;
    unsigned interval; // RTP clock units
    pjmedia_rtcp_stat stat;
};

struct call_trace_proc
{
    double total_cpu; // percent, -1 when unreadable
    double process_cpu;
    int64_t working_set; // bytes
    int64_t available; // bytes
};

struct call_trace_ifaces
{
    unsigned count;
    pj_sockaddr_in addr[CALL_TRACE_MAX_IFACES];
};

// A ring whose storage comes in chunks on first use. write counts 0..Capacity-1 and
// wraps to 0; wrapped is set the first time it does. A record that finds no memory
// for its chunk is dropped (and counted).
template <typename T, unsigned Capacity, unsigned Chunk> struct call_trace_ring
{
    static_assert(Capacity % Chunk == 0, "whole chunks");
    static constexpr unsigned kCapacity = Capacity;
    unsigned write = 0;
    bool wrapped = false;
    unsigned dropped = 0;
    T *chunks[Capacity / Chunk] = {};

    // The slot for the next record, or null without memory; advance() commits it.
    T *next();
    void advance()
    {
        if (++write == Capacity) {
            write = 0;
            wrapped = true;
        }
    }
    unsigned count() const { return wrapped ? Capacity : write; }
    // i-th record, oldest first (i < count()).
    const T &at(unsigned i) const
    {
        unsigned h = wrapped ? (write + i) % Capacity : i;
        return chunks[h / Chunk][h % Chunk];
    }
    size_t bytes() const;
    void release();
};

struct call_trace_codec
{
    char name[32];
    unsigned clock_rate, channel_cnt;
    unsigned avg_bps, max_bps;
    unsigned dec_ptime, enc_ptime, pcm_bits, pt, frm_per_pkt;
    bool vad, cng, penh, plc;
    unsigned enc_fmtp_cnt, dec_fmtp_cnt;
    char enc_fmtp[CALL_TRACE_MAX_FMTP][2][64];
    char dec_fmtp[CALL_TRACE_MAX_FMTP][2][64];
};

// The host's load as the previous sample left it, for the processor percentages.
struct call_trace_load
{
    bool valid;
    uint64_t total_busy, total_all;
    uint64_t process_ticks;
    uint64_t wall_ticks;
};

struct call_trace_ctx
{
    bool allocated = true;
    // Set once the report writer owns the context.
    std::atomic<bool> busy {false};
    int call_id = -1;
    call_trace_ring<call_trace_rtp, CALL_TRACE_RTP_CAPACITY, 1024> rtp;
    call_trace_ring<call_trace_rtcp, CALL_TRACE_RTCP_CAPACITY, 128> rtcp;
    call_trace_ring<call_trace_proc, CALL_TRACE_PROC_CAPACITY, 64> proc;
    call_trace_ring<call_trace_ifaces, CALL_TRACE_IFACES_CAPACITY, 8> ifaces;
    // Media facts, written by the media update (the stack's lock) before the
    // stream runs and read by the writer once the call is over.
    bool has_media = false;
    bool srtp = false;
    call_trace_codec codec {};
    pj_sockaddr_in remote_rtp {}, remote_rtcp {}, local_rtp {}, local_rtcp {};
    unsigned ssrc = 0;
    // Load samples are taken only when the host's counters could be read at start.
    bool has_query = false;
    call_trace_load load {};
};

// A new context (null without memory); the load counters are read once.
call_trace_ctx *call_trace_ctx_create();
void call_trace_ctx_destroy(call_trace_ctx *ctx);
// Bytes the context holds (the record itself and its chunks).
size_t call_trace_ctx_bytes(const call_trace_ctx *ctx);

// Records one RTP packet (sent, received with the stream's jitter buffer state).
void call_trace_add_rtp(call_trace_ctx *ctx, const call_trace_rtp &record);
void call_trace_add_rtcp(call_trace_ctx *ctx, const call_trace_rtcp &record);
// Fills the media facts from the call's new stream and its transport.
void call_trace_set_media(call_trace_ctx *ctx, const pjmedia_stream_info &info, const pjmedia_transport_info *tp);
// Now as the records carry it.
call_trace_time call_trace_now();

// Load and address samples (Linux /proc and getifaddrs).
bool call_trace_read_load(call_trace_load &previous, call_trace_proc &sample);
void call_trace_read_ifaces(call_trace_ifaces &sample);

// ---- per-call slots ----
// The callback kinds.
enum call_trace_kind {
    CALL_TRACE_RTP = 0,
    CALL_TRACE_RTCP = 1,
};

// Whether new calls get a context (the stack's copy of the report switch).
void call_trace_set_enabled(bool on);
bool call_trace_enabled();
// Puts a context into the call's slot (false when it holds one already).
bool call_trace_slot_put(int call, call_trace_ctx *ctx);
// Whether the call's slot holds a context.
bool call_trace_slot_has(int call);
// Takes the context out of the slot (null when none), after any media thread still
// recording into it is done; with busy set the context then belongs to the caller
// for the report. Afterwards no media thread reaches it.
call_trace_ctx *call_trace_slot_take(int call, bool busy);
// The callback the call's media feeds: record is a call_trace_rtp or a
// call_trace_rtcp. Nothing when the slot is empty or its context is busy. The sending
// and the receiving media threads record into the same rings, so each record is
// written under the slot's mutex (uncontended but for a moment when both send and
// receive at once); allocates only when a ring enters a new chunk.
void call_trace_cb(int call, int kind, const void *record);
// Runs f(ctx) for the call's context inside the slot's guard (media update).
template <typename F> void call_trace_slot_with(int call, F f);

// ---- implementation of the templates ----
namespace call_trace_detail {
struct slot
{
    std::mutex lock;
    // Written under lock; read without it only to skip a slot that is empty.
    std::atomic<call_trace_ctx *> ctx {nullptr};
};
slot &slot_of(int call);
} // namespace call_trace_detail

template <typename F> void call_trace_slot_with(int call, F f)
{
    if (call < 0 || call >= CALL_TRACE_MAX_CALLS)
        return;
    call_trace_detail::slot &s = call_trace_detail::slot_of(call);
    if (!s.ctx.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(s.lock);
    call_trace_ctx *ctx = s.ctx.load(std::memory_order_relaxed);
    if (ctx && !ctx->busy.load(std::memory_order_relaxed))
        f(ctx);
}

template <typename T, unsigned Capacity, unsigned Chunk> T *call_trace_ring<T, Capacity, Chunk>::next()
{
    T *&chunk = chunks[write / Chunk];
    if (!chunk) {
        chunk = static_cast<T *>(calloc(Chunk, sizeof(T)));
        if (!chunk) {
            ++dropped;
            return nullptr;
        }
    }
    return &chunk[write % Chunk];
}

template <typename T, unsigned Capacity, unsigned Chunk> size_t call_trace_ring<T, Capacity, Chunk>::bytes() const
{
    size_t total = 0;
    for (T *chunk : chunks) {
        if (chunk)
            total += Chunk * sizeof(T);
    }
    return total;
}

template <typename T, unsigned Capacity, unsigned Chunk> void call_trace_ring<T, Capacity, Chunk>::release()
{
    for (T *&chunk : chunks) {
        free(chunk);
        chunk = nullptr;
    }
}
