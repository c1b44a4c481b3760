#pragma once

#include "CLBuffer.h"
#include "CLOutputStream.h"

#include <cstdint>

// Appends to a borrowed buffer; the buffer must outlive the stream. A stream
// is written piece by piece to a length nobody knows ahead (HTTP bodies), so
// when the buffer is full its capacity at least doubles: a body of n bytes
// costs O(n) copying, not one copy of everything per piece.
class CLBufferOutputStream : public CLOutputStream
{
public:
    explicit CLBufferOutputStream(CLBuffer *buffer)
        : m_buffer(buffer)
    { }

    bool write(uint8_t byte) override { return makeRoom(1) && m_buffer->append(byte); }
    bool write(const void *data, int count) override { return makeRoom(count) && m_buffer->append(data, count); }
    bool write(const CLBuffer &bytes) override
    {
        return makeRoom(bytes.length() > INT32_MAX ? 0 : int(bytes.length())) && m_buffer->append(bytes);
    }
    bool flush() override { return true; }
    bool close() override { return true; }

    // Room for count more bytes, so that a body of known size is not grown piece by piece.
    bool ensureAvailable(int count) { return m_buffer->ensureAvailable(count); }

private:
    // Room for count more bytes, doubling the capacity where that is more;
    // exactly what is needed when doubling cannot be had.
    bool makeRoom(int count)
    {
        if (count <= 0 || m_buffer->available() >= uint32_t(count))
            return true;
        const uint64_t needed = uint64_t(m_buffer->length()) + uint32_t(count);
        const uint64_t doubled = uint64_t(m_buffer->capacity()) * 2;
        if (doubled > needed && doubled <= INT32_MAX && m_buffer->reserve(int(doubled)))
            return true;
        return m_buffer->ensureAvailable(count);
    }

    CLBuffer *m_buffer;
};
