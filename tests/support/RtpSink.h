#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A pair of UDP sockets on 127.0.0.1, RTP and the RTCP port after it, that keeps
// what is sent to them, so that a test can point a call's far-end SDP at it and
// read what the call puts on the wire: RFC 4733 telephone events, G.711 audio and
// the RTCP reports. It only listens; nothing is sent back.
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

    // One RTCP packet of a compound datagram (RFC 3550, section 6).
    struct RtcpPacket
    {
        int type = 0; // 200 SR, 201 RR, 202 SDES, 203 BYE, ...
        uint32_t ssrc = 0; // the sender's, or the first source's
    };
    // A datagram to the RTCP port, split into its packets; whole is false when a
    // packet's version or length does not fit the datagram.
    struct RtcpDatagram
    {
        std::chrono::steady_clock::time_point arrived;
        bool whole = true;
        std::vector<RtcpPacket> packets;
    };

    RtpSink();
    ~RtpSink();
    RtpSink(const RtpSink &) = delete;
    RtpSink &operator=(const RtpSink &) = delete;

    // The RTP port; 0 when no pair of ports could be bound.
    int port() const { return m_port; }

    // Reads packets until enough(packets so far) says so or timeoutMs passed; true
    // when enough was reached. Datagrams that are not RTP version 2 are dropped.
    bool receiveUntil(const std::function<bool(const std::vector<Packet> &)> &enough, int timeoutMs);
    // The same for the RTCP port.
    bool receiveRtcpUntil(const std::function<bool(const std::vector<RtcpDatagram> &)> &enough, int timeoutMs);
    const std::vector<Packet> &packets() const { return m_packets; }
    const std::vector<RtcpDatagram> &rtcp() const { return m_rtcp; }

    // The events carried with that payload type, in the order of their timestamps.
    std::vector<TelephoneEvent> telephoneEvents(int payloadType) const;
    // The digits of those events ("0"-"9", "*", "#", "A"-"D"); "?" for other codes.
    static std::string digits(const std::vector<TelephoneEvent> &events);

    // The audio of the packets of that payload type (0 PCMU, 8 PCMA) decoded to
    // linear samples, each packet placed by its timestamp (gaps left silent).
    std::vector<short> g711Audio(int payloadType) const;

private:
    // Reads what is there on either socket, waiting up to timeoutMs for the first.
    void receive(int timeoutMs);
    bool receiveWhile(const std::function<bool()> &wanting, int timeoutMs);

    int m_socket = -1;
    int m_rtcpSocket = -1;
    int m_port = 0;
    std::vector<Packet> m_packets;
    std::vector<RtcpDatagram> m_rtcp;
};
