#pragma once

#include "CLInputStream.h"

class CLBuffer;

// Reads a borrowed buffer from the start; the buffer must outlive the stream.
class CLBufferInputStream : public CLInputStream
{
public:
    explicit CLBufferInputStream(const CLBuffer *buffer)
        : m_buffer(buffer)
    { }

    // False at the end.
    bool read(uint8_t *byte) override;
    // Count is cut to the bytes left; false when none are left.
    bool read(CLBuffer &out, int count) override;
    // False, position unchanged, when fewer than count bytes are left.
    bool skip(int count) override;
    bool isEOF() override;
    // Nothing to release.
    bool close() override { return true; }

    // Back to the start, so that a request body can be sent again.
    void rewind() { m_position = 0; }
    uint32_t position() const { return m_position; }

private:
    uint32_t bytesLeft() const;

    uint32_t m_position = 0;
    const CLBuffer *m_buffer;
};
