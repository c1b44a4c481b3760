// Voice-quality reports against sipp on 127.0.0.1 as the collector: the sessions
// exist only with a collector URI, a call's end publishes an RFC 6035 session report,
// 412 and 423 send the report again, a timeout is a failure, and removing the
// account ends its sessions. The line registers at a second sipp (the network),
// which also takes the calls; the stack runs on its null sound device.

#include "CallScenario.h"
#include "PjprojectTsanSuppressions.h"
#include "RegisteredLine.h"
#include "RtpSink.h"
#include "SippPeer.h"
#include "VoiceQualityGrammar.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "pjsua_perf_metrics.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace callscenario;

namespace {

struct Outcome
{
    pjsua_acc_id account;
    int event;
    pj_status_t status;
    int code;
};

// The module's response callback, recorded.
class OutcomeRecorder
{
public:
    static void reset()
    {
        std::lock_guard<std::mutex> lock(mutex());
        outcomes().clear();
    }
    static void onResponse(pjsua_acc_id account, int event, pj_status_t status, int code)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            outcomes().push_back({account, event, status, code});
        }
        condition().notify_all();
    }
    static bool waitFor(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return condition().wait_for(
            lock, std::chrono::milliseconds(milliseconds), [&] { return outcomes().size() >= count; });
    }
    static std::vector<Outcome> all()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return outcomes();
    }

private:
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
    static std::vector<Outcome> &outcomes()
    {
        static std::vector<Outcome> o;
        return o;
    }
};

// Sends the first datagrams back to where they came from, on its own thread: the
// call's audio returns to the stack, which then has received packets to report on.
// Fewer than ten: from the tenth on, the stack answers received RTP with a receiver
// report from its worker thread, into the buffer that the BYE of the stream's end
// fills on the thread that hangs up, without a lock in common.
class UdpEcho
{
public:
    explicit UdpEcho(int limit)
        : m_limit(limit)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~UdpEcho()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }
    int echoed() const { return m_echoed; }

private:
    void run()
    {
        char buffer[2048];
        while (!m_stop && m_echoed < m_limit) {
            pollfd wait {m_socket, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            sockaddr_in from {};
            socklen_t length = sizeof from;
            ssize_t size = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (size > 0
                && ::sendto(m_socket, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr *>(&from), length)
                    == size)
                ++m_echoed;
        }
    }

    const int m_limit;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_echoed {0};
    std::thread m_thread;
};

std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

const char kAnswer[] = R"(
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]Collector[call_number]
      [last_Call-ID:]
      [last_CSeq:])";

std::string collectorReply(const std::string &status, const std::string &headers)
{
    return "  <send><![CDATA[\n      SIP/2.0 " + status + kAnswer + "\n" + headers
        + "      Content-Length: 0\n  ]]></send>\n";
}

const char kAccepted[] = "      SIP-ETag: etag[call_number]\n      Expires: 3600\n";

std::string scenario(const std::string &steps, const std::string &variables = "")
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="collector">
)" + steps
        + (variables.empty() ? std::string() : "  <Reference variables=\"" + variables + "\"/>\n") + "</scenario>\n";
}

// One publication: `count` PUBLISHes of one session, each accepted.
std::string acceptingCollector(int count)
{
    std::string steps;
    for (int i = 0; i < count; ++i)
        steps += "  <recv request=\"PUBLISH\"/>\n" + collectorReply("200 OK", kAccepted);
    return scenario(steps);
}

// The PUBLISH requests in sipp's message log, each with its body.
std::vector<std::string> publishes(const std::string &log)
{
    std::vector<std::string> found;
    for (size_t at = log.find("PUBLISH sip:"); at != std::string::npos; at = log.find("PUBLISH sip:", at + 1)) {
        size_t end = log.find("\n----", at);
        found.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
}

std::string header(const std::string &message, const std::string &name)
{
    std::smatch match;
    std::regex pattern("(^|\n)" + name + ": *([^\r\n]*)", std::regex::icase);
    return std::regex_search(message, match, pattern) ? match[2].str() : std::string();
}

std::string bodyOf(const std::string &message)
{
    size_t blank = message.find("\r\n\r\n");
    std::string body = blank == std::string::npos ? std::string() : message.substr(blank + 4);
    // sipp's log ends the message with a line break of its own.
    size_t length = static_cast<size_t>(std::atoi(header(message, "Content-Length").c_str()));
    return body.substr(0, length);
}

std::string reportLine(const std::string &body, const std::string &name)
{
    for (const std::string &line : vqgrammar::lines(body)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(name.size() + 1 + (line.size() > name.size() + 1 && line[name.size() + 1] == ' '));
    }
    return std::string();
}

class ZorvVoiceQualityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        OutcomeRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, true);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
        pjsua_perf_metrics_set_response_cb(&OutcomeRecorder::onResponse);
    }

    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        pjsua_perf_metrics_set_response_cb(nullptr);
        zorv_internal::setQualityCollector("");
        pjsip_tsx_set_timers(0, 0, 0, m_savedTd);
    }

    static std::string collectorUri(int port) { return "sip:collector@127.0.0.1:" + std::to_string(port); }

    void registerAt(const SippPeer &network) { registerLineAt(network); }
    void unregisterFrom(SippPeer &network) { unregisterLineFrom(network); }

    // The line registered at a network that takes no calls, with the collector at
    // collectorPort.
    void registerWithCollector(int collectorPort)
    {
        m_network = std::make_unique<SippPeer>(networkScenario(""));
        ASSERT_TRUE(m_network->startServer(1));
        zorv_internal::setQualityCollector(collectorUri(collectorPort));
        registerAt(*m_network);
    }
    void unregisterLine() { unregisterFrom(*m_network); }

    std::unique_ptr<SippPeer> m_network;

    // A call to bob at the network, ended after about a second and a half.
    void callAndHangUp(const SippPeer &network)
    {
        int tag = 0;
        std::u16string uri = wide("sip:bob@127.0.0.1:" + std::to_string(network.port()));
        ASSERT_EQ(make_standard_call(uri.c_str(), &tag), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
            return e.userData == &tag && e.state == CONNECTED;
        })) << network.diagnostics();
        int line = ZorvCallRecorder::lineOf(&tag);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    }

    static pj_status_t publish(int event, const std::string &body, const char *type = nullptr)
    {
        pj_str_t text = pj_str(const_cast<char *>(body.c_str()));
        pj_str_t contentType = pj_str(const_cast<char *>(type ? type : ""));
        return pjsua_perf_metrics_publish(zorv_internal::state().accountId, event, &text, &contentType);
    }

    // Shortens the time a PUBLISH waits for its answer (restored by TearDown).
    void answerWaitMs(unsigned milliseconds) { pjsip_tsx_set_timers(0, 0, 0, milliseconds); }

    const unsigned m_savedTd = static_cast<unsigned>(pjsip_cfg()->tsx.td);
};

} // namespace

TEST_F(ZorvVoiceQualityTest, CallEndPublishesSessionReportBuiltFromTheCall)
{
    SippPeer collector(acceptingCollector(1));
    ASSERT_TRUE(collector.startServer(1));
    UdpEcho media(8);
    ASSERT_NE(media.port(), 0);
    Media answered;
    answered.port = media.port();
    SippPeer network(networkScenario(answeringCallee("", answered)));
    ASSERT_TRUE(network.startServer(2));
    zorv_internal::setQualityCollector(collectorUri(collector.port()));
    registerAt(network);
    callAndHangUp(network);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000)) << collector.diagnostics();
    unregisterFrom(network);
    EXPECT_EQ(collector.wait(10000), 0) << collector.diagnostics();

    std::vector<Outcome> outcomes = OutcomeRecorder::all();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].event, PJSUA_PERF_METRICS_VQ_RTCPXR);
    EXPECT_EQ(outcomes[0].status, PJ_SUCCESS);
    EXPECT_EQ(outcomes[0].code, 200);

    std::vector<std::string> sent = publishes(collector.messages());
    ASSERT_EQ(sent.size(), 1u) << collector.messages();
    const std::string &request = sent[0];
    EXPECT_EQ(header(request, "Event"), "vq-rtcpxr");
    EXPECT_EQ(header(request, "Content-Type"), "application/vq-rtcpxr");
    EXPECT_EQ(header(request, "User-Agent"), "KestraneLumadesk/2.0.0");
    EXPECT_NE(header(request, "From").find("sip:alice@127.0.0.1"), std::string::npos);
    EXPECT_EQ(request.find("PUBLISH " + collectorUri(collector.port()) + " SIP/2.0"), 0u) << request;

    const std::string body = bodyOf(request);
    ASSERT_EQ(vqgrammar::violation(body), "") << body;

    // The call as the network saw it: our INVITE and its answer.
    const std::string log = network.messages();
    size_t inviteAt = log.find("INVITE sip:bob@");
    ASSERT_NE(inviteAt, std::string::npos) << log;
    const std::string invite = log.substr(inviteAt, log.find("\n----", inviteAt) - inviteAt);
    size_t answerAt = log.find("SIP/2.0 200 OK", inviteAt);
    ASSERT_NE(answerAt, std::string::npos);
    const std::string answer = log.substr(answerAt, log.find("\n----", answerAt) - answerAt);
    const std::string callId = header(invite, "Call-ID");
    auto find = [](const std::string &message, const char *pattern) {
        std::smatch match;
        return std::regex_search(message, match, std::regex(pattern)) ? match[1].str() : std::string();
    };
    const std::string fromTag = find(invite, "\nFrom:[^\r\n]*;tag=([^;\r\n]+)");
    const std::string toTag = find(answer, "\nTo:[^\r\n]*;tag=([^;\r\n]+)");
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08lX", std::strtoul(find(invite, "a=ssrc:([0-9]+) ").c_str(), nullptr, 10));
    ASSERT_FALSE(fromTag.empty() || toTag.empty()) << invite << answer;

    EXPECT_EQ(reportLine(body, "CallID"), callId);
    EXPECT_NE(reportLine(body, "LocalID").find("sip:alice@127.0.0.1"), std::string::npos) << body;
    EXPECT_NE(reportLine(body, "RemoteID").find("sip:bob@127.0.0.1"), std::string::npos) << body;
    EXPECT_EQ(reportLine(body, "OrigID"), reportLine(body, "LocalID"));
    EXPECT_EQ(reportLine(body, "LocalAddr"),
        "IP=" + find(invite, "c=IN IP4 ([0-9.]+)") + " PORT=" + find(invite, "m=audio ([0-9]+) ") + " SSRC=" + ssrc);
    // The echo returns our own packets, and with them our SSRC.
    EXPECT_EQ(reportLine(body, "RemoteAddr"), "IP=127.0.0.1 PORT=" + std::to_string(media.port()) + " SSRC=" + ssrc);
    EXPECT_EQ(media.echoed(), 8);
    // G.711 goes in 10 ms frames, two to a packet.
    EXPECT_EQ(reportLine(body, "SessionDesc").find("PT=0 PD=PCMU SR=8000 FD=10 FPP=2 PPS=50 SSUP="), 0u) << body;
    EXPECT_EQ(reportLine(body, "DialogID"), callId + ";to-tag=" + toTag + ";from-tag=" + fromTag);
    EXPECT_EQ(reportLine(body, "PacketLoss"), "NLR=0.0 JDR=0.0") << body;
    // The jitter buffer held the echoed audio for a while.
    std::smatch buffer;
    std::string jitterBuffer = reportLine(body, "JitterBuffer");
    ASSERT_TRUE(std::regex_match(jitterBuffer, buffer, std::regex("JBA=3 JBN=([0-9]+) JBM=([0-9]+) JBX=([0-9]+)")))
        << body;
    EXPECT_GT(std::stoi(buffer[1]), 0) << body;
    EXPECT_GE(std::stoi(buffer[2]), std::stoi(buffer[1])) << body;
    EXPECT_GT(std::stoi(buffer[3]), std::stoi(buffer[2])) << body;

    std::smatch times;
    std::string stamps = reportLine(body, "Timestamps");
    ASSERT_TRUE(std::regex_match(stamps, times,
        std::regex("START=.*T([0-9]{2}):([0-9]{2}):([0-9]{2})Z "
                   "STOP=.*T([0-9]{2}):([0-9]{2}):([0-9]{2})Z")))
        << stamps;
    auto seconds = [&](int first) {
        return std::stoi(times[first]) * 3600 + std::stoi(times[first + 1]) * 60 + std::stoi(times[first + 2]);
    };
    int duration = (seconds(4) - seconds(1) + 86400) % 86400;
    EXPECT_GE(duration, 1) << stamps;
    EXPECT_LE(duration, 10) << stamps;
}

TEST_F(ZorvVoiceQualityTest, WithoutCollectorNothingIsCreatedOrSent)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    registerAt(network);
    EXPECT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "x"), PJ_EINVAL);
    EXPECT_EQ(publish(PJSUA_PERF_METRICS_REGISTRATION, "x"), PJ_EINVAL);
    callAndHangUp(network);
    unregisterFrom(network);
    EXPECT_TRUE(publishes(network.messages()).empty()) << network.messages();
    EXPECT_TRUE(OutcomeRecorder::all().empty());
}

TEST_F(ZorvVoiceQualityTest, RegistrationMetricsSessionPublishesWithTheGivenOrDefaultType)
{
    SippPeer collector(acceptingCollector(2));
    ASSERT_TRUE(collector.startServer(1));
    registerWithCollector(collector.port());

    struct Refused
    {
        int event;
        const char *type;
    };
    for (const Refused &refused : {Refused {2, ""}, Refused {-1, ""}, Refused {1, "bogus"}, Refused {1, "a/b/c"},
             Refused {1, "text/plain\r\nX-Injected: 1"}, Refused {1, "/plain"}}) {
        SCOPED_TRACE(std::to_string(refused.event) + " " + refused.type);
        EXPECT_EQ(publish(refused.event, "x", refused.type), PJ_EINVAL);
    }
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_REGISTRATION, "first"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000)) << collector.diagnostics();
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_REGISTRATION, "second", "text/plain"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(2, 8000)) << collector.diagnostics();
    unregisterLine();
    EXPECT_EQ(collector.wait(10000), 0) << collector.diagnostics();

    for (const Outcome &outcome : OutcomeRecorder::all()) {
        EXPECT_EQ(outcome.event, PJSUA_PERF_METRICS_REGISTRATION);
        EXPECT_EQ(outcome.status, PJ_SUCCESS);
        EXPECT_EQ(outcome.code, 200);
    }
    std::vector<std::string> sent = publishes(collector.messages());
    ASSERT_EQ(sent.size(), 2u) << collector.messages();
    EXPECT_EQ(header(sent[0], "Event"), "x-registrationMetrics");
    EXPECT_EQ(header(sent[0], "Content-Type"), "application/vq-rtcpxr");
    EXPECT_EQ(bodyOf(sent[0]), "first");
    EXPECT_EQ(header(sent[1], "Content-Type"), "text/plain");
    EXPECT_EQ(header(sent[1], "SIP-If-Match"), "etag1"); // the publication the first one made
    EXPECT_EQ(bodyOf(sent[1]), "second");
}

// A collector that forgot the publication answers 412 to the PUBLISH that names it:
// the report goes out again as a new publication (a new session, no SIP-If-Match).
TEST_F(ZorvVoiceQualityTest, ConditionalRequestFailedSendsTheReportAgainAsNewPublication)
{
    // The first session's publication takes "report one", then refuses the PUBLISH
    // of "report two" that names it; the new session's publication is accepted.
    SippPeer collector(scenario(R"(  <recv request="PUBLISH"><action>
    <ereg regexp="report one" search_in="body" assign_to="first"/>
  </action></recv>
  <nop hide="true" test="first" next="named"/>
)" + collectorReply("200 OK", kAccepted)
            + R"(  <nop hide="true" next="done"/>
  <label id="named"/>
)" + collectorReply("200 OK", kAccepted)
            + R"(  <recv request="PUBLISH"><action>
    <ereg regexp="SIP-If-Match: etag" search_in="msg" check_it="true" assign_to="named"/>
  </action></recv>
)" + collectorReply("412 Conditional Request Failed", "")
            + "  <label id=\"done\"/>\n",
        "first,named"));
    ASSERT_TRUE(collector.startServer(2));
    registerWithCollector(collector.port());

    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "report one"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000)) << collector.diagnostics();
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "report two"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(2, 8000)) << collector.diagnostics();
    EXPECT_EQ(collector.wait(15000), 0) << collector.diagnostics();
    unregisterLine();

    std::vector<Outcome> outcomes = OutcomeRecorder::all();
    ASSERT_EQ(outcomes.size(), 2u); // the 412 itself is not an outcome
    for (const Outcome &outcome : outcomes) {
        EXPECT_EQ(outcome.status, PJ_SUCCESS);
        EXPECT_EQ(outcome.code, 200);
    }
    std::vector<std::string> sent = publishes(collector.messages());
    ASSERT_EQ(sent.size(), 3u) << collector.messages();
    EXPECT_EQ(bodyOf(sent[1]), "report two");
    EXPECT_FALSE(header(sent[1], "SIP-If-Match").empty());
    EXPECT_EQ(bodyOf(sent[2]), "report two");
    EXPECT_TRUE(header(sent[2], "SIP-If-Match").empty()) << sent[2];
    EXPECT_NE(header(sent[2], "Call-ID"), header(sent[1], "Call-ID"));
}

// Reports handed over while one is on its way go in order, each with one outcome:
// a 412 to the first sends that one again as a new publication, and the one
// waiting behind it goes after it, once.
TEST_F(ZorvVoiceQualityTest, ARefusedReportGoesAgainBeforeTheReportWaitingBehindIt)
{
    // The first session's publication takes "warm-up", then refuses the PUBLISH
    // that names it; the new session's takes the two reports after it.
    SippPeer collector(scenario(R"(  <recv request="PUBLISH"><action>
    <ereg regexp="warm-up" search_in="body" assign_to="first"/>
  </action></recv>
  <nop hide="true" test="first" next="named"/>
)" + collectorReply("200 OK", kAccepted)
            + "  <recv request=\"PUBLISH\"/>\n" + collectorReply("200 OK", kAccepted)
            + R"(  <nop hide="true" next="done"/>
  <label id="named"/>
)" + collectorReply("200 OK", kAccepted)
            + "  <recv request=\"PUBLISH\"/>\n" + collectorReply("412 Conditional Request Failed", "")
            + "  <label id=\"done\"/>\n",
        "first"));
    ASSERT_TRUE(collector.startServer(2));
    registerWithCollector(collector.port());

    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "warm-up"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000)) << collector.diagnostics();
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "report one"), PJ_SUCCESS);
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "report two"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(3, 8000)) << collector.diagnostics();
    EXPECT_EQ(collector.wait(15000), 0) << collector.diagnostics();
    unregisterLine();

    std::vector<Outcome> outcomes = OutcomeRecorder::all();
    ASSERT_EQ(outcomes.size(), 3u);
    for (const Outcome &outcome : outcomes) {
        EXPECT_EQ(outcome.status, PJ_SUCCESS);
        EXPECT_EQ(outcome.code, 200);
    }
    std::vector<std::string> sent = publishes(collector.messages());
    ASSERT_EQ(sent.size(), 4u) << collector.messages();
    EXPECT_EQ(bodyOf(sent[1]), "report one");
    EXPECT_EQ(bodyOf(sent[2]), "report one");
    EXPECT_TRUE(header(sent[2], "SIP-If-Match").empty()) << sent[2];
    EXPECT_NE(header(sent[2], "Call-ID"), header(sent[1], "Call-ID"));
    EXPECT_EQ(bodyOf(sent[3]), "report two");
    EXPECT_EQ(header(sent[3], "Call-ID"), header(sent[2], "Call-ID"));
}

// 423 with Min-Expires: the report goes out again with that expiry, once.
TEST_F(ZorvVoiceQualityTest, IntervalTooBriefSendsTheReportAgainWithMinExpires)
{
    SippPeer collector(scenario(R"(  <recv request="PUBLISH"><action>
    <ereg regexp="Expires: 120" search_in="msg" assign_to="long"/>
  </action></recv>
  <nop hide="true" test="long" next="accept"/>
)" + collectorReply("423 Interval Too Brief", "      Min-Expires: 120\n")
            + R"(  <recv request="PUBLISH"><action>
    <ereg regexp="Expires: 120" search_in="msg" check_it="true" assign_to="retried"/>
  </action></recv>
  <label id="accept"/>
)" + collectorReply("200 OK", kAccepted),
        "long,retried"));
    ASSERT_TRUE(collector.startServer(1));
    registerWithCollector(collector.port());

    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "the report"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000)) << collector.diagnostics();
    EXPECT_EQ(collector.wait(10000), 0) << collector.diagnostics();
    unregisterLine();

    std::vector<Outcome> outcomes = OutcomeRecorder::all();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, PJ_SUCCESS);
    EXPECT_EQ(outcomes[0].code, 200);
    std::vector<std::string> sent = publishes(collector.messages());
    ASSERT_EQ(sent.size(), 2u) << collector.messages();
    EXPECT_EQ(bodyOf(sent[1]), "the report");
    EXPECT_EQ(header(sent[1], "Expires"), "120");
}

// A collector that never answers: the outcome is a failure with 408, never status 0.
TEST_F(ZorvVoiceQualityTest, UnansweredPublishIsReportedAsFailure)
{
    RtpSink silentCollector; // takes datagrams, answers nothing
    ASSERT_NE(silentCollector.port(), 0);
    answerWaitMs(2000);
    registerWithCollector(silentCollector.port());

    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "lost"), PJ_SUCCESS);
    ASSERT_TRUE(OutcomeRecorder::waitFor(1, 8000));
    std::vector<Outcome> outcomes = OutcomeRecorder::all();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].code, 408);
    EXPECT_NE(outcomes[0].status, PJ_SUCCESS);
    unregisterLine();
}

// The account goes while its PUBLISH still waits for an answer: the sessions end
// with it, the late end of the request calls nobody, and nothing is left to publish.
TEST_F(ZorvVoiceQualityTest, RemovingTheAccountEndsItsSessionsWithARequestInProgress)
{
    RtpSink silentCollector;
    ASSERT_NE(silentCollector.port(), 0);
    answerWaitMs(1500);
    registerWithCollector(silentCollector.port());
    pjsua_acc_id account = zorv_internal::state().accountId;

    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "in flight"), PJ_SUCCESS);
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_REGISTRATION, "in flight"), PJ_SUCCESS);
    unregisterLine();
    EXPECT_FALSE(pjsua_acc_is_valid(account));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // past the requests' end
    EXPECT_TRUE(OutcomeRecorder::all().empty());
    pj_str_t text = pj_str(const_cast<char *>("x"));
    EXPECT_EQ(pjsua_perf_metrics_publish(account, PJSUA_PERF_METRICS_VQ_RTCPXR, &text, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjsua_perf_metrics_del_acc(account), PJ_EINVAL); // already gone
}

// The stack ends while the account, its registration still unanswered, has its
// sessions and a PUBLISH in progress (ASan watches the sessions' memory).
TEST_F(ZorvVoiceQualityTest, StackTeardownEndsTheSessionsOfALiveAccount)
{
    RtpSink silentCollector;
    RtpSink silentRegistrar;
    ASSERT_NE(silentCollector.port(), 0);
    ASSERT_NE(silentRegistrar.port(), 0);
    zorv_internal::setQualityCollector(collectorUri(silentCollector.port()));
    std::u16string uri = wide("alice@127.0.0.1:" + std::to_string(silentRegistrar.port()));
    ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_SUCCESS);
    ASSERT_TRUE(pjsua_acc_is_valid(zorv_internal::state().accountId));
    ASSERT_EQ(publish(PJSUA_PERF_METRICS_VQ_RTCPXR, "in flight"), PJ_SUCCESS);
    ASSERT_EQ(disconnect(), ZORV_SUCCESS);
    ASSERT_EQ(zorv_wait_for_teardown(8000), ZORV_SUCCESS);
    // The request may still end as the transport goes: as a failure.
    for (const Outcome &outcome : OutcomeRecorder::all()) {
        EXPECT_NE(outcome.status, PJ_SUCCESS);
        EXPECT_NE(outcome.code / 100, 2);
    }

    // A new stack starts the module afresh, with the first account added.
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    ZorvCallRecorder::install(callbacks, true);
    ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    pj_str_t text = pj_str(const_cast<char *>("x"));
    EXPECT_EQ(pjsua_perf_metrics_publish(0, PJSUA_PERF_METRICS_VQ_RTCPXR, &text, nullptr), PJ_EINVALIDOP);
}
