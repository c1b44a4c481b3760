// The per-call media trace: its rings fed through the media callback, the hand-over
// of a context from the media threads, and the gzip report with its file rules.

#include "call_trace.h"
#include "call_trace_report.h"

#include "GzipText.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Slot number shared by the tests that go through the callback. Each of them has to take its
// context out again before the next one puts its own in, since they all use this one slot.
constexpr int kLine = 3;

// Builds a record whose fields all follow from the sequence, so a test can tell which record it
// finds in a ring: rtp_ts / 160 gives the sequence back, while rtp_seq keeps only its low 16 bits.
call_trace_rtp rtpRecord(unsigned sequence, int dir = CALL_TRACE_DIR_ENC)
{
    call_trace_rtp r {};
    r.dir = dir;
    // Fifty records of 20 ms make one second, so sequence 125 lands 2 s after the base with 500 ms
    // in the second part.
    r.ts = {1700000000 + long(sequence / 50), long(sequence % 50) * 20};
    r.rtp_ts = sequence * 160;
    r.rtp_seq = sequence & 0xffff;
    // Jitter buffer values go on received records only; the report test counts one JB block for
    // each DEC record and none for ENC.
    if (dir == CALL_TRACE_DIR_DEC)
        r.jb = {160, 1, 15, 2, 3, 40, 20, 60, 5, 1, 7, 2, 4};
    return r;
}

// Builds a report that can be recognised by n: rx.pkt is n itself, tx.pkt twice that. With n = 2
// the report text shows 4 sent packets, time 1700000002.500 and last RTP timestamp 16000.
call_trace_rtcp rtcpRecord(unsigned n)
{
    call_trace_rtcp r;
    // Fields not set below must read as zero, because the report test expects texts such as UPDATE
    // CNT: 0 and VAR: 0.
    std::memset(&r, 0, sizeof r);
    r.ts = {1700000000 + long(n), 500};
    r.interval = 40000;
    r.stat.start = {1700000000, 250};
    r.stat.rx.pkt = n;
    r.stat.tx.pkt = n * 2;
    r.stat.rtt.n = 1;
    r.stat.rtt.max = r.stat.rtt.min = r.stat.rtt.last = r.stat.rtt.mean = 1200;
    r.stat.rtt.fmean_ = 1200.5f;
    r.stat.rtp_tx_last_ts = n * 8000;
    r.stat.rtp_tx_last_seq = static_cast<pj_uint16_t>(n);
    return r;
}

// A context in the line's slot, taken out and freed at the end.
struct SlotContext
{
    call_trace_ctx *ctx = call_trace_ctx_create();
    // EXPECT is used because a gtest ASSERT returns from the function, which a constructor does
    // not allow; the test checks the pointer itself afterwards.
    SlotContext() { EXPECT_TRUE(call_trace_slot_put(kLine, ctx)); }
    ~SlotContext() { call_trace_ctx_destroy(call_trace_slot_take(kLine, false)); }
};

TEST(CallTraceTest, RingsFedThroughTheCallbackKeepTheNewestRecordsAndSetWrapped)
{
    SlotContext slot;
    ASSERT_NE(slot.ctx, nullptr);
    const unsigned extraRtp = 1000, extraRtcp = 10;
    // Runs 1000 records past the capacity, so sequences 0 to 999 are overwritten and at(0) must
    // give sequence 1000.
    for (unsigned i = 0; i < CALL_TRACE_RTP_CAPACITY + extraRtp; ++i) {
        call_trace_rtp r = rtpRecord(i);
        call_trace_cb(kLine, CALL_TRACE_RTP, &r);
    }
    for (unsigned i = 0; i < CALL_TRACE_RTCP_CAPACITY + extraRtcp; ++i) {
        call_trace_rtcp r = rtcpRecord(i);
        call_trace_cb(kLine, CALL_TRACE_RTCP, &r);
    }
    const call_trace_ctx &ctx = *slot.ctx;
    struct Case
    {
        const char *ring;
        bool wrapped;
        unsigned count, capacity, oldest, newest;
    } cases[] = {
        {"rtp", ctx.rtp.wrapped, ctx.rtp.count(), CALL_TRACE_RTP_CAPACITY, ctx.rtp.at(0).rtp_ts / 160,
            ctx.rtp.at(ctx.rtp.count() - 1).rtp_ts / 160},
        {"rtcp", ctx.rtcp.wrapped, ctx.rtcp.count(), CALL_TRACE_RTCP_CAPACITY, ctx.rtcp.at(0).stat.rx.pkt,
            ctx.rtcp.at(ctx.rtcp.count() - 1).stat.rx.pkt},
    };
    // Both rings obey the same rule: with capacity C and E extra records, the oldest left is E and
    // the newest C + E - 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ring);
        const unsigned extra = std::strcmp(c.ring, "rtp") == 0 ? extraRtp : extraRtcp;
        EXPECT_TRUE(c.wrapped);
        EXPECT_EQ(c.count, c.capacity);
        EXPECT_EQ(c.oldest, extra) << "the oldest records were overwritten";
        EXPECT_EQ(c.newest, c.capacity + extra - 1);
    }
    // One address sample per 1024 RTP records, wrapped at its own capacity.
    EXPECT_TRUE(ctx.ifaces.wrapped);
    // The write index starts again after one lap, so the samples taken less one ring length give
    // its expected position.
    EXPECT_EQ(ctx.ifaces.write, (CALL_TRACE_RTP_CAPACITY + extraRtp) / CALL_TRACE_IFACES_EVERY - 120);
    // Load samples are expected only when the context has has_query set, so the ring is not
    // checked otherwise.
    if (ctx.has_query) {
        EXPECT_TRUE(ctx.proc.wrapped);
        EXPECT_EQ(ctx.proc.write, (CALL_TRACE_RTP_CAPACITY + extraRtp) / CALL_TRACE_PROC_EVERY - 960);
    }
    // Overwriting old records is normal ring behaviour and must not count as dropping.
    EXPECT_EQ(ctx.rtp.dropped, 0u);
}

// Measures one context three times, when empty, after a short call and after two laps of the
// rings, to show that memory grows with the records held and then stops growing.
TEST(CallTraceTest, ShortTraceHoldsLittleMemoryAndFullOneStaysBounded)
{
    call_trace_ctx *ctx = call_trace_ctx_create();
    ASSERT_NE(ctx, nullptr);
    const size_t empty = call_trace_ctx_bytes(ctx);
    for (unsigned i = 0; i < 1000; ++i) // a 10 s call, both directions
        call_trace_add_rtp(ctx, rtpRecord(i, i % 2 ? CALL_TRACE_DIR_DEC : CALL_TRACE_DIR_ENC));
    call_trace_add_rtcp(ctx, rtcpRecord(1));
    const size_t shortCall = call_trace_ctx_bytes(ctx);
    // Two laps, so a ring that went on growing after its first wrap would break the upper bound
    // below.
    for (unsigned i = 0; i < 2 * CALL_TRACE_RTP_CAPACITY; ++i)
        call_trace_add_rtp(ctx, rtpRecord(i));
    for (unsigned i = 0; i < 2 * CALL_TRACE_RTCP_CAPACITY; ++i)
        call_trace_add_rtcp(ctx, rtcpRecord(i));
    const size_t full = call_trace_ctx_bytes(ctx);
    call_trace_ctx_destroy(ctx);
    EXPECT_LT(empty, 16u * 1024);
    EXPECT_LT(shortCall, 256u * 1024) << "a short call must not hold the full rings";
    // The bound adds up the four rings at full capacity; the size of the empty context is allowed
    // on top for everything else it holds.
    const size_t rings = CALL_TRACE_RTP_CAPACITY * sizeof(call_trace_rtp)
        + CALL_TRACE_RTCP_CAPACITY * sizeof(call_trace_rtcp) + CALL_TRACE_PROC_CAPACITY * sizeof(call_trace_proc)
        + CALL_TRACE_IFACES_CAPACITY * sizeof(call_trace_ifaces);
    EXPECT_LE(full, rings + empty) << "never more than the capacities";
    // The lower bound proves that the RTP ring really filled up; without it a byte count that
    // missed the rings would pass.
    EXPECT_GE(full, CALL_TRACE_RTP_CAPACITY * sizeof(call_trace_rtp));
}

// Media threads record while the context is taken from them: taking waits for the
// callback in progress, after which nothing writes into the context any more (a
// ThreadSanitizer build sees every access).
TEST(CallTraceTest, TakingTheContextFromRunningMediaThreadsStopsTheirWrites)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        call_trace_ctx *ctx = call_trace_ctx_create();
        ASSERT_TRUE(call_trace_slot_put(kLine, ctx));
        // Atomic because both threads read it while this one clears it.
        std::atomic<bool> run {true};
        std::thread media[2];
        for (int t = 0; t < 2; ++t) {
            // The thread number is captured by value, as the loop changes t while the thread is
            // already running. Thread 0 feeds the RTP ring and thread 1 the RTCP ring.
            media[t] = std::thread([&run, t] {
                for (unsigned i = 0; run; ++i) {
                    if (t == 0) {
                        call_trace_rtp r = rtpRecord(i);
                        call_trace_cb(kLine, CALL_TRACE_RTP, &r);
                    } else {
                        call_trace_rtcp r = rtcpRecord(i);
                        call_trace_cb(kLine, CALL_TRACE_RTCP, &r);
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The second argument alternates between rounds, so both ways of taking are tried against
        // running threads.
        call_trace_ctx *taken = call_trace_slot_take(kLine, round % 2 == 0);
        ASSERT_EQ(taken, ctx);
        // These plain fields may be read here only because taking has returned; the threads
        // themselves are still calling the callback.
        const unsigned rtp = taken->rtp.write, rtcp = taken->rtcp.write;
        // Leaves the threads time for a late write, which would move one of the indexes saved
        // above.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(taken->rtp.write, rtp);
        EXPECT_EQ(taken->rtcp.write, rtcp);
        EXPECT_FALSE(call_trace_slot_has(kLine));
        // The threads are stopped only after the checks; stopped earlier, they could not write and
        // the checks would prove nothing.
        run = false;
        for (std::thread &t : media)
            t.join();
        call_trace_ctx_destroy(taken);
    }
}

// ---- the report ----

class CallTraceReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTemporaryFolder("call-trace");
        ASSERT_FALSE(folder.empty());
        // The report takes a bare file name and creates it relative to this directory descriptor.
        dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dirfd, 0);
        ctx = call_trace_ctx_create();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        call_trace_ctx_destroy(ctx);
        close(dirfd);
        std::error_code error;
        // The error_code form does not throw, so a failed removal shows up as a test failure.
        std::filesystem::remove_all(folder, error);
        EXPECT_FALSE(error) << error.message();
    }

    // A call of n RTP records each way, a load sample every 128, two RTCP reports.
    void fill(unsigned n)
    {
        ctx->call_id = 2;
        std::strcpy(ctx->codec.name, "PCMU");
        ctx->codec.clock_rate = 8000;
        ctx->codec.pt = 0;
        ctx->codec.plc = true;
        ctx->codec.dec_fmtp_cnt = 1;
        // The first text is the parameter name and the second its value; the report joins them as
        // annexb=no.
        std::strcpy(ctx->codec.dec_fmtp[0][0], "annexb");
        std::strcpy(ctx->codec.dec_fmtp[0][1], "no");
        ctx->local_rtp.sin_addr.s_addr = htonl(0x7f000001);
        ctx->local_rtp.sin_port = htons(4000);
        ctx->ssrc = 1234;
        // Each step adds two records with the same sequence, so fill(600) puts 1200 in the ring.
        for (unsigned i = 0; i < n; ++i) {
            call_trace_add_rtp(ctx, rtpRecord(i, CALL_TRACE_DIR_ENC));
            call_trace_add_rtp(ctx, rtpRecord(i, CALL_TRACE_DIR_DEC));
        }
        call_trace_add_rtcp(ctx, rtcpRecord(1));
        call_trace_add_rtcp(ctx, rtcpRecord(2));
    }

    std::string path(const char *name) const { return folder + "/" + name; }

    bool exists(const char *name) const
    {
        struct stat st;
        // lstat does not follow links, so a link counts as existing even when its target is
        // missing.
        return lstat(path(name).c_str(), &st) == 0;
    }

    std::string folder;
    int dirfd = -1;
    call_trace_ctx *ctx = nullptr;
};

TEST_F(CallTraceReportTest, ReportHoldsSummaryRecordsAndSamplesInItsLayout)
{
    fill(600);
    ASSERT_EQ(call_trace_write_report(ctx, dirfd, "call.gz", nullptr), 0);
    struct stat st;
    ASSERT_EQ(stat(path("call.gz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = gunzipFile(path("call.gz"));
    ASSERT_FALSE(text.empty());
    // Each part is searched for on its own, so only the order inside a part is checked, not the
    // order of the parts.
    const char *expected[] = {
        "Call summary:\r\n    Call Id: 2\r\n    Codec name: PCMU\r\n    SRTP: OFF\r\n    SSRC: 1234\r\n",
        "    Local RTP address: 127.0.0.1:4000\r\n",
        "        Clock rate: 8000\r\n",
        "        Packet loss concealment: YES\r\n",
        "        Decoder's fmtp params\r\n        annexb=no\r\n",
        "\r\n\r\nCaptured data:\r\nRTP: DIR: ENC TS: 1700000000.0 RTP_TS: 0 RTP_SEQ: 0\r\n",
        "RTP: DIR: DEC TS: 1700000000.20 RTP_TS: 160 RTP_SEQ: 1\r\n"
        "JB: FRM SIZE: 160 MIN PREFETCH: 1 MAX PREFETCH: 15 PREFETCH: 2 SIZE: 3\r\n"
        "JB: AVG DELAY: 40 MIN DELAY: 20 MAX DELAY: 60 STD DELAY: 5 AVG BURST: 1 LOST: 7 DISCARD: 2 EMPY: 4\r\n",
        "RTCP: TS: 1700000002.500 INTERVAL: 40000 SESSION START: 1700000000.250\r\nENC STREAM STATS: TIME LAST UPDATE: "
        "0.0 UPDATE CNT: 0 TOTAL PKTS: 4 ",
        "Round trip delay stat: NSAMPLES: 1 MAX: 1200 MIN: 1200 LAST: 1200 MEAN: 1200 FMEAN: 1200.500 VAR: 0\r\n"
        "LAST TX RTP TS: 16000 LAST TX RTP SEQ: 2\r\n\r\n",
        "INTERFACES:",
    };
    for (const char *part : expected) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos);
    }
    EXPECT_EQ(occurrences(text, "RTP: DIR: ENC"), 600u);
    EXPECT_EQ(occurrences(text, "RTP: DIR: DEC"), 600u);
    EXPECT_EQ(occurrences(text, "JB: FRM SIZE"), 600u);
    // The leading line break counts only lines that begin with RTCP.
    EXPECT_EQ(occurrences(text, "\r\nRTCP: TS:"), 2u);
    // One address sample per 1024 records gives a single one for 1200.
    EXPECT_EQ(occurrences(text, "INTERFACES:"), 1u);
    if (ctx->has_query) {
        EXPECT_EQ(occurrences(text, "PROC: TCPU: "), 1200u / CALL_TRACE_PROC_EVERY);
    }
}

// The name comes from the caller: the report is made anew in the folder given, never
// over an existing file or through a link, and no partial file stays on a failure.
TEST_F(CallTraceReportTest, ExistingFilesAndLinksAreNeverWrittenAndFailuresLeaveNoFile)
{
    fill(50);
    const std::string elsewhere = folder + "-elsewhere";
    // The target does not exist, so a writer that followed the link would create it and the stat
    // below would succeed.
    ASSERT_EQ(symlinkat(elsewhere.c_str(), dirfd, "link.gz"), 0);
    int existing = openat(dirfd, "old.gz", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(existing, 0);
    ASSERT_EQ(write(existing, "keep", 4), 4);
    close(existing);

    EXPECT_EQ(call_trace_write_report(ctx, dirfd, "old.gz", nullptr), EEXIST);
    EXPECT_EQ(call_trace_write_report(ctx, dirfd, "link.gz", nullptr), EEXIST);
    struct stat st;
    EXPECT_NE(stat(elsewhere.c_str(), &st), 0) << "nothing written through the link";
    ASSERT_EQ(stat(path("old.gz").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "the existing file is left as it was";

    // The flag is set before the call, so the report must give up and remove its file.
    std::atomic<bool> stop {true};
    EXPECT_EQ(call_trace_write_report(ctx, dirfd, "stopped.gz", &stop), ECANCELED);
    EXPECT_FALSE(exists("stopped.gz"));
}

// A full disk: the file size limit makes writes fail as ENOSPC would.
TEST_F(CallTraceReportTest, FullDiskEndsTheReportWithAFailureAndNoFile)
{
    fill(20000);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ ends the process by default; when it is ignored, the write fails with EFBIG instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, which lets the process raise it again without privileges.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = call_trace_write_report(ctx, dirfd, "full.gz", nullptr);
    // The limit covers the whole process, so it is lifted before any result is checked, and before
    // the signal gets its old action back.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(result, EFBIG);
    EXPECT_FALSE(exists("full.gz")) << "no partial report";
    // With room again the same report is written whole.
    EXPECT_EQ(call_trace_write_report(ctx, dirfd, "full.gz", nullptr), 0);
    EXPECT_EQ(occurrences(gunzipFile(path("full.gz")), "RTP: DIR: DEC"), 20000u);
}

} // namespace
