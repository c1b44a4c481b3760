/*
 * Lines are found by searching m_pending for a line feed, with readLine() calling fill() for more
 * stream bytes until one turns up or no more come. A returned line is cut off the front of
 * m_pending, and bytes read past it wait there for the next call. Offsets and counts are in bytes
 * in two-byte mode too, where a unit is 2 bytes.
 */
#include "CLLineReader.h"

#include "CLInputStream.h"
#include "CLString.h"

#include <algorithm>
#include <cstring>

namespace {

const int kReadStep = 256;

} // namespace

int64_t CLLineReader::findFeed(uint32_t from) const
{
    const uint32_t length = m_pending.length();
    const uint8_t *start = m_pending.data();
    if (m_units == Bytes) {
        if (from >= length)
            return -1;
        auto *feed = static_cast<const uint8_t *>(std::memchr(start + from, '\n', length - from));
        return feed ? feed - start : -1;
    }
    // Offset of the high byte within a unit; 1 - high is the low byte's. Big-endian 00 0A matches
    // with high 0, little-endian 0A 00 with high 1.
    const int high = m_units == Utf16BigEndian ? 0 : 1;
    for (uint32_t at = from & ~1u; at + 1 < length; at += 2) {
        if (start[at + 1 - high] == '\n' && start[at + high] == 0)
            return at;
    }
    return -1;
}

// Checks no bounds: a whole unit must be pending at this offset.
bool CLLineReader::isCarriageReturnAt(uint32_t at) const
{
    const uint8_t *start = m_pending.data();
    if (m_units == Bytes)
        return start[at] == '\r';
    const int high = m_units == Utf16BigEndian ? 0 : 1;
    return start[at + 1 - high] == '\r' && start[at + high] == 0;
}

// Big-endian units are swapped inside m_pending itself, so the caller must drop those bytes
// afterwards and not decode them again.
void CLLineReader::decode(CLString &line, uint32_t count, int encoding)
{
    uint8_t *bytes = m_pending.data();
    if (m_units == Bytes) {
        line.set(bytes, static_cast<int>(count), encoding);
        return;
    }
    count &= ~1u;
    if (m_units == Utf16BigEndian) {
        for (uint32_t i = 0; i < count; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    line.set(bytes, static_cast<int>(count), CLString::EncodingUtf16Read);
}

// False stands for end of stream, failed growth and failed read alike; readLine() then takes what
// is pending as the last line.
bool CLLineReader::fill()
{
    const uint32_t length = m_pending.length();
    if (m_stream->isEOF())
        return false;
    // Doubling keeps a long line linear: an exact fit would copy it on every step.
    if (m_pending.available() < static_cast<uint32_t>(kReadStep)) {
        // Doubling a capacity of 0 gives 0, so length + 256 is the floor.
        const uint64_t wanted = std::max<uint64_t>(uint64_t(m_pending.capacity()) * 2, length + kReadStep);
        if (!m_pending.reserve(static_cast<int>(std::min<uint64_t>(wanted, INT32_MAX))))
            return false;
    }
    if (!m_stream->read(m_pending, kReadStep))
        return false;
    // A stream that reports success without giving bytes would otherwise keep us here.
    return m_pending.length() != length;
}

void CLLineReader::skipRestOfLine()
{
    const uint32_t unit = m_units == Bytes ? 1 : 2;
    for (;;) {
        const int64_t feed = findFeed(0);
        if (feed >= 0) {
            m_pending.move(0, static_cast<int>(feed + unit));
            return;
        }
        // Keep an odd byte of a two-byte unit for the next read.
        const uint32_t keep = m_pending.length() % unit;
        m_pending.move(0, static_cast<int>(m_pending.length() - keep));
        if (!fill())
            return;
    }
}

bool CLLineReader::readLine(CLString &line, int encoding)
{
    m_tooLong = false;
    const uint32_t unit = m_units == Bytes ? 1 : 2;
    uint32_t scanned = 0; // bytes already known to hold no line feed
    for (;;) {
        const uint32_t length = m_pending.length();
        if (length > scanned) {
            const int64_t feed = findFeed(scanned);
            if (feed >= 0) {
                const auto at = static_cast<uint32_t>(feed);
                // For "ab\r\n" in byte mode at is 3 and end is 2. Testing at >= unit first keeps a
                // line feed at offset 0 from looking before the buffer.
                const uint32_t end = at >= unit && isCarriageReturnAt(at - unit) ? at - unit : at;
                if (m_maxLineLength > 0 && end > m_maxLineLength) {
                    line.clear();
                    m_tooLong = true;
                } else {
                    decode(line, end, encoding);
                }
                if (at + unit < length)
                    m_pending.move(0, static_cast<int>(at + unit));
                else
                    m_pending.clear();
                return true;
            }
            // An odd last byte is left unscanned until its partner arrives: 7 pending bytes in
            // two-byte mode give 6.
            scanned = length - length % unit;
        }
        // The extra unit allows for a carriage return whose line feed is still unread: in byte
        // mode with a bound of 10, 11 pending bytes may yet be a 10-byte line, 12 cannot.
        if (m_maxLineLength > 0 && m_pending.length() > m_maxLineLength + unit) {
            // Not worth holding: drop it and its rest.
            skipRestOfLine();
            line.clear();
            m_tooLong = true;
            return true;
        }
        if (!fill())
            break;
    }
    if (m_pending.length() == 0)
        return false;
    // Without a line feed, a final carriage return stays in the line and counts towards the bound.
    if (m_maxLineLength > 0 && m_pending.length() > m_maxLineLength) {
        line.clear();
        m_tooLong = true;
    } else {
        decode(line, m_pending.length(), encoding);
    }
    m_pending.clear();
    return true;
}

bool CLLineReader::isEOF()
{
    return m_pending.length() == 0 && m_stream->isEOF();
}
