/*
 * Converts between values and length-prefixed frames. Bytes are appended at the end of m_buffer
 * and next reads from m_offset, returning one frame per call, so a caller repeats it until it gets
 * nothing. An empty answer means either that more bytes are needed or that the stream is broken;
 * isBroken tells them apart.
 */
#include "TlvReassembler.h"

namespace ocp {

namespace {

quint16 readBigEndian16(const char *bytes)
{
    // Each byte passes through quint8 because char may be signed: 0x01 0xF0 must give 0x01F0
    // (496), but a sign-extended 0xF0 would set all the upper bits.
    return static_cast<quint16>((static_cast<quint8>(bytes[0]) << 8) | static_cast<quint8>(bytes[1]));
}

} // namespace

QByteArray TlvReassembler::encode(quint16 type, const QByteArray &value)
{
    if (value.size() > MaxValueSize)
        return QByteArray();
    // A value of 3 bytes gives length 7, and the largest allowed one, 65531, gives 65535, which
    // just fills the field. An empty value still makes a 4-byte frame, so an empty result can only
    // mean refusal.
    const int length = value.size() + HeaderSize;
    QByteArray frame;
    frame.reserve(length);
    frame.append(static_cast<char>(type >> 8));
    frame.append(static_cast<char>(type & 0xFF));
    frame.append(static_cast<char>(length >> 8));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append(value);
    return frame;
}

std::optional<AbstractTlv> TlvReassembler::next()
{
    while (!m_broken && m_buffer.size() - m_offset >= HeaderSize) {
        const char *header = m_buffer.constData() + m_offset;
        const quint16 type = readBigEndian16(header);
        const quint16 length = readBigEndian16(header + 2);
        if (length < HeaderSize) {
            m_broken = true;
            m_badLength = length;
            m_buffer.clear();
            m_offset = 0;
            break;
        }
        if (m_buffer.size() - m_offset < length)
            break; // the header stays pending until the rest arrives
        const QByteArray value = m_buffer.mid(m_offset + HeaderSize, length - HeaderSize);
        m_offset += length;
        if (m_offset == m_buffer.size()) {
            m_buffer.clear();
            m_offset = 0;
        }
        if (length > HeaderSize)
            return AbstractTlv(type, value);
    }
    // Keep only the unread tail, so the buffer never grows beyond one frame.
    if (m_offset > 0) {
        // Reached only when no further frame can be returned, so several frames from one read cost
        // a single move of the tail.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return std::nullopt;
}

void TlvReassembler::reset()
{
    m_buffer.clear();
    m_offset = 0;
    m_broken = false;
    m_badLength = 0;
}

} // namespace ocp
