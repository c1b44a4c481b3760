/*
 * Manages one malloc block with a capacity and a length, the length never above the capacity.
 * Appending and moving go through growTo(), which swaps in a larger block only after the old bytes
 * are copied, so a failed allocation changes nothing. Blocks also enter by attach() and leave by
 * release(), so every one must come from malloc. A pointer from data() or at() goes stale once the
 * block is replaced.
 */
#include "CLBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// malloc(0) may answer null; a zero-sized buffer still holds a block of its own.
uint8_t *allocateBlock(uint32_t size)
{
    return static_cast<uint8_t *>(std::malloc(size ? size : 1));
}

} // namespace

CLBuffer::CLBuffer(int capacity)
{
    if (capacity < 0)
        return;
    m_data = allocateBlock(static_cast<uint32_t>(capacity));
    if (m_data)
        m_capacity = static_cast<uint32_t>(capacity);
}

CLBuffer::CLBuffer(const void *data, int size)
{
    if (!data || size < 0)
        return;
    m_data = allocateBlock(static_cast<uint32_t>(size));
    if (!m_data)
        return;
    std::memcpy(m_data, data, static_cast<size_t>(size));
    m_capacity = m_length = static_cast<uint32_t>(size);
}

CLBuffer::CLBuffer(const CLBuffer &other)
    : CLObject(other)
{
    if (!other.m_data)
        return;
    // The copy is as large as the length, so spare capacity is not carried over.
    m_data = allocateBlock(other.m_length);
    if (!m_data)
        return;
    std::memcpy(m_data, other.m_data, other.m_length);
    m_capacity = m_length = other.m_length;
}

CLBuffer::~CLBuffer()
{
    std::free(m_data);
}

CLBuffer &CLBuffer::operator=(const CLBuffer &other)
{
    if (this == &other)
        return *this;
    // The present length decides, not the capacity: an empty buffer with room for 100 bytes still
    // gets a new block for 5.
    if (m_length >= other.m_length) {
        if (other.m_length)
            std::memcpy(m_data, other.m_data, other.m_length);
        m_length = other.m_length;
        return *this;
    }
    uint8_t *block = allocateBlock(other.m_length);
    if (!block)
        return *this;
    std::memcpy(block, other.m_data, other.m_length);
    std::free(m_data);
    m_data = block;
    m_capacity = m_length = other.m_length;
    return *this;
}

bool CLBuffer::growTo(uint64_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    // Lengths and offsets are ints in the interface (and to every caller).
    if (capacity > INT32_MAX)
        return false;
    uint8_t *block = allocateBlock(static_cast<uint32_t>(capacity));
    if (!block)
        return false;
    if (m_length)
        std::memcpy(block, m_data, m_length);
    std::free(m_data);
    m_data = block;
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

bool CLBuffer::append(const void *data, int count)
{
    if (count < 0 || (count > 0 && !data))
        return false;
    if (count == 0)
        return true;
    // Bytes from inside this buffer stay valid while the block moves.
    const uint8_t *source = static_cast<const uint8_t *>(data);
    // Any address in the block counts, even past the length; its offset finds the same byte again
    // after growTo() has freed the old block.
    bool fromSelf = m_data && source >= m_data && source < m_data + m_capacity;
    size_t offset = fromSelf ? size_t(source - m_data) : 0;
    if (!growTo(uint64_t(m_length) + uint32_t(count)))
        return false;
    if (fromSelf)
        source = m_data + offset;
    // A source inside this buffer can run into the destination, which memmove allows.
    std::memmove(m_data + m_length, source, static_cast<size_t>(count));
    m_length += static_cast<uint32_t>(count);
    return true;
}

bool CLBuffer::append(const CLBuffer &other)
{
    if (other.m_length > INT32_MAX)
        return false;
    return append(other.m_data, static_cast<int>(other.m_length));
}

bool CLBuffer::append(uint8_t byte)
{
    if (!growTo(uint64_t(m_length) + 1))
        return false;
    m_data[m_length++] = byte;
    return true;
}

bool CLBuffer::ensureAvailable(int count)
{
    if (count < 0)
        return false;
    // Summed in 64 bits, so that a large count cannot wrap and pass as already available.
    uint64_t needed = uint64_t(m_length) + uint32_t(count);
    return needed <= m_capacity || growTo(needed);
}

bool CLBuffer::reserve(int capacity)
{
    if (capacity < 0)
        return false;
    return uint32_t(capacity) <= m_capacity || growTo(uint32_t(capacity));
}

void CLBuffer::setLength(int n)
{
    // A longer length shows whatever the block holds there; no byte is written.
    m_length = n < 0 ? 0 : (uint32_t(n) < m_capacity ? uint32_t(n) : m_capacity);
}

void CLBuffer::dispose()
{
    std::free(m_data);
    m_data = nullptr;
    m_capacity = m_length = 0;
}

uint8_t *CLBuffer::release()
{
    uint8_t *block = m_data;
    m_data = nullptr;
    m_capacity = m_length = 0;
    return block;
}

void CLBuffer::attach(void *block, int size)
{
    // For the block already held only the sizes change; freeing it first would destroy what is
    // being taken over.
    if (block == m_data) {
        m_capacity = m_length = block && size > 0 ? uint32_t(size) : 0;
        return;
    }
    std::free(m_data);
    m_data = static_cast<uint8_t *>(block);
    m_capacity = m_length = block && size > 0 ? uint32_t(size) : 0;
}

bool CLBuffer::move(int to, int from)
{
    if (to < 0 || from < 0 || uint32_t(from) > m_length)
        return false;
    // With length 10, move(0, 3) shifts 7 bytes and leaves length 7; move(5, 2) needs 13 and may
    // grow the block.
    uint32_t tail = m_length - uint32_t(from);
    uint64_t needed = uint64_t(uint32_t(to)) + tail;
    if (needed > m_capacity && !growTo(needed))
        return false;
    if (tail)
        std::memmove(m_data + to, m_data + from, tail);
    m_length = static_cast<uint32_t>(needed);
    return true;
}

bool CLBuffer::equals(const CLObject *other) const
{
    auto *buffer = dynamic_cast<const CLBuffer *>(other);
    if (!buffer)
        return false;
    // A buffer without memory equals only another such, not an empty one that has a block.
    if (!m_data || !buffer->m_data)
        return !m_data && !buffer->m_data;
    return m_length == buffer->m_length && (m_length == 0 || std::memcmp(m_data, buffer->m_data, m_length) == 0);
}

int32_t CLBuffer::hashCode() const
{
    // Unsigned arithmetic wraps where signed would overflow; the bytes FF 02 give -1 + 2 = 1.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < m_length; ++i)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(m_data[i])));
    return static_cast<int32_t>(sum);
}
