// Call reports over real calls: sipp registers the line and answers, a loopback echo
// returns the call's RTP and RTCP, and the stack runs on fake sound devices.

#include "CallScenario.h"
#include "FakeAudioDevices.h"
#include "LoopbackUdpPair.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "call_trace.h"
#include "zorv.h"
#include "zorv_audio.h"
#include "zorv_p.h"

#include "GzipText.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace callscenario;

namespace {

// Makes real calls between the stack and sipp and checks the gzip call reports: their content,
// which requests are refused, and what remains when writing fails or is cut short. The fixture
// brings up the stack with fake sound devices and an RTP echo. A test then starts the network,
// dials, asks for a report during the call and hangs up; ReportRecorder keeps the line and file
// name that the callback delivers. Injected trace records make some reports long enough to be
// interrupted. The helper wide converts byte by byte, so its input must be ASCII.
std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

// Returns every datagram to its sender, on an RTP port and the RTCP port after it.
class RtpEcho
{
public:
    RtpEcho()
    {
        // On failure the port stays 0 and no thread starts; SetUp checks for that.
        m_port = bindLoopbackUdpPair(m_sockets[0], m_sockets[1]);
        if (m_port)
            m_thread = std::thread([this] { run(); });
    }
    ~RtpEcho()
    {
        // The thread must be gone before its sockets are closed, otherwise it could poll a
        // descriptor number that the system has reused. It notices the flag within about 50 ms,
        // the poll timeout.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int s : m_sockets) {
            if (s >= 0)
                close(s);
        }
    }
    int port() const { return m_port; }
    int rtcpEchoed() const { return m_rtcp; }
    int rtpEchoed() const { return m_rtp; }

private:
    void run()
    {
        pollfd fds[2] = {{m_sockets[0], POLLIN, 0}, {m_sockets[1], POLLIN, 0}};
        char buffer[2048];
        while (!m_stop) {
            // A timeout lands here too, which is how an idle loop gets to see m_stop.
            if (poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from {};
                socklen_t length = sizeof from;
                ssize_t n
                    = recvfrom(m_sockets[i], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
                if (n > 0) {
                    sendto(
                        m_sockets[i], buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), length);
                    // Index 1 is the RTCP socket. The test thread reads both counters while this
                    // loop runs, hence the atomics.
                    ++(i == 1 ? m_rtcp : m_rtp);
                }
            }
        }
    }
    // -1 marks a socket that was never opened, which the destructor skips.
    int m_sockets[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_rtcp {0};
    std::atomic<int> m_rtp {0};
    std::thread m_thread;
};

struct Report
{
    int line;
    bool hasFile;
    std::string file;
};

// The call-report callback, recorded.
struct ReportRecorder
{
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &condition()
    {
        static std::condition_variable c;
        return c;
    }
    static std::vector<Report> &reports()
    {
        static std::vector<Report> r;
        return r;
    }
    static void onReport(int line, const char16_t *file, int)
    {
        Report report {line, file != nullptr, std::string()};
        // A null file skips the loop and leaves the name empty. Each unit is cut to one char,
        // which keeps ASCII names intact.
        for (const char16_t *c = file; c && *c; ++c)
            report.file += static_cast<char>(*c);
        {
            std::lock_guard<std::mutex> lock(mutex());
            reports().push_back(report);
        }
        condition().notify_all();
    }
    static std::vector<Report> waitFor(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        // The result of the wait is dropped and the current list returned, so callers must check
        // its size. With 0 ms this is a snapshot: waitFor(2, 0) with one report recorded returns
        // that one at once.
        condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [count] { return reports().size() >= count; });
        return reports();
    }
};

class ZorvCallReportTest : public ::testing::Test
{
protected:
    // The recorders are emptied and the callback table is filled before initialize, because
    // callbacks may come from then on. The fake devices are installed afterwards and then selected
    // by the names given to them here.
    void SetUp() override
    {
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        {
            std::lock_guard<std::mutex> lock(ReportRecorder::mutex());
            ReportRecorder::reports().clear();
        }
        folder = makeTemporaryFolder("zorv-reports");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(zorv_set_call_report_folder(wide(folder).c_str()), ZORV_SUCCESS);
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, true);
        callbacks.on_call_quality_report_cb = &ReportRecorder::onReport;
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        fakeDevices = std::make_unique<FakeAudioDevices>(
            std::vector<FakeAudioDevices::Device> {{"Fake Microphone", 1, 0}, {"Fake Speaker", 0, 1}});
        fakeDevices->setDeliveryLock(&zorv_internal::state().apiLock);
        ASSERT_TRUE(fakeDevices->install());
        ASSERT_EQ(zorv_set_speaker_and_micro_devices(u"Fake Speaker", u"Fake Microphone"), ZORV_SUCCESS);
        ASSERT_NE(echo.port(), 0);
    }

    void TearDown() override
    {
        // The folder is removed only after the wait for teardown, so that the stack is done with
        // it. A test may have called disconnect already, so its result is not checked, but the
        // wait must succeed again.
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        zorv_set_call_report_folder(u"");
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        EXPECT_FALSE(error) << error.message();
    }

    // sipp registers the line and answers calls with the echo as its media.
    void startNetwork(int calls)
    {
        // Tests pass one more than the calls they dial (2 for one call, 3 for two), as the
        // registration goes to the same sipp.
        Media media;
        media.port = echo.port();
        network = std::make_unique<SippPeer>(networkScenario(answeringCallee("", media)));
        ASSERT_TRUE(network->startServer(calls));
        size_t before = ZorvRecorder::connectionEvents().size();
        std::u16string uri = wide("alice@127.0.0.1:" + std::to_string(network->port()));
        ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0, nullptr,
                      0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000)) << network->diagnostics();
    }

    int call(void *tag)
    {
        // The line is unknown until the stack reports it, so the call is found by its tag, which
        // must be an address no other call of the test uses. EXPECT is needed because ASSERT
        // cannot leave a function that returns a value; without a report the caller gets -1.
        std::u16string uri = wide("sip:bob@127.0.0.1:" + std::to_string(network->port()));
        EXPECT_EQ(make_standard_call(uri.c_str(), tag), ZORV_SUCCESS);
        EXPECT_TRUE(ZorvCallRecorder::waitForState([=](const CallStateEvent &e) {
            return e.userData == tag && e.state == CONNECTED;
        })) << network->diagnostics();
        return ZorvCallRecorder::lineOf(tag);
    }

    void hangUp(int line)
    {
        // The line may have ended a call before. With one DISCONNECTED already recorded, this
        // waits for the second.
        size_t before = ZorvCallRecorder::count(line, DISCONNECTED);
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, DISCONNECTED, before + 1));
    }

    // Records as a long call's media would leave them, through the trace callback.
    static void inject(int line, unsigned count)
    {
        // Even records count as encoded packets and odd ones as decoded: 20000 gives 10000 of
        // each. The sequence number wraps to 0 after 65535, like the 16-bit RTP field.
        for (unsigned i = 0; i < count; ++i) {
            call_trace_rtp r {};
            r.dir = i % 2 ? CALL_TRACE_DIR_DEC : CALL_TRACE_DIR_ENC;
            r.ts = call_trace_now();
            r.rtp_seq = i & 0xffff;
            call_trace_cb(line, CALL_TRACE_RTP, &r);
        }
    }

    // Full rings, as a call of twenty minutes leaves them: its report takes a while.
    static void injectFullTrace(int line)
    {
        // This fills the ring on top of the call's real packets; the report then holds exactly the
        // capacity, which a test below counts.
        inject(line, CALL_TRACE_RTP_CAPACITY);
        call_trace_rtcp report {};
        for (unsigned i = 0; i < CALL_TRACE_RTCP_CAPACITY; ++i)
            call_trace_cb(line, CALL_TRACE_RTCP, &report);
    }

    // The writer has begun once its file exists.
    bool waitForWriterStart() const
    {
        for (int i = 0; i < 400 && files().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !files().empty();
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d)) {
                // Drops the entries . and .. along with hidden files. A folder that cannot be
                // opened reads like an empty one.
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            }
            closedir(d);
        }
        return names;
    }

    // The members are destroyed after TearDown, so the echo and sipp still exist while the stack
    // shuts down.
    std::string folder;
    RtpEcho echo;
    std::unique_ptr<FakeAudioDevices> fakeDevices;
    std::unique_ptr<SippPeer> network;
    int tag = 0;
};

TEST_F(ZorvCallReportTest, TracedCallOfTenSecondsEndsInOneGzipReportOfBothDirectionsRtcpAndLoad)
{
    ASSERT_NO_FATAL_FAILURE(startNetwork(2));
    // Must come before dialing: a call that starts while reports are off gets no trace, and
    // switching on later does not help it, as the next test shows.
    ASSERT_EQ(enable_call_report(1), ZORV_SUCCESS);
    const int line = call(&tag);
    ASSERT_GE(line, 0);
    EXPECT_TRUE(call_trace_slot_has(line));
    // This only places the request; the report arrives after the call has ended.
    EXPECT_EQ(start_call_report(line, u"call-a"), ZORV_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(10500));
    ASSERT_NO_FATAL_FAILURE(hangUp(line));

    const std::vector<Report> reports = ReportRecorder::waitFor(1, 10000);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, line);
    ASSERT_TRUE(reports[0].hasFile);
    EXPECT_EQ(reports[0].file, folder + "/call-a.gz");
    EXPECT_EQ(files(), std::vector<std::string> {"call-a.gz"}) << "no uncompressed text left";

    const std::string text = gunzipFile(reports[0].file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(
        text.rfind("Call summary:\r\n    Call Id: " + std::to_string(line) + "\r\n    Codec name: PCMU\r\n", 0), 0u);
    EXPECT_NE(
        text.find("    Remote RTP address: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n"), std::string::npos);
    EXPECT_NE(
        text.find("    Remote RTCP address: 127.0.0.1:" + std::to_string(echo.port() + 1) + "\r\n"), std::string::npos);
    // Every packet the call put on the wire and every echo it took: how many there
    // are depends on the fake devices' clock (frames are skipped on a busy machine).
    const size_t sent = occurrences(text, "RTP: DIR: ENC "), received = occurrences(text, "RTP: DIR: DEC ");
    // Sent packets and echoes may differ by 2 either way. For received ones only a shortfall is
    // accepted: with 500 echoed, 497 to 500 pass.
    const size_t echoed = static_cast<size_t>(echo.rtpEchoed());
    EXPECT_GE(sent, 10u);
    EXPECT_NEAR(double(sent), double(echoed), 2.0) << "one record per packet sent";
    EXPECT_LE(received, echoed);
    EXPECT_GE(received + 3, echoed) << "one record per packet received (the last echoes may come too late)";
    EXPECT_EQ(received, occurrences(text, "JB: FRM SIZE: "));
    // Whole-number division: 998 records at one per 128 give 7.
    EXPECT_EQ(occurrences(text, "PROC: TCPU: "), (sent + received) / CALL_TRACE_PROC_EVERY) << "one per 128 records";
    // The leading line break ties the match to the start of a line.
    EXPECT_GE(occurrences(text, "\r\nRTCP: TS: "), 1u) << "RTCP echoed: " << echo.rtcpEchoed();
    EXPECT_NE(text.find("DEC STREAM STATS: TIME LAST UPDATE: "), std::string::npos);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReportRecorder::waitFor(2, 0).size(), 1u) << "the report arrives once";
    unregister();
}

// Each refusal in the order a caller meets them, on one line with a call and one
// without.
TEST_F(ZorvCallReportTest, RequestsAreRefusedAsTheSwitchTheCallAndTheNameSay)
{
    ASSERT_NO_FATAL_FAILURE(startNetwork(3));
    int first = call(&tag);
    ASSERT_GE(first, 0);
    EXPECT_FALSE(call_trace_slot_has(first)) << "no trace while reports are off";
    const int idle = first == 0 ? 1 : 0;
    struct Step
    {
        const char *name;
        std::function<int()> action;
        int expected;
    };
    // first and idle are already known and are copied into the action. second gets its value only
    // when the "second call" step runs, so the steps using it capture by reference; a copy would
    // hold -1.
    auto start = [](int line, const char16_t *file) { return [=] { return start_call_report(line, file); }; };
    const std::u16string tooLong(260, u'a');
    // The report's name is the given one with ".gz", in at most 255 bytes of UTF-8.
    const std::u16string longest(252, u'a');
    // With 3 bytes for ".gz", 252 letters make 255 and pass, while 253 make 256 and fail.
    const std::u16string noRoomForGz(253, u'a');
    // This letter takes two bytes in UTF-8: 127 of them make 254, and 257 with ".gz", although the
    // character count is small.
    const std::u16string wideOverBytes(127, u'\u00e9');
    int second = -1;
    const Step steps[] = {
        {"reports off", start(first, u"r"), ZORV_ERR_CALL_TRACE_DISABLED},
        {"switch on", [] { return enable_call_report(1); }, ZORV_SUCCESS},
        {"call started while off", start(first, u"r"), ZORV_ERR_CALL_TRACE_DISABLED},
        {"line without a call", start(idle, u"r"), ZORV_ERR_BAD_LINE},
        {"line out of range", start(5, u"r"), ZORV_ERR_INVALID_PARAMS},
        {"nothing to abort", [=] { return abort_call_report(first); }, ZORV_SUCCESS},
        {"abort on a line without a call", [=] { return abort_call_report(idle); }, ZORV_ERR_BAD_LINE},
        {"second call",
            [&] {
                second = call(&second);
                return second >= 0 ? 0 : -1;
            },
            0},
        {"folder part", [&] { return start_call_report(second, u"../r"); }, ZORV_ERR_INVALID_PARAMS},
        {"absolute path", [&] { return start_call_report(second, u"/tmp/r"); }, ZORV_ERR_INVALID_PARAMS},
        {"backslash", [&] { return start_call_report(second, u"a\\r"); }, ZORV_ERR_INVALID_PARAMS},
        {"dot dot", [&] { return start_call_report(second, u".."); }, ZORV_ERR_INVALID_PARAMS},
        {"empty", [&] { return start_call_report(second, u""); }, ZORV_ERR_INVALID_PARAMS},
        {"260 characters", [&] { return start_call_report(second, tooLong.c_str()); }, ZORV_ERR_INVALID_PARAMS},
        {"no room for .gz", [&] { return start_call_report(second, noRoomForGz.c_str()); }, ZORV_ERR_INVALID_PARAMS},
        {"254 bytes in 127 characters", [&] { return start_call_report(second, wideOverBytes.c_str()); },
            ZORV_ERR_INVALID_PARAMS},
        {"longest name", [&] { return start_call_report(second, longest.c_str()); }, ZORV_SUCCESS},
        {"longest cancelled", [&] { return abort_call_report(second); }, ZORV_SUCCESS},
        {"asked", [&] { return start_call_report(second, u"r"); }, ZORV_SUCCESS},
        {"asked twice", [&] { return start_call_report(second, u"r"); }, ZORV_ERR_ALREADY_LOGGING},
        {"cancelled", [&] { return abort_call_report(second); }, ZORV_SUCCESS},
        {"asked again", [&] { return start_call_report(second, u"r"); }, ZORV_SUCCESS},
        {"switched off", [] { return enable_call_report(0); }, ZORV_SUCCESS},
        {"off drops the request", [&] { return start_call_report(second, u"r"); }, ZORV_ERR_CALL_TRACE_DISABLED},
    };
    // The steps build on each other and must run in this order: "asked again" succeeds only
    // because the step before it cancelled the request.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.action(), step.expected);
    }
    ASSERT_NO_FATAL_FAILURE(hangUp(second));
    ASSERT_NO_FATAL_FAILURE(hangUp(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Neither call may leave a report: the first had no trace, and switching off dropped the
    // second's request.
    EXPECT_TRUE(ReportRecorder::waitFor(1, 0).empty());
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(call_trace_slot_has(second)) << "the trace went with the call";
    const size_t before = ZorvRecorder::connectionEvents().size();
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000));
    EXPECT_EQ(start_call_report(second, u"r"), ZORV_ERR_NOT_REGISTERED);
}

// A full disk while the report is written: one report without a file, no file left.
TEST_F(ZorvCallReportTest, FullDiskGivesOneFailedReportAndNoFile)
{
    ASSERT_NO_FATAL_FAILURE(startNetwork(2));
    ASSERT_EQ(enable_call_report(1), ZORV_SUCCESS);
    const int line = call(&tag);
    ASSERT_GE(line, 0);
    // Enough records for the file to outgrow the 4096 bytes allowed below.
    inject(line, 20000);
    ASSERT_EQ(start_call_report(line, u"full"), ZORV_SUCCESS);

    struct sigaction ignore = {}, previous = {};
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, much as on a full disk.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, since raising it again up to the hard limit needs no
    // privilege. It holds for the whole process, so it is lifted before the results are checked.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    hangUp(line);
    const std::vector<Report> reports = ReportRecorder::waitFor(1, 10000);
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, line);
    EXPECT_FALSE(reports[0].hasFile);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(ZorvRecorder::logged(u"call_report_create_report: free trace context"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReportRecorder::waitFor(2, 0).size(), 1u);
    unregister();
}

// The line's next call while its report is still written: it cannot cancel that
// report nor ask for another, ends without one, and the first report arrives whole.
TEST_F(ZorvCallReportTest, NextCallOnTheLineWhileItsReportIsWrittenGetsNoReportOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(startNetwork(6));
    ASSERT_EQ(enable_call_report(1), ZORV_SUCCESS);
    const int line = call(&tag);
    ASSERT_GE(line, 0);
    // The stack hands out lines in turn: with the others busy, the next call takes
    // this line again as soon as it is free.
    int others[ZORV_MAX_LINES - 1] = {};
    // Each element's address tags its call, which is how the line is found again at the end.
    for (int &other : others)
        ASSERT_NE(call(&other), line);
    injectFullTrace(line);
    ASSERT_EQ(start_call_report(line, u"first"), ZORV_SUCCESS);
    // Returns on the DISCONNECTED event, which can come before the stack has freed the line; the
    // loop before the next call waits up to 2 seconds for that.
    hangUp(line);
    ASSERT_TRUE(waitForWriterStart());

    // The stack frees the line once the BYE is answered.
    for (int i = 0; i < 400 && pjsua_call_get_count() == ZORV_MAX_LINES; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int next = 0;
    ASSERT_EQ(call(&next), line);
    // Had the writer already finished, the two refusals below would not be put to the test, so
    // this is checked first.
    EXPECT_TRUE(ReportRecorder::waitFor(1, 0).empty()) << "still writing";
    EXPECT_EQ(abort_call_report(line), ZORV_ERR_CALL_TRACE_NOT_CANCELLED);
    EXPECT_EQ(start_call_report(line, u"second"), ZORV_ERR_ALREADY_LOGGING);
    hangUp(line);
    EXPECT_FALSE(call_trace_slot_has(line)) << "the next call's trace is freed";

    const std::vector<Report> reports = ReportRecorder::waitFor(1, 20000);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, folder + "/first.gz");
    // The pattern matches both directions. Exactly one ring's worth shows that the next call
    // neither cut nor extended the first report.
    EXPECT_EQ(occurrences(gunzipFile(reports[0].file), "RTP: DIR: "), size_t(CALL_TRACE_RTP_CAPACITY));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReportRecorder::waitFor(2, 0).size(), 1u);
    EXPECT_EQ(files(), std::vector<std::string> {"first.gz"});
    for (int &other : others)
        hangUp(ZorvCallRecorder::lineOf(&other));
    unregister();
}

// The stack goes away while a long report is written: the writer stops at once,
// removes its file, and the teardown neither hangs nor crashes.
TEST_F(ZorvCallReportTest, TeardownWhileWritingStopsTheWriterWithoutAFile)
{
    ASSERT_NO_FATAL_FAILURE(startNetwork(2));
    ASSERT_EQ(enable_call_report(1), ZORV_SUCCESS);
    const int line = call(&tag);
    ASSERT_GE(line, 0);
    injectFullTrace(line);
    ASSERT_EQ(start_call_report(line, u"long"), ZORV_SUCCESS);
    hangUp(line);
    ASSERT_TRUE(waitForWriterStart());

    // The limit of 4 seconds is below the 5 seconds of the wait, so a teardown that only ran into
    // its timeout would fail.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(disconnect(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_TRUE(files().empty()) << "the unfinished report is removed";
    // Gives a late report 200 ms to appear; a stopped writer must not deliver one.
    EXPECT_TRUE(ReportRecorder::waitFor(1, 200).empty());
}

} // namespace
