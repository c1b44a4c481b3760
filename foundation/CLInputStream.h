#pragma once

#include <cstdint>

class CLBuffer;

// A source of bytes: a file or a buffer. Failures are reported by false.
// Used by one thread at a time.
class CLInputStream
{
public:
    virtual ~CLInputStream() = default;

    // One byte into *byte.
    virtual bool read(uint8_t *byte) = 0;
    // Up to count bytes appended to out.
    virtual bool read(CLBuffer &out, int count) = 0;
    virtual bool skip(int count) = 0;
    virtual bool isEOF() = 0;
    virtual bool close() = 0;
};
