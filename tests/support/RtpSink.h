#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A UDP socket on 127.0.0.1 that keeps the RTP packets sent to it, so that a test
// can point a call's far-end SDP at it and read what the call puts on the wire:
// RFC 4733 telephone events and G.711 audio. It only listens; nothing is sent back.
//
// Threads: one test thread at a time.
class RtpSink
{
public:
    struct Packet
    {
        int payloadType = 0;
        bool marker = false;
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        std::vector<uint8_t> payload;
    };

    // One telephone event as its packets told it (RFC 4733, section 2.3).
    struct TelephoneEvent
    {
        int code = 0; // 0-9, 10 "*", 11 "#", 12-15 "A"-"D"
        uint32_t timestamp = 0;
        bool markerOnFirst = false;
        bool durationsGrow = true; // no packet of the event went back in duration
        int packets = 0;
        int endPackets = 0;
        int endDuration = 0; // in timestamp units, from the packets with the end bit
    };

    RtpSink();
    ~RtpSink();
    RtpSink(const RtpSink &) = delete;
    RtpSink &operator=(const RtpSink &) = delete;

    // 0 when the socket could not be bound.
    int port() const { return m_port; }

    // Reads packets until enough(packets so far) says so or timeoutMs passed; true
    // when enough was reached. Datagrams that are not RTP version 2 are dropped.
    bool receiveUntil(const std::function<bool(const std::vector<Packet> &)> &enough, int timeoutMs);
    const std::vector<Packet> &packets() const { return m_packets; }

    // The events carried with that payload type, in the order of their timestamps.
    std::vector<TelephoneEvent> telephoneEvents(int payloadType) const;
    // The digits of those events ("0"-"9", "*", "#", "A"-"D"); "?" for other codes.
    static std::string digits(const std::vector<TelephoneEvent> &events);

    // The audio of the packets of that payload type (0 PCMU, 8 PCMA) decoded to
    // linear samples, each packet placed by its timestamp (gaps left silent).
    std::vector<short> g711Audio(int payloadType) const;

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<Packet> m_packets;
};
