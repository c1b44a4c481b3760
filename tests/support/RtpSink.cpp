/*
 * Polls the two sockets, parses what arrives and appends it to m_packets or m_rtcp in order of
 * arrival, without sorting or dropping duplicates. The public receive calls share receiveWhile(),
 * which repeats receive() until the caller's condition holds or the deadline passes.
 * telephoneEvents() and g711Audio() read no socket: they work from the packets stored so far.
 */
#include "RtpSink.h"

#include "LoopbackUdpPair.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// G.711 to linear, as ITU-T G.711 defines the segments.
int ulawToLinear(uint8_t code)
{
    // Mu-law travels with its bits inverted. Code 0xFF becomes 0, whose magnitude 0x84 less the
    // bias 0x84 is 0; code 0x00 becomes 0xFF, (0x78 + 0x84) << 7 = 32256, and so -32124.
    code = static_cast<uint8_t>(~code);
    int magnitude = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
    return (code & 0x80) ? 0x84 - magnitude : magnitude - 0x84;
}

int alawToLinear(uint8_t code)
{
    // A-law travels with every other bit inverted: 0xD5 becomes 0x80, positive in segment 0, and
    // decodes to 8.
    code ^= 0x55;
    int magnitude = (code & 0x0F) << 4;
    int segment = (code & 0x70) >> 4;
    // The 8 is half a step. Segments from 1 up also have an implied leading bit, 0x100, and only
    // those from 2 up are shifted.
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1)
        magnitude <<= segment - 1;
    return (code & 0x80) ? magnitude : -magnitude;
}

bool parse(const uint8_t *data, size_t size, RtpSink::Packet &packet)
{
    if (size < 12 || (data[0] >> 6) != 2)
        return false;
    // The low four bits count the contributing sources, four bytes each: two of them make a header
    // of 20 bytes.
    size_t header = 12 + 4 * static_cast<size_t>(data[0] & 0x0F);
    if (data[0] & 0x10) {
        if (size < header + 4)
            return false;
        // The extension's length counts the 32-bit words after its own four bytes, so a length of
        // 1 adds 8.
        header += 4 + 4 * static_cast<size_t>((data[header + 2] << 8) | data[header + 3]);
    }
    // The last byte of a padded packet tells how many bytes to drop, itself included. The check
    // below keeps the payload's end from falling before its start.
    size_t padding = (data[0] & 0x20) ? data[size - 1] : 0;
    if (size < header + padding)
        return false;
    packet.marker = (data[1] & 0x80) != 0;
    packet.payloadType = data[1] & 0x7F;
    packet.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    packet.timestamp = (static_cast<uint32_t>(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7];
    packet.payload.assign(data + header, data + size - padding);
    return true;
}

// RFC 3550, section 6.4: each packet's length is in 32-bit words, less one.
RtpSink::RtcpDatagram parseRtcp(const uint8_t *data, size_t size)
{
    RtpSink::RtcpDatagram datagram;
    size_t at = 0;
    while (at < size) {
        if (size - at < 8 || (data[at] >> 6) != 2) {
            // The packets split off before the mismatch stay in the list.
            datagram.whole = false;
            break;
        }
        // A field of 6 means 28 bytes. The added one keeps the length at 4 or more even for a
        // field of 0, so the loop moves on each time.
        const size_t length = 4 * (static_cast<size_t>((data[at + 2] << 8) | data[at + 3]) + 1);
        if (length > size - at) {
            datagram.whole = false;
            break;
        }
        RtpSink::RtcpPacket packet;
        packet.type = data[at + 1];
        packet.ssrc
            = (static_cast<uint32_t>(data[at + 4]) << 24) | (data[at + 5] << 16) | (data[at + 6] << 8) | data[at + 7];
        datagram.packets.push_back(packet);
        at += length;
    }
    return datagram;
}

} // namespace

RtpSink::RtpSink()
{
    m_port = bindLoopbackUdpPair(m_socket, m_rtcpSocket);
}

RtpSink::~RtpSink()
{
    for (int s : {m_socket, m_rtcpSocket}) {
        if (s >= 0)
            close(s);
    }
}

void RtpSink::receive(int timeoutMs)
{
    pollfd readable[2] = {{m_socket, POLLIN, 0}, {m_rtcpSocket, POLLIN, 0}};
    if (poll(readable, 2, timeoutMs) <= 0)
        return;
    uint8_t buffer[2048];
    if (readable[0].revents & POLLIN) {
        // Takes one datagram per socket and call; others stay queued for the next call.
        ssize_t size = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        Packet packet;
        if (size > 0 && parse(buffer, static_cast<size_t>(size), packet))
            m_packets.push_back(std::move(packet));
    }
    if (readable[1].revents & POLLIN) {
        ssize_t size = recv(m_rtcpSocket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size > 0) {
            m_rtcp.push_back(parseRtcp(buffer, static_cast<size_t>(size)));
            m_rtcp.back().arrived = std::chrono::steady_clock::now();
        }
    }
}

bool RtpSink::receiveWhile(const std::function<bool()> &wanting, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is asked before anything is read, so packets kept from an earlier call can
    // satisfy it at once, even with a timeout of 0.
    while (wanting()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_port == 0 || left.count() <= 0)
            return false;
        receive(static_cast<int>(left.count()));
    }
    return true;
}

bool RtpSink::receiveUntil(const std::function<bool(const std::vector<Packet> &)> &enough, int timeoutMs)
{
    return receiveWhile([&] { return !enough(m_packets); }, timeoutMs);
}

bool RtpSink::receiveRtcpUntil(const std::function<bool(const std::vector<RtcpDatagram> &)> &enough, int timeoutMs)
{
    return receiveWhile([&] { return !enough(m_rtcp); }, timeoutMs);
}

std::vector<RtpSink::TelephoneEvent> RtpSink::telephoneEvents(int payloadType) const
{
    std::vector<TelephoneEvent> events;
    int lastDuration = 0;
    for (const Packet &packet : m_packets) {
        if (packet.payloadType != payloadType || packet.payload.size() < 4)
            continue;
        const int code = packet.payload[0];
        const bool end = (packet.payload[1] & 0x80) != 0;
        const int duration = (packet.payload[2] << 8) | packet.payload[3];
        // Packets of one event repeat the timestamp of its start. Three in a row at 1600 with
        // durations 160, 320 and 480, the last with the end bit, give one event with packets 3,
        // endPackets 1 and endDuration 480.
        if (events.empty() || events.back().timestamp != packet.timestamp || events.back().code != code) {
            TelephoneEvent event;
            event.code = code;
            event.timestamp = packet.timestamp;
            event.markerOnFirst = packet.marker;
            events.push_back(event);
            // Starts afresh, or the short first duration of a new event would look like a step
            // back from the previous one.
            lastDuration = 0;
        }
        TelephoneEvent &event = events.back();
        ++event.packets;
        event.durationsGrow = event.durationsGrow && duration >= lastDuration;
        lastDuration = duration;
        if (end) {
            ++event.endPackets;
            event.endDuration = duration;
        }
    }
    return events;
}

std::string RtpSink::digits(const std::vector<TelephoneEvent> &events)
{
    static const char kDigits[] = "0123456789*#ABCD";
    std::string text;
    for (const TelephoneEvent &event : events)
        text += event.code >= 0 && event.code < 16 ? kDigits[event.code] : '?';
    return text;
}

std::vector<short> RtpSink::g711Audio(int payloadType) const
{
    std::vector<short> samples;
    bool first = true;
    uint32_t start = 0;
    for (const Packet &packet : m_packets) {
        if (packet.payloadType != payloadType)
            continue;
        if (first) {
            start = packet.timestamp;
            first = false;
        }
        // The 32-bit unsigned difference survives a wrap of the timestamp: from 0xFFFFFF60 to 0 is
        // 160. A packet slightly older than the first gets a huge offset and is left out below.
        const size_t at = packet.timestamp - start;
        // A jump of more than a minute is no gap of this call's audio.
        if (at > 60 * 8000)
            continue;
        // New samples start at zero: after 160 samples, a packet at offset 320 leaves 160 to 319
        // silent.
        if (samples.size() < at + packet.payload.size())
            samples.resize(at + packet.payload.size());
        for (size_t i = 0; i < packet.payload.size(); ++i) {
            int value = payloadType == 8 ? alawToLinear(packet.payload[i]) : ulawToLinear(packet.payload[i]);
            samples[at + i] = static_cast<short>(value);
        }
    }
    return samples;
}
