// The trace's media transport adapter (see call_trace_transport.h).

#include "call_trace_transport.h"

#include "call_trace.h"

#include <cstring>

namespace {

// Stands in for a media transport: attach2 keeps the stream's callbacks and registers its own with
// the transport below, so received packets come up through onRtp2 and onRtcp, and sent ones go
// down through sendRtp and sendRtcp. Received RTP and RTCP are recorded after the stream has taken
// them, sent RTP before it is passed on. Recording needs an attached audio stream and a trace slot
// for the call; without them the packets still pass. The remaining operations are forwarded, and
// destroy ends the adapter.
struct TraceAdapter
{
    // Must stay the first member: the stack passes a pointer to it, and adapterOf casts that
    // pointer back to the whole adapter.
    pjmedia_transport base;
    // Holds this structure itself, so releasing it ends the adapter.
    pj_pool_t *pool;
    pjmedia_transport *below;
    bool closeBelow;
    int call;
    // The attached stream (an audio stream only) and its callbacks.
    pjmedia_stream *stream;
    // Also marks the attachment: detach does nothing while it is null.
    void *streamUserData;
    void (*streamRtp)(void *, void *, pj_ssize_t);
    void (*streamRtp2)(pjmedia_tp_cb_param *);
    void (*streamRtcp)(void *, void *, pj_ssize_t);
};

TraceAdapter *adapterOf(pjmedia_transport *tp)
{
    return reinterpret_cast<TraceAdapter *>(tp);
}

bool readHeader(const void *pkt, pj_ssize_t size, unsigned &timestamp, unsigned &sequence)
{
    // The size of the header is cast to the signed type so that a negative size, which pjmedia
    // uses to report a receive error, is refused. Compared as unsigned, -1 would count as a huge
    // packet.
    if (!pkt || size < static_cast<pj_ssize_t>(sizeof(pjmedia_rtp_hdr)))
        return false;
    const auto *header = static_cast<const pjmedia_rtp_hdr *>(pkt);
    if (header->v != 2)
        return false;
    // Both fields arrive in network order: the sequence bytes 0x01 0x02 become 258.
    timestamp = pj_ntohl(header->ts);
    sequence = pj_ntohs(header->seq);
    return true;
}

void traceReceived(TraceAdapter *a, const void *pkt, pj_ssize_t size)
{
    if (!a->stream)
        return;
    // Starts zeroed, so a packet is still recorded, with zero jitter buffer figures, when the
    // stream cannot give its state.
    call_trace_rtp record {};
    if (!readHeader(pkt, size, record.rtp_ts, record.rtp_seq))
        return;
    record.dir = CALL_TRACE_DIR_DEC;
    record.ts = call_trace_now();
    pjmedia_jb_state jb;
    if (pjmedia_stream_get_stat_jbuf(a->stream, &jb) == PJ_SUCCESS) {
        record.jb = {static_cast<int>(jb.frame_size), static_cast<int>(jb.min_prefetch),
            static_cast<int>(jb.max_prefetch), static_cast<int>(jb.prefetch), static_cast<int>(jb.size),
            static_cast<int>(jb.avg_delay), static_cast<int>(jb.min_delay), static_cast<int>(jb.max_delay),
            static_cast<int>(jb.dev_delay), static_cast<int>(jb.avg_burst), static_cast<int>(jb.lost),
            static_cast<int>(jb.discard), static_cast<int>(jb.empty)};
    }
    call_trace_cb(a->call, CALL_TRACE_RTP, &record);
}

void onRtp2(pjmedia_tp_cb_param *param)
{
    TraceAdapter *a = static_cast<TraceAdapter *>(param->user_data);
    // Only one of the two callbacks is called, the newer form first. The stream gets a copy of the
    // parameters carrying its own user data, as the original holds the adapter.
    if (a->streamRtp2) {
        pjmedia_tp_cb_param copy = *param;
        copy.user_data = a->streamUserData;
        a->streamRtp2(&copy);
    } else if (a->streamRtp) {
        a->streamRtp(a->streamUserData, param->pkt, param->size);
    }
    // After the stream took the packet: the jitter buffer's state includes it.
    if (call_trace_slot_has(a->call))
        traceReceived(a, param->pkt, param->size);
}

void onRtcp(void *userData, void *pkt, pj_ssize_t size)
{
    TraceAdapter *a = static_cast<TraceAdapter *>(userData);
    // The stream goes first, so the statistics read below already include this report.
    if (a->streamRtcp)
        a->streamRtcp(a->streamUserData, pkt, size);
    if (!a->stream || !call_trace_slot_has(a->call))
        return;
    call_trace_rtcp record;
    std::memset(&record, 0, sizeof record);
    record.ts = call_trace_now();
    if (pjmedia_stream_get_stat(a->stream, &record.stat) != PJ_SUCCESS)
        return;
    pjmedia_stream_info info;
    // The interval in milliseconds becomes clock ticks: 5000 ms at 8000 Hz give 40000. It stays 0
    // if the stream information cannot be read.
    if (pjmedia_stream_get_info(a->stream, &info) == PJ_SUCCESS)
        record.interval = PJMEDIA_RTCP_INTERVAL * info.fmt.clock_rate / 1000;
    call_trace_cb(a->call, CALL_TRACE_RTCP, &record);
}

pj_status_t getInfo(pjmedia_transport *tp, pjmedia_transport_info *info)
{
    return pjmedia_transport_get_info(adapterOf(tp)->below, info);
}

pj_status_t attach2(pjmedia_transport *tp, pjmedia_transport_attach_param *param)
{
    TraceAdapter *a = adapterOf(tp);
    // Saved before the same fields are overwritten and before the attach below, since a packet may
    // arrive as soon as that is done.
    a->streamUserData = param->user_data;
    a->streamRtp = param->rtp_cb;
    a->streamRtp2 = param->rtp_cb2;
    a->streamRtcp = param->rtcp_cb;
    // The pointer is a pjmedia_stream only for audio. For other media it stays null, which turns
    // recording off but not the forwarding.
    a->stream = param->media_type == PJMEDIA_TYPE_AUDIO ? static_cast<pjmedia_stream *>(param->stream) : nullptr;
    param->rtp_cb = nullptr;
    param->rtp_cb2 = &onRtp2;
    param->rtcp_cb = &onRtcp;
    param->user_data = a;
    pj_status_t status = pjmedia_transport_attach2(a->below, param);
    if (status != PJ_SUCCESS) {
        a->stream = nullptr;
        a->streamUserData = nullptr;
        a->streamRtp = nullptr;
        a->streamRtp2 = nullptr;
        a->streamRtcp = nullptr;
    }
    return status;
}

void detach(pjmedia_transport *tp, void *)
{
    TraceAdapter *a = adapterOf(tp);
    if (!a->streamUserData)
        return;
    // The transport below knows the adapter as its user, not the stream. It is detached before the
    // fields are cleared because its callbacks use them until then.
    pjmedia_transport_detach(a->below, a);
    a->stream = nullptr;
    a->streamUserData = nullptr;
    a->streamRtp = nullptr;
    a->streamRtp2 = nullptr;
    a->streamRtcp = nullptr;
}

pj_status_t sendRtp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    TraceAdapter *a = adapterOf(tp);
    if (a->stream && call_trace_slot_has(a->call)) {
        // Recorded before sending and whatever the result, so a packet whose sending fails is in
        // the trace too.
        call_trace_rtp record {};
        if (readHeader(pkt, static_cast<pj_ssize_t>(size), record.rtp_ts, record.rtp_seq)) {
            record.dir = CALL_TRACE_DIR_ENC;
            record.ts = call_trace_now();
            call_trace_cb(a->call, CALL_TRACE_RTP, &record);
        }
    }
    return pjmedia_transport_send_rtp(a->below, pkt, size);
}

pj_status_t sendRtcp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    return pjmedia_transport_send_rtcp(adapterOf(tp)->below, pkt, size);
}

pj_status_t sendRtcp2(pjmedia_transport *tp, const pj_sockaddr_t *addr, unsigned len, const void *pkt, pj_size_t size)
{
    return pjmedia_transport_send_rtcp2(adapterOf(tp)->below, addr, len, pkt, size);
}

// This and the SDP and start calls below must reach the lower transport, as SRTP negotiates its
// keys in them.
pj_status_t mediaCreate(
    pjmedia_transport *tp, pj_pool_t *pool, unsigned options, const pjmedia_sdp_session *remote, unsigned index)
{
    return pjmedia_transport_media_create(adapterOf(tp)->below, pool, options, remote, index);
}

pj_status_t encodeSdp(pjmedia_transport *tp, pj_pool_t *pool, pjmedia_sdp_session *local,
    const pjmedia_sdp_session *remote, unsigned index)
{
    return pjmedia_transport_encode_sdp(adapterOf(tp)->below, pool, local, remote, index);
}

pj_status_t mediaStart(pjmedia_transport *tp, pj_pool_t *pool, const pjmedia_sdp_session *local,
    const pjmedia_sdp_session *remote, unsigned index)
{
    return pjmedia_transport_media_start(adapterOf(tp)->below, pool, local, remote, index);
}

pj_status_t mediaStop(pjmedia_transport *tp)
{
    return pjmedia_transport_media_stop(adapterOf(tp)->below);
}

pj_status_t simulateLost(pjmedia_transport *tp, pjmedia_dir dir, unsigned percent)
{
    return pjmedia_transport_simulate_lost(adapterOf(tp)->below, dir, percent);
}

pj_status_t destroy(pjmedia_transport *tp)
{
    TraceAdapter *a = adapterOf(tp);
    // Without closeBelow the transport below stays open and its owner has to close it.
    if (a->closeBelow && a->below)
        pjmedia_transport_close(a->below);
    // Last, because a lies in this pool and is gone afterwards.
    pj_pool_release(a->pool);
    return PJ_SUCCESS;
}

// Filled by position, so the order must match pjmedia_transport_op. The old attach entry is null,
// as attach2 takes its place. One table serves all adapters and holds no state of a call.
pjmedia_transport_op g_operations = {
    &getInfo,
    nullptr,
    &detach,
    &sendRtp,
    &sendRtcp,
    &sendRtcp2,
    &mediaCreate,
    &encodeSdp,
    &mediaStart,
    &mediaStop,
    &simulateLost,
    &destroy,
    &attach2,
};

} // namespace

// On failure nothing is stored in adapter and base is left open, so it still belongs to the
// caller.
pj_status_t call_trace_transport_create(
    pjmedia_endpt *endpoint, int call, pjmedia_transport *base, bool closeBase, pjmedia_transport **adapter)
{
    if (!endpoint || !base || !adapter)
        return PJ_EINVAL;
    pj_pool_t *pool = pjmedia_endpt_create_pool(endpoint, "call_trace_tp%p", 512, 512);
    if (!pool)
        return PJ_ENOMEM;
    // Zeroed, so no stream counts as attached until attach2 runs.
    auto *a = PJ_POOL_ZALLOC_T(pool, TraceAdapter);
    a->pool = pool;
    a->below = base;
    a->closeBelow = closeBase;
    a->call = call;
    pj_ansi_strncpy(a->base.name, pool->obj_name, sizeof a->base.name);
    a->base.type = static_cast<pjmedia_transport_type>(PJMEDIA_TRANSPORT_TYPE_USER + 1);
    a->base.op = &g_operations;
    *adapter = &a->base;
    return PJ_SUCCESS;
}
