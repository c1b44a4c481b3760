// The per-call media trace: contexts, their rings and the slots the media feeds.

#include "call_trace.h"

#include <cstring>
#include <new>

namespace {

// Collects media records per call and lends or hands over their contexts through a fixed table of
// slots. Media threads enter by call_trace_cb, which runs under the slot's mutex and appends to
// the context's rings; RTP records also pace the load and address samples. Putting and taking a
// context use the same mutex, so ownership changes between records. The enabled flag is just
// stored and reported here: neither the slots nor the callback consult it.
std::atomic<bool> g_enabled {false};
call_trace_detail::slot g_slots[CALL_TRACE_MAX_CALLS];

void copyText(char *to, size_t size, const pj_str_t &text)
{
    // A zero or negative length gives an empty text. Longer text is cut to leave room for the
    // terminator: a 64-byte field keeps 63 characters.
    size_t n = text.slen > 0 ? static_cast<size_t>(text.slen) : 0;
    if (n >= size)
        n = size - 1;
    std::memcpy(to, text.ptr, n);
    to[n] = '\0';
}

void copyFmtp(const pjmedia_codec_fmtp &fmtp, char (*to)[2][64], unsigned &count)
{
    // Parameters past the array's 16 entries are left out, and count tells readers how many
    // entries are filled.
    count = fmtp.cnt < unsigned(CALL_TRACE_MAX_FMTP) ? fmtp.cnt : unsigned(CALL_TRACE_MAX_FMTP);
    for (unsigned i = 0; i < count; ++i) {
        copyText(to[i][0], sizeof to[i][0], fmtp.param[i].name);
        copyText(to[i][1], sizeof to[i][1], fmtp.param[i].val);
    }
}

void copyAddress(pj_sockaddr_in &to, const pj_sockaddr &from)
{
    // The trace holds IPv4 addresses; another family leaves an all-zero address, which also clears
    // an earlier value.
    if (from.addr.sa_family == pj_AF_INET())
        to = from.ipv4;
    else
        std::memset(&to, 0, sizeof to);
}

} // namespace

namespace call_trace_detail {
// No range check here: call must be 0 to 7, which call_trace_slot_with tests before it asks for
// the slot.
slot &slot_of(int call)
{
    return g_slots[call];
}
} // namespace call_trace_detail

call_trace_ctx *call_trace_ctx_create()
{
    auto *ctx = new (std::nothrow) call_trace_ctx;
    if (!ctx)
        return nullptr;
    // The first reading is the base of the first sample's percentages.
    call_trace_proc ignored;
    // The sample itself is discarded. If this reading fails, has_query stays false and the context
    // never takes load samples.
    ctx->has_query = call_trace_read_load(ctx->load, ignored);
    return ctx;
}

void call_trace_ctx_destroy(call_trace_ctx *ctx)
{
    if (!ctx)
        return;
    // The rings have no destructor, so their chunks must be freed before the context. It must be
    // out of its slot by now, or a media thread could still record into it.
    ctx->rtp.release();
    ctx->rtcp.release();
    ctx->proc.release();
    ctx->ifaces.release();
    delete ctx;
}

size_t call_trace_ctx_bytes(const call_trace_ctx *ctx)
{
    return sizeof *ctx + ctx->rtp.bytes() + ctx->rtcp.bytes() + ctx->proc.bytes() + ctx->ifaces.bytes();
}

call_trace_time call_trace_now()
{
    pj_time_val now;
    pj_gettimeofday(&now);
    return {now.sec, now.msec};
}

void call_trace_add_rtp(call_trace_ctx *ctx, const call_trace_rtp &record)
{
    call_trace_rtp *slot = ctx->rtp.next();
    // Without memory the write position stays put, so the next record tries the same chunk again,
    // and no sample is taken for this one.
    if (!slot)
        return;
    *slot = record;
    ctx->rtp.advance();
    // Read after the advance, so the first load sample follows record 128 and the first address
    // sample record 1024. On wrapping, index is 0 and both are due. A full RTP ring spans 122880 /
    // 128 = 960 load and 122880 / 1024 = 120 address samples, just the capacities of those rings.
    const unsigned index = ctx->rtp.write;
    if (index % CALL_TRACE_PROC_EVERY == 0 && ctx->has_query) {
        if (call_trace_proc *sample = ctx->proc.next()) {
            call_trace_read_load(ctx->load, *sample);
            ctx->proc.advance();
        }
    }
    if (index % CALL_TRACE_IFACES_EVERY == 0) {
        if (call_trace_ifaces *sample = ctx->ifaces.next()) {
            call_trace_read_ifaces(*sample);
            ctx->ifaces.advance();
        }
    }
}

void call_trace_add_rtcp(call_trace_ctx *ctx, const call_trace_rtcp &record)
{
    if (call_trace_rtcp *slot = ctx->rtcp.next()) {
        *slot = record;
        ctx->rtcp.advance();
    }
}

void call_trace_set_media(call_trace_ctx *ctx, const pjmedia_stream_info &info, const pjmedia_transport_info *tp)
{
    ctx->has_media = true;
    ctx->srtp = info.proto == PJMEDIA_TP_PROTO_RTP_SAVP;
    call_trace_codec &codec = ctx->codec;
    copyText(codec.name, sizeof codec.name, info.fmt.encoding_name);
    codec.clock_rate = info.fmt.clock_rate;
    codec.channel_cnt = info.fmt.channel_cnt;
    // Without codec parameters, the fields below keep what they held, zero in a new context.
    if (const pjmedia_codec_param *param = info.param) {
        codec.avg_bps = param->info.avg_bps;
        codec.max_bps = param->info.max_bps;
        codec.dec_ptime = param->info.frm_ptime;
        codec.enc_ptime = param->info.enc_ptime;
        codec.pcm_bits = param->info.pcm_bits_per_sample;
        codec.pt = param->info.pt;
        codec.frm_per_pkt = param->setting.frm_per_pkt;
        codec.vad = param->setting.vad;
        codec.cng = param->setting.cng;
        codec.penh = param->setting.penh;
        codec.plc = param->setting.plc;
        copyFmtp(param->setting.enc_fmtp, codec.enc_fmtp, codec.enc_fmtp_cnt);
        copyFmtp(param->setting.dec_fmtp, codec.dec_fmtp, codec.dec_fmtp_cnt);
    }
    copyAddress(ctx->remote_rtp, info.rem_addr);
    copyAddress(ctx->remote_rtcp, info.rem_rtcp);
    // Without transport information the local addresses stay as they were.
    if (tp) {
        copyAddress(ctx->local_rtp, tp->sock_info.rtp_addr_name);
        copyAddress(ctx->local_rtcp, tp->sock_info.rtcp_addr_name);
    }
    ctx->ssrc = info.ssrc;
}

void call_trace_set_enabled(bool on)
{
    g_enabled = on;
}

bool call_trace_enabled()
{
    return g_enabled;
}

bool call_trace_slot_put(int call, call_trace_ctx *ctx)
{
    if (call < 0 || call >= CALL_TRACE_MAX_CALLS || !ctx)
        return false;
    call_trace_detail::slot &s = g_slots[call];
    std::lock_guard<std::mutex> guard(s.lock);
    // An occupied slot is refused, not overwritten, so the earlier context isn't lost. On false
    // the caller still owns ctx.
    if (s.ctx.load(std::memory_order_relaxed))
        return false;
    s.ctx.store(ctx, std::memory_order_relaxed);
    return true;
}

bool call_trace_slot_has(int call)
{
    // A snapshot without the lock: another thread can fill or empty the slot right after.
    return call >= 0 && call < CALL_TRACE_MAX_CALLS && g_slots[call].ctx.load(std::memory_order_relaxed) != nullptr;
}

call_trace_ctx *call_trace_slot_take(int call, bool busy)
{
    if (call < 0 || call >= CALL_TRACE_MAX_CALLS)
        return nullptr;
    call_trace_detail::slot &s = g_slots[call];
    // Waits for a record in progress; later callbacks find the slot empty.
    std::lock_guard<std::mutex> guard(s.lock);
    call_trace_ctx *ctx = s.ctx.load(std::memory_order_relaxed);
    s.ctx.store(nullptr, std::memory_order_relaxed);
    // Set before the mutex is released, so the mark is in place before the new owner gets the
    // pointer.
    if (ctx && busy)
        ctx->busy = true;
    return ctx;
}

void call_trace_cb(int call, int kind, const void *record)
{
    // kind decides the cast, so it must match the record's real type; other kinds are ignored. The
    // record is copied into a ring, so the caller may reuse it after the return.
    call_trace_slot_with(call, [kind, record](call_trace_ctx *ctx) {
        if (kind == CALL_TRACE_RTP)
            call_trace_add_rtp(ctx, *static_cast<const call_trace_rtp *>(record));
        else if (kind == CALL_TRACE_RTCP)
            call_trace_add_rtcp(ctx, *static_cast<const call_trace_rtcp *>(record));
    });
}
