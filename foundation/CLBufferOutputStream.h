#pragma once

#include "CLBuffer.h"
#include "CLOutputStream.h"

// Appends to a borrowed buffer; the buffer must outlive the stream.
class CLBufferOutputStream : public CLOutputStream
{
public:
    explicit CLBufferOutputStream(CLBuffer *buffer)
        : m_buffer(buffer)
    { }

    bool write(uint8_t byte) override { return m_buffer->append(byte); }
    bool write(const void *data, int count) override { return m_buffer->append(data, count); }
    bool write(const CLBuffer &bytes) override { return m_buffer->append(bytes); }
    bool flush() override { return true; }
    bool close() override { return true; }

    // Room for count more bytes, so that a body of known size is not grown piece by piece.
    bool ensureAvailable(int count) { return m_buffer->ensureAvailable(count); }

private:
    CLBuffer *m_buffer;
};
