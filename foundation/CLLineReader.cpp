#include "CLLineReader.h"

#include "CLInputStream.h"
#include "CLString.h"

#include <cstring>

namespace {

const int kReadStep = 256;

} // namespace

bool CLLineReader::readLine(CLString &line, int encoding)
{
    uint32_t scanned = 0; // bytes already known to hold no line feed
    for (;;) {
        uint32_t length = m_pending.length();
        if (length > scanned) {
            const uint8_t *start = m_pending.data();
            auto *feed = static_cast<const uint8_t *>(std::memchr(start + scanned, '\n', length - scanned));
            if (feed) {
                uint32_t at = static_cast<uint32_t>(feed - start);
                uint32_t end = at > 0 && start[at - 1] == '\r' ? at - 1 : at;
                line.set(start, static_cast<int>(end), encoding);
                if (at + 1 < length)
                    m_pending.move(0, static_cast<int>(at + 1));
                else
                    m_pending.clear();
                return true;
            }
            scanned = length;
        }
        if (m_stream->isEOF() || !m_stream->read(m_pending, kReadStep))
            break;
        // A stream that reports success without giving bytes would otherwise keep us here.
        if (m_pending.length() == length)
            break;
    }
    if (m_pending.length() == 0)
        return false;
    line.set(m_pending.data(), static_cast<int>(m_pending.length()), encoding);
    m_pending.clear();
    return true;
}

bool CLLineReader::isEOF()
{
    return m_pending.length() == 0 && m_stream->isEOF();
}
