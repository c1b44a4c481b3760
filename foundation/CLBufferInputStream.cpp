/*
 * Walks a position through a borrowed CLBuffer, whose length is asked for afresh at each call, so
 * bytes appended meanwhile become readable.
 */
#include "CLBufferInputStream.h"

#include "CLBuffer.h"

uint32_t CLBufferInputStream::bytesLeft() const
{
    uint32_t length = m_buffer->length();
    // A buffer shortened below the position counts as finished; plain subtraction would wrap to a
    // huge number.
    return m_position < length ? length - m_position : 0;
}

bool CLBufferInputStream::read(uint8_t *byte)
{
    if (!bytesLeft())
        return false;
    *byte = *m_buffer->at(static_cast<int>(m_position));
    ++m_position;
    return true;
}

bool CLBufferInputStream::read(CLBuffer &out, int count)
{
    uint32_t left = bytesLeft();
    if (!left || count < 0)
        return false;
    uint32_t taken = uint32_t(count) < left ? uint32_t(count) : left;
    if (!out.append(m_buffer->at(static_cast<int>(m_position)), static_cast<int>(taken)))
        return false;
    // Advanced only after the append, so a failed one can be repeated.
    m_position += taken;
    return true;
}

bool CLBufferInputStream::skip(int count)
{
    if (count < 0 || uint32_t(count) > bytesLeft())
        return false;
    m_position += uint32_t(count);
    return true;
}

bool CLBufferInputStream::isEOF()
{
    return m_position >= m_buffer->length();
}
