#include "CLFileInputStream.h"

#include "CLFile.h"

#include <cstdio>

bool CLFileInputStream::read(uint8_t *byte)
{
    // Only a byte actually read counts: at the end of the file nothing is stored in *byte.
    return m_file->m_file && std::fread(byte, 1, 1, m_file->m_file) == 1;
}

bool CLFileInputStream::read(CLBuffer &out, int count)
{
    return m_file->read(out, count);
}

bool CLFileInputStream::skip(int count)
{
    return m_file->seek(count, CLFile::FromCurrent);
}

bool CLFileInputStream::isEOF()
{
    return m_file->isEOF();
}

bool CLFileInputStream::close()
{
    return m_file->close();
}

bool CLFileInputStream::seek(int offset, int origin)
{
    return m_file->seek(offset, origin);
}
