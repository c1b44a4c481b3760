#pragma once

#include "AbstractTlv.h"

#include <QByteArray>

#include <optional>

namespace ocp {

// Cuts a byte stream into frames: a 16-bit type and a 16-bit length of the
// whole frame (header included), both big-endian, then the value. A length
// below the 4 header bytes cannot be framed: the stream is then broken and
// yields nothing more until reset. Holds at most one frame's bytes beyond what
// has been taken. Not thread-safe; one owner.
class TlvReassembler
{
public:
    static constexpr int HeaderSize = 4;
    static constexpr int MaxValueSize = 0xFFFF - HeaderSize;

    // The frame of a value, or an empty array when the value is too long.
    static QByteArray encode(quint16 type, const QByteArray &value);

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next complete frame, if any. Frames of length 4 (no value) are consumed
    // without being returned.
    std::optional<AbstractTlv> next();
    bool isBroken() const { return m_broken; }
    // The length field that broke the stream.
    int badLength() const { return m_badLength; }
    // Forgets a partial frame and unread bytes, and mends a broken stream.
    void reset();

private:
    QByteArray m_buffer;
    int m_offset = 0;
    bool m_broken = false;
    int m_badLength = 0;
};

} // namespace ocp
