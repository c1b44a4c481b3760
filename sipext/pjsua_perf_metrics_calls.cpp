// Session reports of the "vq-rtcpxr" event: each audio stream of a call leaves its
// statistics behind when it goes (a hold or an update replaces the stream, so a call
// may have several), and the call's end publishes one report built from them.

#include "pjsua_perf_metrics.h"

#include "VoiceQualityReport.h"
#include "pjsua_perf_metrics_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <ctime>
#include <string>

using namespace sipext;

namespace {

// What the streams of one call left behind; under the module's mutex.
struct CallRecord
{
    // False marks a free slot; the first audio stream to leave statistics claims it and the call's
    // end frees it.
    bool used = false;
    pjsua_acc_id acc_id = PJSUA_INVALID_ID;
    VoiceQualitySession session; // identities, addresses, the last stream's codec
    // Packet counts are summed over the call's streams, so the loss rates cover the whole call and
    // not just its last stream.
    unsigned long long rxPackets = 0;
    unsigned long long rxLost = 0;
    unsigned long long rxDiscarded = 0;
    unsigned long long txPackets = 0;
    unsigned long long txLost = 0;
    // Set once a stream has had a receiver report from the peer, the source of the tx loss and
    // jitter.
    bool peerReported = false;
    double rxJitterSum = 0; // microseconds x samples
    double rxJitterSamples = 0;
    double txJitterSum = 0;
    double txJitterSamples = 0;
    double rttSum = 0;
    double rttSamples = 0;
};

// Indexed by call id, which both hooks check against the array's bounds before use.
CallRecord g_calls[PJSUA_MAX_CALLS];

class ModuleLock
{
public:
    // The mutex can't be taken before the module starts, so test the object before touching shared
    // state; the destructor unlocks only what was taken.
    ModuleLock()
        : m_locked(perfMetricsLock())
    { }
    ~ModuleLock()
    {
        if (m_locked)
            perfMetricsUnlock();
    }
    explicit operator bool() const { return m_locked; }

private:
    bool m_locked;
};

std::string printUri(const pjsip_uri *uri)
{
    char text[512];
    // The print gives a length, not a terminated string, and a negative one if the URI doesn't
    // fit; that case and a null URI both give an empty string.
    int length = uri ? pjsip_uri_print(PJSIP_URI_IN_FROMTO_HDR, uri, text, sizeof text) : 0;
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

std::string toString(const pj_str_t &text)
{
    return text.slen > 0 ? std::string(text.ptr, static_cast<size_t>(text.slen)) : std::string();
}

std::string printAddress(const pj_sockaddr &address, unsigned &port)
{
    char text[PJ_INET6_ADDRSTRLEN + 1] = "";
    // An unset address gives an empty string and port 0, so port is written on both paths.
    if (!pj_sockaddr_has_addr(&address)) {
        port = 0;
        return std::string();
    }
    pj_sockaddr_print(&address, text, sizeof text, 0);
    port = pj_sockaddr_get_port(&address);
    return text;
}

void addMean(double &sum, double &samples, const pj_math_stat &stat)
{
    // Mean times count restores each stream's sum, so streams weigh by their samples. Means of
    // 2000 over 10 samples and 5000 over 30 add up to 170000 over 40, or 4250 microseconds, where
    // averaging the two means would give 3500.
    if (stat.n <= 0)
        return;
    sum += static_cast<double>(stat.mean) * stat.n;
    samples += stat.n;
}

unsigned meanMs(double sum, double samples)
{
    // Turns microseconds into milliseconds, rounded to nearest: a sum of 30000 over 20 samples is
    // 1500 microseconds and gives 2. No samples give 0, so a caller that must tell "unknown" from
    // zero checks the count itself.
    return samples > 0 ? static_cast<unsigned>(sum / samples / 1000.0 + 0.5) : 0;
}

double percent(unsigned long long part, unsigned long long whole)
{
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The call's dialog: who is who, and the Call-ID and tags; under the stack's lock.
void readDialog(pjsua_call *call, VoiceQualitySession &session)
{
    // An outgoing call still being set up may have no invite session yet; its dialog is then found
    // in async_call.
    pjsip_dialog *dlg = call->inv ? call->inv->dlg : call->async_call.dlg;
    if (!dlg)
        return;
    session.callId = toString(dlg->call_id->id);
    session.localId = printUri(dlg->local.info->uri);
    session.remoteId = printUri(dlg->remote.info->uri);
    session.localTag = toString(dlg->local.info->tag);
    session.remoteTag = toString(dlg->remote.info->tag);
    session.localOriginated = dlg->role == PJSIP_ROLE_UAC;
}

void readStream(pjmedia_stream *strm, const pjmedia_stream_info &info, VoiceQualitySession &session)
{
    pjmedia_transport_info transport;
    pjmedia_transport_info_init(&transport);
    if (pjmedia_transport *tp = pjmedia_stream_get_transport(strm)) {
        // If the transport can't be queried, the local address keeps what an earlier stream of the
        // call stored.
        if (pjmedia_transport_get_info(tp, &transport) == PJ_SUCCESS)
            session.localIp = printAddress(transport.sock_info.rtp_addr_name, session.localPort);
    }
    session.remoteIp = printAddress(info.rem_addr, session.remotePort);
    session.localSsrc = info.ssrc;
    pjmedia_stream_rtp_sess_info rtp {};
    // The SSRC seen in received RTP is preferred; the one from the stream's settings is the
    // fallback.
    if (pjmedia_stream_get_rtp_session_info(strm, &rtp) == PJ_SUCCESS && rtp.rx_rtp)
        session.remoteSsrc = rtp.rx_rtp->peer_ssrc;
    else if (info.has_rem_ssrc)
        session.remoteSsrc = info.rem_ssrc;

    VoiceQualityMetrics &local = session.local;
    local.payloadType = static_cast<int>(info.fmt.pt);
    local.payloadName = toString(info.fmt.encoding_name);
    local.sampleRate = info.fmt.clock_rate;
    if (info.param) {
        local.frameMs = info.param->info.frm_ptime;
        local.framesPerPacket = info.param->setting.frm_per_pkt;
        local.silenceSuppression = info.param->setting.vad != 0;
        // A frame count of 0 is taken as 1. Frames of 20 ms, two per packet, make 40 ms packets
        // and so 25 packets per second.
        unsigned packetMs = local.frameMs * (local.framesPerPacket ? local.framesPerPacket : 1);
        local.packetsPerSecond = packetMs ? 1000 / packetMs : 0;
    }

    pjmedia_jb_state jb;
    if (pjmedia_stream_get_stat_jbuf(strm, &jb) == PJ_SUCCESS && local.frameMs) {
        local.hasJitterBuffer = true;
        // A fixed jitter buffer has equal prefetch bounds; different ones mean it may adapt.
        local.adaptiveJitterBuffer = jb.min_prefetch != jb.max_prefetch;
        local.jitterBufferNominal = jb.avg_delay;
        local.jitterBufferMax = jb.max_delay;
        // The capacity is counted in frames, so it needs the frame length to become milliseconds.
        local.jitterBufferAbsoluteMax = jb.max_count * local.frameMs;
    }
}

VoiceQualitySession sessionOf(const CallRecord &record)
{
    VoiceQualitySession session = record.session;
    VoiceQualityMetrics &local = session.local;
    local.hasPacketLoss = true;
    // The received count leaves out lost packets, so the expected total is the sum of both: 950
    // received and 50 lost give 5 percent.
    local.networkLossRate = percent(record.rxLost, record.rxPackets + record.rxLost);
    local.jitterBufferDiscardRate = percent(record.rxDiscarded, record.rxPackets + record.rxLost);
    local.hasDelay = true;
    // With no round-trip samples the value is -1, not 0, which would read as a measured delay.
    local.roundTrip = record.rttSamples > 0 ? static_cast<int>(meanMs(record.rttSum, record.rttSamples)) : -1;
    local.interarrivalJitter = meanMs(record.rxJitterSum, record.rxJitterSamples);

    session.hasRemote = record.peerReported;
    VoiceQualityMetrics &remote = session.remote;
    remote.start = local.start;
    remote.stop = local.stop;
    remote.hasPacketLoss = true;
    // Sent packets already include those lost on the way, so nothing is added to the total here.
    remote.networkLossRate = percent(record.txLost, record.txPackets);
    remote.jitterBufferDiscardRate = -1; // the peer's receiver reports do not say
    remote.hasDelay = true;
    // The round trip is measured on this side and serves for both directions.
    remote.roundTrip = local.roundTrip;
    remote.interarrivalJitter = meanMs(record.txJitterSum, record.txJitterSamples);
    return session;
}

} // namespace

namespace sipext {

void resetCallRecords()
{
    for (CallRecord &record : g_calls)
        record = CallRecord();
}

} // namespace sipext

void pjsua_perf_metrics_on_stream_destroyed(pjsua_call_id call_id, pjmedia_stream *strm, unsigned)
{
    if (call_id < 0 || call_id >= static_cast<int>(PJSUA_MAX_CALLS) || !strm)
        return;
    ModuleLock lock;
    if (!lock)
        return;
    // The stack calls this under its lock, with the call's dialog locked.
    pjsua_call *call = &pjsua_var.calls[call_id];
    // Accounts without a session for this event leave no record, so the call's end has nothing to
    // publish for them.
    if (!perfMetricsHasSession(call->acc_id, PJSUA_PERF_METRICS_VQ_RTCPXR))
        return;
    pjmedia_stream_info info;
    pjmedia_rtcp_stat stat;
    if (pjmedia_stream_get_info(strm, &info) != PJ_SUCCESS || info.type != PJMEDIA_TYPE_AUDIO
        || pjmedia_stream_get_stat(strm, &stat) != PJ_SUCCESS)
        return;

    CallRecord &record = g_calls[call_id];
    // A record left in this slot by another account's call is dropped, so that its counts don't
    // leak into this one.
    if (!record.used || record.acc_id != call->acc_id) {
        record = CallRecord();
        record.used = true;
        record.acc_id = call->acc_id;
        // The start is taken from the call's first recorded stream and kept for later ones, while
        // the stop time moves on with each stream.
        record.session.local.start = stat.start.sec;
    }
    std::time_t start = record.session.local.start;
    readDialog(call, record.session);
    readStream(strm, info, record.session);
    record.session.local.start = start;
    record.session.local.stop = std::time(nullptr);

    record.rxPackets += stat.rx.pkt;
    record.rxLost += stat.rx.loss;
    record.rxDiscarded += stat.rx.discard;
    record.txPackets += stat.tx.pkt;
    record.txLost += stat.tx.loss;
    record.peerReported = record.peerReported || stat.tx.update_cnt > 0;
    addMean(record.rxJitterSum, record.rxJitterSamples, stat.rx.jitter);
    addMean(record.txJitterSum, record.txJitterSamples, stat.tx.jitter);
    addMean(record.rttSum, record.rttSamples, stat.rtt);
}

void pjsua_perf_metrics_on_call_state(pjsua_call_id call_id)
{
    if (call_id < 0 || call_id >= static_cast<int>(PJSUA_MAX_CALLS))
        return;
    {
        // Calls without a record leave early. The block ends here to release the mutex before the
        // call's state is queried, which takes the stack's lock.
        ModuleLock lock;
        if (!lock || !g_calls[call_id].used)
            return;
    }
    // Outside the module's mutex: the stack's lock comes first.
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS || info.state != PJSIP_INV_STATE_DISCONNECTED)
        return;
    ModuleLock lock;
    if (!lock)
        return;
    // The record is taken out before the checks below, so it is gone even if nothing is published,
    // and a repeated disconnect can't report the call twice. It was unguarded between the two
    // locks, hence the second look at used.
    CallRecord record = g_calls[call_id];
    g_calls[call_id] = CallRecord();
    if (!record.used || !perfMetricsHasSession(record.acc_id, PJSUA_PERF_METRICS_VQ_RTCPXR))
        return;
    std::string body = buildVoiceQualitySessionReport(sessionOf(record));
    // This points into body without copying, so body must live until publish has made its own
    // copy. Publish takes the mutex again while it is held here, which works because the mutex is
    // recursive.
    pj_str_t text = pj_str(const_cast<char *>(body.c_str()));
    pjsua_perf_metrics_publish(record.acc_id, PJSUA_PERF_METRICS_VQ_RTCPXR, &text, nullptr);
}
