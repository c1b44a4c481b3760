// The report writer: the trace's summary, its RTP records with the load and address
// samples among them, then its RTCP records, deflated into a gzip file on the fly.

#include "call_trace_report.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns the trace of one call into report text and hands it to a writer that gathers it in blocks,
// compresses each full block and writes the result to a new file. call_trace_write_report drives
// the work: it opens the writer, prints the summary and the records, and calls finish last. The
// writer keeps its first error and ignores text printed after it, so the printing helpers need no
// checks of their own. Unless finish succeeds, leaving the scope closes and removes the created
// file.
constexpr size_t kBlock = 16 * 1024;
constexpr size_t kLine = 1024;

// Owns the descriptor and the zlib stream but only borrows dirfd and name: both must stay valid as
// long as the object, because the destructor uses them to remove the file. The two 16 KiB buffers
// are members, so an instance on the stack takes more than 32 KiB of it.
class GzipFile
{
public:
    GzipFile(int dirfd, const char *name)
        : m_dirfd(dirfd)
        , m_name(name)
    {
        // With O_EXCL an existing name fails with EEXIST. m_fd then stays negative, so the
        // destructor leaves that other file alone.
        m_fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        std::memset(&m_zip, 0, sizeof m_zip);
        // 15 is the largest zlib window (32 KiB), and the added 16 asks for a gzip header and
        // trailer instead of the zlib ones. The zeroed stream selects zlib's default allocator.
        if (deflateInit2(&m_zip, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            m_error = ENOMEM;
            return;
        }
        // Set only once zlib holds memory for the stream, so deflateEnd is not called on one that
        // was never set up.
        m_zipOpen = true;
    }

    ~GzipFile()
    {
        if (m_zipOpen)
            deflateEnd(&m_zip);
        // After a successful finish m_fd is -1 and the file stays; an early return or an error
        // leaves it open until here.
        if (m_fd >= 0) {
            close(m_fd);
            unlinkat(m_dirfd, m_name, 0); // not finished: no partial report stays
        }
    }

    bool ok() const { return m_error == 0; }
    int error() const { return m_error; }

    void print(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_error)
            return;
        char line[kLine];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n < 0)
            return;
        // vsnprintf returns the length it wanted, not the length it stored. For a wanted length of
        // 1500 only the 1023 stored characters are passed on, so a line has to fit in that
        // together with its line end.
        put(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }

    // Flushes, syncs and closes; 0 or the first error.
    int finish()
    {
        // Z_FINISH also takes the text still waiting in m_in, so the last block need not be full.
        if (!m_error)
            deflateBlock(Z_FINISH);
        // Synced before closing, so that a disk error the kernel reports late still fails the
        // report.
        if (!m_error && fsync(m_fd) != 0)
            m_error = errno;
        if (m_error)
            return m_error;
        int fd = m_fd;
        // Cleared before close, since Linux frees the descriptor even when close fails and it must
        // not be closed twice. The destructor then skips the file, so the failure branch removes
        // it itself.
        m_fd = -1;
        if (close(fd) != 0) {
            m_error = errno;
            unlinkat(m_dirfd, m_name, 0);
        }
        return m_error;
    }

private:
    void put(const char *text, size_t length)
    {
        // Fills m_in and deflates it whenever it is full. With 16380 bytes waiting and 10 to add,
        // 4 complete the block and the other 6 start the next one. A failed deflateBlock leaves
        // the block full, and the m_error test is what ends the loop then.
        while (length && !m_error) {
            size_t room = kBlock - m_used;
            size_t n = length < room ? length : room;
            std::memcpy(m_in + m_used, text, n);
            m_used += n;
            text += n;
            length -= n;
            if (m_used == kBlock)
                deflateBlock(Z_NO_FLUSH);
        }
    }

    void deflateBlock(int flush)
    {
        m_zip.next_in = reinterpret_cast<Bytef *>(m_in);
        m_zip.avail_in = static_cast<uInt>(m_used);
        int result = Z_OK;
        // A full output buffer means zlib may hold more, so deflate is called again until it
        // leaves room. If nothing was left after all, it returns Z_BUF_ERROR, which is harmless
        // and ends a normal round. With Z_FINISH the loop goes on until Z_STREAM_END, when the
        // gzip trailer is out.
        do {
            m_zip.next_out = reinterpret_cast<Bytef *>(m_out);
            m_zip.avail_out = sizeof m_out;
            result = deflate(&m_zip, flush);
            if (result == Z_STREAM_ERROR) {
                m_error = EIO;
                return;
            }
            if (!writeAll(m_out, sizeof m_out - m_zip.avail_out))
                return;
        } while (m_zip.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        m_used = 0;
    }

    bool writeAll(const char *data, size_t length)
    {
        while (length) {
            ssize_t n = write(m_fd, data, length);
            // A signal before any byte was written is not an error; a short write is handled by
            // advancing data and trying the rest.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so it is reported as a full disk rather than
                // retried forever.
                m_error = n < 0 ? errno : ENOSPC;
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    int m_dirfd;
    const char *m_name;
    int m_fd = -1;
    int m_error = 0;
    bool m_zipOpen = false;
    z_stream m_zip;
    char m_in[kBlock];
    char m_out[kBlock];
    size_t m_used = 0;
};

const char *yesNo(bool on)
{
    return on ? "YES" : "NO";
}

const char *direction(int dir)
{
    switch (dir) {
    case CALL_TRACE_DIR_ENC:
        return "ENC";
    case CALL_TRACE_DIR_DEC:
        return "DEC";
    case CALL_TRACE_DIR_ENCDEC:
        return "ENCDEC";
    default:
        return "NONE";
    }
}

// Numeric text and host-order port of an IPv4 address. The preset text remains if inet_ntop fails.
struct Address
{
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    int port = 0;
    explicit Address(const pj_sockaddr_in &a)
    {
        in_addr in;
        in.s_addr = a.sin_addr.s_addr;
        inet_ntop(AF_INET, &in, text, sizeof text);
        // The port is stored in network order: the bytes 0x1F 0x90 become 8080.
        port = ntohs(a.sin_port);
    }
};

void summary(GzipFile &out, const call_trace_ctx &ctx)
{
    const call_trace_codec &c = ctx.codec;
    out.print("Call summary:\r\n");
    out.print("    Call Id: %d\r\n", ctx.call_id);
    out.print("    Codec name: %.*s\r\n", static_cast<int>(std::strlen(c.name)), c.name);
    out.print("    SRTP: %s\r\n", ctx.srtp ? "ON" : "OFF");
    out.print("    SSRC: %d\r\n", static_cast<int>(ctx.ssrc));
    // The entries refer to the addresses inside ctx. Each format must take a string and then an
    // int, as the loop passes the text and the port to all of them.
    const struct
    {
        const char *format;
        const pj_sockaddr_in &address;
    } addresses[] = {
        {"    Local RTP address: %s:%d\r\n", ctx.local_rtp},
        {"    Local RTPC address: %s:%d\r\n", ctx.local_rtcp},
        {"    Remote RTP address: %s:%d\r\n", ctx.remote_rtp},
        {"    Remote RTCP address: %s:%d\r\n", ctx.remote_rtcp},
    };
    for (const auto &a : addresses) {
        Address text(a.address);
        out.print(a.format, text.text, text.port);
    }
    out.print("    Codec params:\r\n");
    out.print("        Clock rate: %d\r\n", static_cast<int>(c.clock_rate));
    out.print("        Channel count: %d\r\n", static_cast<int>(c.channel_cnt));
    out.print("        Average bps: %d\r\n", static_cast<int>(c.avg_bps));
    out.print("        Max bps: %d\r\n", static_cast<int>(c.max_bps));
    out.print("        Decoder frame ptime: %d\r\n", static_cast<int>(c.dec_ptime));
    out.print("        Encoder ptime (or 0 if equal to decoder): %d\r\n", static_cast<int>(c.enc_ptime));
    out.print("        Bits/sample in the PCM side: %d\r\n", static_cast<int>(c.pcm_bits));
    out.print("        Payload type: %d\r\n", static_cast<int>(c.pt));
    out.print("        Number of frames per packet: %d\r\n", static_cast<int>(c.frm_per_pkt));
    out.print("        Voice Activity Detector: %s\r\n", yesNo(c.vad));
    out.print("        Comfort Noise Generator: %s\r\n", yesNo(c.cng));
    out.print("        Perceptual Enhancement: %s\r\n", yesNo(c.penh));
    out.print("        Packet loss concealment: %s\r\n", yesNo(c.plc));
    if (c.enc_fmtp_cnt) {
        out.print("        Encoder's fmtp params:\r\n");
        for (unsigned i = 0; i < c.enc_fmtp_cnt; ++i)
            out.print("            %.*s=%.*s\r\n", static_cast<int>(std::strlen(c.enc_fmtp[i][0])), c.enc_fmtp[i][0],
                static_cast<int>(std::strlen(c.enc_fmtp[i][1])), c.enc_fmtp[i][1]);
    }
    if (c.dec_fmtp_cnt) {
        out.print("        Decoder's fmtp params\r\n");
        for (unsigned i = 0; i < c.dec_fmtp_cnt; ++i)
            out.print("        %.*s=%.*s\r\n", static_cast<int>(std::strlen(c.dec_fmtp[i][0])), c.dec_fmtp[i][0],
                static_cast<int>(std::strlen(c.dec_fmtp[i][1])), c.dec_fmtp[i][1]);
    }
    out.print("\r\n");
    out.print("\r\n");
    out.print("Captured data:\r\n");
}

// Writes no line end, so that the caller can put its own label before the figures and must end the
// line itself.
void mathStat(GzipFile &out, const pj_math_stat &s)
{
    out.print("NSAMPLES: %d MAX: %d MIN: %d LAST: %d MEAN: %d FMEAN: %.3f VAR: %d", static_cast<int>(s.n), s.max, s.min,
        s.last, s.mean, s.fmean_, static_cast<int>(s.m2_));
}

void streamStat(GzipFile &out, const pjmedia_rtcp_stream_stat &s)
{
    out.print("TIME LAST UPDATE: %d.%d UPDATE CNT: %d TOTAL PKTS: %d TOTAL BYTES: %d DISCARDED: %d LOSS: %d "
              "REORDERD: %d DUP: %d LOSS TYPE BURST: %s LOSS TYPE RANDOM: %s\r\n",
        static_cast<int>(s.update.sec), static_cast<int>(s.update.msec), static_cast<int>(s.update_cnt),
        static_cast<int>(s.pkt), static_cast<int>(s.bytes), static_cast<int>(s.discard), static_cast<int>(s.loss),
        static_cast<int>(s.reorder), static_cast<int>(s.dup), yesNo(s.loss_type.burst), yesNo(s.loss_type.random));
    out.print("LOSS PERIOD STATS: ");
    mathStat(out, s.loss_period);
    out.print("\r\n");
    out.print("JITTER STATS: ");
    mathStat(out, s.jitter);
    out.print("\r\n");
}

// A null stop means the writing cannot be cancelled. Relaxed order is enough because the flag
// announces no other data.
bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

int call_trace_write_report(const call_trace_ctx *ctx, int dirfd, const char *name, const std::atomic<bool> *stop)
{
    GzipFile out(dirfd, name);
    if (!out.ok())
        return out.error();
    summary(out, *ctx);

    const unsigned procCount = ctx->proc.count();
    const unsigned ifaceCount = ctx->ifaces.count();
    unsigned procNext = 0, ifaceNext = 0;
    const unsigned rtpCount = ctx->rtp.count();
    for (unsigned i = 0; i < rtpCount && out.ok(); ++i) {
        // Looked at for records 0, 1024, 2048 and so on, which keeps the check cheap. Returning
        // here lets the destructor of out remove the file.
        if ((i & 1023) == 0 && stopped(stop))
            return ECANCELED;
        // The ring slot of record i. Once the ring has wrapped, counting starts at write: with
        // write at 5, record 0 is in slot 5, and the modulo carries the count over the end to slot
        // 0.
        const unsigned h = ctx->rtp.wrapped ? (ctx->rtp.write + i) % CALL_TRACE_RTP_CAPACITY : i;
        const call_trace_rtp &r = ctx->rtp.at(i);
        out.print("RTP: DIR: %s TS: %d.%d RTP_TS: %d RTP_SEQ: %d\r\n", direction(r.dir), static_cast<int>(r.ts.sec),
            static_cast<int>(r.ts.msec), static_cast<int>(r.rtp_ts), static_cast<int>(r.rtp_seq));
        // Sent packets have no jitter buffer figures; the transport adapter leaves them zero.
        if (r.dir == CALL_TRACE_DIR_DEC) {
            const call_trace_jb &jb = r.jb;
            out.print("JB: FRM SIZE: %d MIN PREFETCH: %d MAX PREFETCH: %d PREFETCH: %d SIZE: %d\r\n", jb.frame_size,
                jb.min_prefetch, jb.max_prefetch, jb.prefetch, jb.size);
            out.print("JB: AVG DELAY: %d MIN DELAY: %d MAX DELAY: %d STD DELAY: %d AVG BURST: %d LOST: %d DISCARD: %d "
                      "EMPY: %d\r\n",
                jb.avg_delay, jb.min_delay, jb.max_delay, jb.dev_delay, jb.avg_burst, jb.lost, jb.discard, jb.empty);
        }
        // The samples are spread by slot, not by time: a record whose slot is a multiple of
        // CALL_TRACE_PROC_EVERY is followed by the next unprinted sample, until procNext reaches
        // the count.
        if (h % CALL_TRACE_PROC_EVERY == 0 && procNext < procCount) {
            const call_trace_proc &p = ctx->proc.at(procNext++);
            out.print("PROC: TCPU: %3.3f PCPU: %3.3f USED MEM: %lld FREE MEM: %lld\r\n", p.total_cpu, p.process_cpu,
                static_cast<long long>(p.working_set), static_cast<long long>(p.available));
        }
        if (h % CALL_TRACE_IFACES_EVERY == 0 && ifaceNext < ifaceCount) {
            const call_trace_ifaces &a = ctx->ifaces.at(ifaceNext++);
            // An address takes at most 16 characters with its blank, so after the 11 of the label
            // the line has room for 63 addresses.
            char line[kLine] = "INTERFACES:";
            size_t used = std::strlen(line);
            for (unsigned k = 0; k < a.count && k < CALL_TRACE_MAX_IFACES; ++k) {
                Address text(a.addr[k]);
                used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, " %s", text.text));
            }
            out.print("%s\r\n", line);
        }
    }

    out.print("\r\n");
    const unsigned rtcpCount = ctx->rtcp.count();
    for (unsigned i = 0; i < rtcpCount && out.ok(); ++i) {
        // Checked more often than for RTP, every 128 records, because one RTCP record prints ten
        // lines.
        if ((i & 127) == 0 && stopped(stop))
            return ECANCELED;
        const call_trace_rtcp &r = ctx->rtcp.at(i);
        const pjmedia_rtcp_stat &s = r.stat;
        out.print("RTCP: TS: %d.%d INTERVAL: %d SESSION START: %d.%d\r\n", static_cast<int>(r.ts.sec),
            static_cast<int>(r.ts.msec), static_cast<int>(r.interval), static_cast<int>(s.start.sec),
            static_cast<int>(s.start.msec));
        out.print("ENC STREAM STATS: ");
        streamStat(out, s.tx);
        out.print("DEC STREAM STATS: ");
        streamStat(out, s.rx);
        out.print("Round trip delay stat: ");
        mathStat(out, s.rtt);
        out.print("\r\n");
        out.print("LAST TX RTP TS: %d LAST TX RTP SEQ: %d\r\n", static_cast<int>(s.rtp_tx_last_ts),
            static_cast<int>(s.rtp_tx_last_seq));
        out.print("\r\n");
    }
    // Catches a stop set after the last check in the loops, before the final flush and the sync to
    // disk.
    if (stopped(stop))
        return ECANCELED;
    return out.finish();
}
