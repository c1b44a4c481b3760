// The session report text: its lines in the order and form of RFC 6035, the groups
// left out when nothing is known, and values from the peer that cannot break it.

#include "VoiceQualityReport.h"
#include "VoiceQualityGrammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sipext;

namespace {

// The baseline for the other tests: all groups are known on the local side and some on the remote
// side. Changing a value here also changes the expected lines and the line count of 18 used below.
VoiceQualitySession fullSession()
{
    VoiceQualitySession s;
    s.callId = "6dg37f1890463@alice.example.org";
    s.localId = "\"Alice\" <sip:alice@example.org>";
    s.remoteId = "<sip:bob@example.net>";
    s.localOriginated = true;
    s.localTag = "9123dh311";
    s.remoteTag = "8472761";
    s.localIp = "10.10.1.100";
    s.localPort = 5000;
    // The letters are lower case here but are expected in upper case in the report, as 0x2468ABCD.
    s.localSsrc = 0x2468abcd;
    s.remoteIp = "11.1.1.150";
    s.remotePort = 5002;
    s.remoteSsrc = 0x1357efff;
    VoiceQualityMetrics &m = s.local;
    m.start = 1097432623; // 2004-10-10T18:23:43Z
    // Thirty seconds after the start, so 18:23:43 becomes 18:24:13 in the Timestamps line.
    m.stop = 1097432653;
    m.payloadType = 0;
    m.payloadName = "PCMU";
    m.sampleRate = 8000;
    m.frameMs = 20;
    m.framesPerPacket = 1;
    m.packetsPerSecond = 50;
    m.hasJitterBuffer = true;
    m.jitterBufferNominal = 40;
    m.jitterBufferMax = 80;
    m.jitterBufferAbsoluteMax = 120;
    m.hasPacketLoss = true;
    // Rates are written with one decimal: 5.04 becomes 5.0, and the whole number 2 below becomes
    // 2.0.
    m.networkLossRate = 5.04;
    m.jitterBufferDiscardRate = 2;
    m.hasDelay = true;
    m.roundTrip = 200;
    m.interarrivalJitter = 2;
    s.hasRemote = true;
    s.remote.start = m.start;
    s.remote.stop = m.stop;
    s.remote.hasPacketLoss = true;
    // Zero is a known value and is written as NLR=0.0, while the -1 below means unknown and leaves
    // JDR out of the line.
    s.remote.networkLossRate = 0;
    s.remote.jitterBufferDiscardRate = -1;
    // The round trip is not set on the remote side, so its Delay line carries IAJ alone.
    s.remote.hasDelay = true;
    s.remote.interarrivalJitter = 7;
    return s;
}

} // namespace

TEST(VoiceQualityReportTest, FullReportHasEveryLineInOrder)
{
    std::string body = buildVoiceQualitySessionReport(fullSession());
    // The grammar check returns the first thing wrong, or an empty string. It covers the form,
    // while the comparison with the list below fixes the values and the order.
    EXPECT_EQ(vqgrammar::violation(body), "") << body;
    const std::vector<std::string> expected = {
        "VQSessionReport: CallTerm",
        "CallID: 6dg37f1890463@alice.example.org",
        "LocalID: \"Alice\" <sip:alice@example.org>",
        "RemoteID: <sip:bob@example.net>",
        "OrigID: \"Alice\" <sip:alice@example.org>",
        "LocalAddr: IP=10.10.1.100 PORT=5000 SSRC=0x2468ABCD",
        "RemoteAddr: IP=11.1.1.150 PORT=5002 SSRC=0x1357EFFF",
        "LocalMetrics:",
        "Timestamps: START=2004-10-10T18:23:43Z STOP=2004-10-10T18:24:13Z",
        "SessionDesc: PT=0 PD=PCMU SR=8000 FD=20 FPP=1 PPS=50 SSUP=off",
        "JitterBuffer: JBA=3 JBN=40 JBM=80 JBX=120",
        "PacketLoss: NLR=5.0 JDR=2.0",
        "Delay: RTD=200 IAJ=2",
        "RemoteMetrics:",
        "Timestamps: START=2004-10-10T18:23:43Z STOP=2004-10-10T18:24:13Z",
        "PacketLoss: NLR=0.0",
        "Delay: IAJ=7",
        "DialogID: 6dg37f1890463@alice.example.org;to-tag=8472761;from-tag=9123dh311",
    };
    // Comparing whole vectors also catches a line that is missing, repeated or added.
    EXPECT_EQ(vqgrammar::lines(body), expected);
}

TEST(VoiceQualityReportTest, AnsweredCallNamesThePeerAsOriginatorAndSwapsTheTags)
{
    VoiceQualitySession s = fullSession();
    s.localOriginated = false;
    std::string body = buildVoiceQualitySessionReport(s);
    // The line breaks on both sides pin the complete line, so a longer value or the same text
    // inside another line would not match.
    EXPECT_NE(body.find("\r\nOrigID: <sip:bob@example.net>\r\n"), std::string::npos) << body;
    // The to-tag belongs to the side that was called. With localOriginated false that is the local
    // side, so 9123dh311 moves from from-tag to to-tag.
    EXPECT_NE(body.find(";to-tag=9123dh311;from-tag=8472761\r\n"), std::string::npos) << body;
}

TEST(VoiceQualityReportTest, UnknownGroupsStayOut)
{
    VoiceQualitySession s;
    s.callId = "abc";
    s.localId = "<sip:a@b>";
    s.remoteId = "<sip:c@d>";
    s.localTag = "x"; // no remote tag: no dialog line
    std::string body = buildVoiceQualitySessionReport(s);
    EXPECT_EQ(vqgrammar::violation(body), "") << body;
    // Searches for the bare names, so a group that is left out must not leave behind an empty line
    // with its heading either.
    for (const char *absent : {"SessionDesc", "JitterBuffer", "PacketLoss", "Delay", "RemoteMetrics", "DialogID"})
        EXPECT_EQ(body.find(absent), std::string::npos) << absent << "\n" << body;
}

// Each value the peer or the network decides, with line breaks and separators: the
// report keeps its lines and its parameters.
TEST(VoiceQualityReportTest, PeerValuesCannotAddLinesOrParameters)
{
    struct Case
    {
        const char *name;
        // A plain function pointer is enough, because the lambdas capture nothing and change the
        // session they are given.
        void (*spoil)(VoiceQualitySession &);
        // Text that could appear only if the spoiled value got through as it is. For the remote
        // tag it is "=t" followed by a line break, the sign that the value had ended the line
        // early.
        const char *mustNotAppear;
    };
    // The value with the zero byte is built with an explicit length of 12: nine characters, the
    // zero, the carriage return and the X. Without it the string would end at the zero and the row
    // would test nothing.
    const Case cases[] = {
        {"call id", [](VoiceQualitySession &s) { s.callId = "abc\r\nRemoteMetrics:\r\nx"; }, "\r\nRemoteMetrics:\r\nx"},
        {"call id separator", [](VoiceQualitySession &s) { s.callId = "abc;to-tag=evil"; }, ";to-tag=evil"},
        {"remote id", [](VoiceQualitySession &s) { s.remoteId = "\"Eve\r\nCallID: forged\" <sip:eve@x>"; },
            "\r\nCallID: forged"},
        {"remote id lone LF", [](VoiceQualitySession &s) { s.remoteId = "<sip:eve@x>\nDelay: RTD=1"; },
            "\nDelay: RTD=1"},
        {"local id NUL and CR", [](VoiceQualitySession &s) { s.localId = std::string("<sip:a@b>\0\rX", 12); }, "\rX"},
        {"remote tag", [](VoiceQualitySession &s) { s.remoteTag = "t\r\nLocalMetrics:"; }, "=t\r\n"},
        {"remote tag separator", [](VoiceQualitySession &s) { s.remoteTag = "t;from-tag=evil"; }, ";from-tag=evil;"},
        {"codec name", [](VoiceQualitySession &s) { s.local.payloadName = "PC MU SSUP=on\r\n"; }, "SSUP=on SSUP"},
        {"remote address", [](VoiceQualitySession &s) { s.remoteIp = "1.2.3.4 PORT=1\r\n"; }, "PORT=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh session, so one spoiled value cannot hide or cause the
        // failure of another.
        VoiceQualitySession s = fullSession();
        c.spoil(s);
        std::string body = buildVoiceQualitySessionReport(s);
        EXPECT_EQ(vqgrammar::violation(body), "") << body;
        // The same 18 lines as in the full report: a spoiled value must neither add a line nor
        // make one disappear.
        EXPECT_EQ(vqgrammar::lines(body).size(), 18u) << body;
        EXPECT_EQ(body.find(c.mustNotAppear), std::string::npos) << body;
        // Finds each CR or LF, requires a full CRLF there and steps over both characters. In
        // "a\r\nb\nc" the pair at 1 passes, the search goes on at 3, and the lone LF at 4 fails.
        for (size_t at = body.find_first_of("\r\n"); at != std::string::npos; at = body.find_first_of("\r\n", at + 2))
            ASSERT_EQ(body.compare(at, 2, "\r\n"), 0) << "bare line break at " << at << "\n" << body;
        EXPECT_EQ(body.find('\0'), std::string::npos);
    }
}
