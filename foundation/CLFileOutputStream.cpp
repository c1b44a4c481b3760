/*
 * Passes writes to the borrowed file's stdio stream, so both share one position and one buffer.
 */
#include "CLFileOutputStream.h"

#include "CLFile.h"

#include <cstdio>

bool CLFileOutputStream::write(uint8_t byte)
{
    return m_file->m_file && std::fwrite(&byte, 1, 1, m_file->m_file) == 1;
}

bool CLFileOutputStream::write(const void *data, int count)
{
    // Tested before the cast, which would turn a count of -1 into a huge size_t.
    if (!m_file->m_file || count <= 0 || !data)
        return false;
    return std::fwrite(data, static_cast<size_t>(count), 1, m_file->m_file) == 1;
}

bool CLFileOutputStream::write(const CLBuffer &bytes)
{
    return m_file->write(bytes);
}

bool CLFileOutputStream::flush()
{
    return m_file->flush();
}

bool CLFileOutputStream::close()
{
    return m_file->close();
}
