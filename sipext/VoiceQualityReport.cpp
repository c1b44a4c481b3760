// The session report text of the "vq-rtcpxr" event package.

#include "VoiceQualityReport.h"

#include <cstdio>

namespace sipext {

namespace {

// Builds the report as one string of CRLF-ended lines: identities, addresses and local metrics,
// then the remote metrics and the dialog line when their data is there. Text values pass through
// lineValue, tokenValue or ipValue before they are appended, which keeps the line layout in this
// code's hands. The helpers share no state; appendMetrics serves both directions by extending the
// caller's string.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// A value on a line of its own: control characters become spaces, so a line break
// from the peer never starts a line of ours.
std::string lineValue(const std::string &text)
{
    std::string clean;
    clean.reserve(text.size());
    // Unsigned matters here: as negative signed values, bytes from 0x80 up would compare below
    // 0x20 and UTF-8 names would turn into spaces.
    for (unsigned char c : text)
        clean += isControl(c) ? ' ' : static_cast<char>(c);
    size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    // For CR, LF, "Bob" and a space, first is 2 and the last visible character is at 4, so 4 - 2 +
    // 1 = 3 characters remain.
    return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

// A value between separators (Call-ID, tags, a codec name): visible characters
// only, without the separators of the report's parameters.
std::string tokenValue(const std::string &text)
{
    std::string clean;
    for (unsigned char c : text) {
        // Unwanted characters are dropped, not replaced, so the value stays one token: "a;b c"
        // becomes "abc".
        if (c > 0x20 && c < 0x7f && c != ';' && c != '=' && c != '"')
            clean += static_cast<char>(c);
    }
    return clean;
}

std::string timestamp(std::time_t when)
{
    std::tm broken {};
    char text[32] = "";
    // gmtime_r writes into the local struct, so concurrent reports share no static buffer. If
    // either call fails, the epoch keeps the field filled.
    if (!gmtime_r(&when, &broken) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &broken))
        return "1970-01-01T00:00:00Z";
    return text;
}

std::string format(const char *pattern, double a)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

// An address that is not plain IPv4 or IPv6 text reads as unknown.
std::string ipValue(const std::string &ip)
{
    // Checks the character set, not the structure; one space or a letter past f is enough for the
    // fallback.
    if (ip.empty() || ip.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos)
        return "0.0.0.0";
    return ip;
}

std::string address(const std::string &ip, unsigned port, std::uint32_t ssrc)
{
    char text[64];
    // The SSRC is padded to eight digits, so 0x1234 prints as 0x00001234. The longest result has
    // 32 characters and fits the buffer.
    std::snprintf(text, sizeof text, " PORT=%u SSRC=0x%08X", port, static_cast<unsigned>(ssrc));
    return "IP=" + ipValue(ip) + text;
}

void appendMetrics(std::string &out, const VoiceQualityMetrics &m)
{
    out += "Timestamps: START=" + timestamp(m.start) + " STOP=" + timestamp(m.stop) + "\r\n";
    // 0 is a valid payload type, so a negative number marks the missing one.
    if (m.payloadType >= 0) {
        out += "SessionDesc: PT=" + std::to_string(m.payloadType);
        std::string name = tokenValue(m.payloadName);
        if (!name.empty())
            out += " PD=" + name;
        // For the rate, frame and packet numbers, zero means not known: the parameter is left out,
        // not written as 0.
        if (m.sampleRate)
            out += " SR=" + std::to_string(m.sampleRate);
        if (m.frameMs)
            out += " FD=" + std::to_string(m.frameMs);
        if (m.framesPerPacket)
            out += " FPP=" + std::to_string(m.framesPerPacket);
        if (m.packetsPerSecond)
            out += " PPS=" + std::to_string(m.packetsPerSecond);
        out += std::string(" SSUP=") + (m.silenceSuppression ? "on" : "off") + "\r\n";
    }
    if (m.hasJitterBuffer) {
        // JBA: 2 non-adaptive, 3 adaptive
        out += std::string("JitterBuffer: JBA=") + (m.adaptiveJitterBuffer ? "3" : "2")
            + " JBN=" + std::to_string(m.jitterBufferNominal) + " JBM=" + std::to_string(m.jitterBufferMax)
            + " JBX=" + std::to_string(m.jitterBufferAbsoluteMax) + "\r\n";
    }
    if (m.hasPacketLoss) {
        out += "PacketLoss: NLR=" + format("%.1f", m.networkLossRate);
        // A rate of 0 is a measurement and is written as 0.0.
        if (m.jitterBufferDiscardRate >= 0)
            out += " JDR=" + format("%.1f", m.jitterBufferDiscardRate);
        out += "\r\n";
    }
    if (m.hasDelay) {
        out += "Delay:";
        if (m.roundTrip >= 0)
            out += " RTD=" + std::to_string(m.roundTrip);
        out += " IAJ=" + std::to_string(m.interarrivalJitter) + "\r\n";
    }
}

} // namespace

std::string buildVoiceQualitySessionReport(const VoiceQualitySession &s)
{
    const std::string callId = tokenValue(s.callId);
    const std::string localId = lineValue(s.localId);
    const std::string remoteId = lineValue(s.remoteId);
    std::string out = "VQSessionReport: CallTerm\r\n";
    out += "CallID: " + callId + "\r\n";
    out += "LocalID: " + localId + "\r\n";
    out += "RemoteID: " + remoteId + "\r\n";
    out += "OrigID: " + (s.localOriginated ? localId : remoteId) + "\r\n";
    out += "LocalAddr: " + address(s.localIp, s.localPort, s.localSsrc) + "\r\n";
    out += "RemoteAddr: " + address(s.remoteIp, s.remotePort, s.remoteSsrc) + "\r\n";
    out += "LocalMetrics:\r\n";
    appendMetrics(out, s.local);
    if (s.hasRemote) {
        out += "RemoteMetrics:\r\n";
        appendMetrics(out, s.remote);
    }
    const std::string localTag = tokenValue(s.localTag);
    const std::string remoteTag = tokenValue(s.remoteTag);
    // The line needs all three parts; a value that tokenValue emptied counts as missing.
    if (!callId.empty() && !localTag.empty() && !remoteTag.empty()) {
        // The From tag belongs to the side that started the dialog: for an incoming call that is
        // the remote tag.
        const std::string &fromTag = s.localOriginated ? localTag : remoteTag;
        const std::string &toTag = s.localOriginated ? remoteTag : localTag;
        out += "DialogID: " + callId + ";to-tag=" + toTag + ";from-tag=" + fromTag + "\r\n";
    }
    return out;
}

} // namespace sipext
