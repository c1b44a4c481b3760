#pragma once

#include <cstdint>

class CLBuffer;

// A sink of bytes: a file or a buffer. Failures are reported by false.
// Used by one thread at a time.
class CLOutputStream
{
public:
    virtual ~CLOutputStream() = default;

    virtual bool write(uint8_t byte) = 0;
    virtual bool write(const void *data, int count) = 0;
    virtual bool write(const CLBuffer &bytes) = 0;
    virtual bool flush() = 0;
    virtual bool close() = 0;
};
