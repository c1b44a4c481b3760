#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The text of an "application/vq-rtcpxr" session report (RFC 6035): the call's
// identities and addresses, the metrics of what this side received (LocalMetrics)
// and of what the peer said in its RTCP reports it received (RemoteMetrics).
//
// Values that come from the peer or the network (Call-ID, tags, names and URIs,
// codec names) are cleaned before they are written: a line break or another
// control character can never start a line of its own, and a value that sits
// between spaces or semicolons loses its spaces and semicolons.
namespace sipext {

// Metrics of one direction; a group that is not known stays out of the report.
struct VoiceQualityMetrics
{
    std::time_t start = 0;
    std::time_t stop = 0;

    // SessionDesc; payloadType < 0 leaves the group out.
    int payloadType = -1;
    std::string payloadName;
    unsigned sampleRate = 0; // Hz
    unsigned frameMs = 0;
    unsigned framesPerPacket = 0;
    unsigned packetsPerSecond = 0;
    bool silenceSuppression = false;

    // JitterBuffer (milliseconds)
    bool hasJitterBuffer = false;
    bool adaptiveJitterBuffer = true;
    unsigned jitterBufferNominal = 0;
    unsigned jitterBufferMax = 0;
    unsigned jitterBufferAbsoluteMax = 0;

    // PacketLoss (percent)
    bool hasPacketLoss = false;
    double networkLossRate = 0;
    double jitterBufferDiscardRate = 0; // below 0: not known, JDR stays out

    // Delay (milliseconds); roundTrip < 0 leaves RTD out.
    bool hasDelay = false;
    int roundTrip = -1;
    unsigned interarrivalJitter = 0; // RFC 3550 mean jitter
};

struct VoiceQualitySession
{
    std::string callId;
    std::string localId; // the local party's address (name-addr or URI)
    std::string remoteId;
    bool localOriginated = true; // decides OrigID and which tag is the From tag
    std::string localTag;
    std::string remoteTag;

    std::string localIp;
    unsigned localPort = 0;
    std::uint32_t localSsrc = 0;
    std::string remoteIp;
    unsigned remotePort = 0;
    std::uint32_t remoteSsrc = 0;

    VoiceQualityMetrics local;
    bool hasRemote = false;
    VoiceQualityMetrics remote;
};

// "VQSessionReport: CallTerm" and its lines, each ending in CRLF.
std::string buildVoiceQualitySessionReport(const VoiceQualitySession &session);

} // namespace sipext
