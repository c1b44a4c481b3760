#pragma once

#include "CLObject.h"

#include <cstdint>

// A growable byte array: HTTP bodies, cipher input and output, file contents,
// encoded text. Growth is exact (a block of exactly the size needed, nothing
// allocated ahead), so callers that know the final size reserve first. A
// buffer never holds more than INT32_MAX bytes. An allocation failure, or
// growth past that, leaves the buffer as it was and reports false.
// No locking: one thread at a time.
class CLBuffer : public CLObject
{
public:
    CLBuffer() = default;
    // Allocates capacity bytes with length 0; holds no memory when that fails.
    explicit CLBuffer(int capacity);
    // Copies size bytes; holds nothing when data is null or the allocation fails.
    CLBuffer(const void *data, int size);
    CLBuffer(const CLBuffer &other);
    ~CLBuffer() override;

    // Copies into the present block when it already holds at least as many
    // bytes as other, else replaces it by a block of exactly other's length.
    CLBuffer &operator=(const CLBuffer &other);

    bool append(const void *data, int count);
    bool append(const CLBuffer &other);
    bool append(uint8_t byte);

    // Capacity at least length + count.
    bool ensureAvailable(int count);
    // Capacity at least capacity.
    bool reserve(int capacity);

    uint32_t available() const { return m_capacity - m_length; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t length() const { return m_length; }
    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    uint8_t *at(int offset) { return m_data + offset; }
    const uint8_t *at(int offset) const { return m_data + offset; }
    bool hasMemory() const { return m_data != nullptr; }

    // Length becomes n, cut to the capacity.
    void setLength(int n);
    // Length 0, memory kept.
    void clear() { m_length = 0; }
    // Frees the memory.
    void dispose();
    // Hands the block (from malloc) to the caller, who frees it; null when there was none.
    uint8_t *release();
    // Frees the present memory and takes block (from malloc) with capacity = length = size.
    void attach(void *block, int size);
    // Moves the bytes from offset `from` to the end so that they start at `to`
    // (overlap allowed); length becomes to + (length - from). move(0, k) drops
    // the first k bytes. False when from is beyond the length.
    bool move(int to, int from);

    bool equals(const CLObject *other) const override;
    // Sum of the bytes taken as signed 8-bit values.
    int32_t hashCode() const override;

private:
    bool growTo(uint64_t capacity);

    uint8_t *m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
};
