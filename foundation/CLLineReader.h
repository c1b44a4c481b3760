#pragma once

#include "CLBuffer.h"

class CLInputStream;
class CLString;

// Cuts a borrowed input stream into text lines. A line ends at a line feed,
// and a carriage return just before it is dropped; a carriage return anywhere
// else stays in the line. The last line may lack its line feed. Reads the
// stream in 256-byte steps into a buffer that grows by doubling.
//
// In two-byte mode (UTF-16 files) the line feed and carriage return are the
// two-byte units of the chosen byte order, found only at even offsets, and each
// line is decoded as UTF-16.
//
// A line longer than the bound (in bytes, line end excluded) is not returned:
// its bytes are skipped up to the next line feed and the reader answers an
// empty line with lineTooLong() true. Not locked: one thread at a time.
class CLLineReader
{
public:
    enum Units { Bytes, Utf16LittleEndian, Utf16BigEndian };

    explicit CLLineReader(CLInputStream *stream)
        : m_stream(stream)
    { }

    // The next line decoded with the encoding (CLString::set; ignored in
    // two-byte mode); false when nothing is left.
    bool readLine(CLString &line, int encoding);
    // No pending bytes and the stream at its end.
    bool isEOF();

    void setUnits(Units units) { m_units = units; }
    // Bytes a line may have; 0 (the default) for no bound.
    void setMaxLineLength(uint32_t bytes) { m_maxLineLength = bytes; }
    // The last line read passed the bound and was skipped.
    bool lineTooLong() const { return m_tooLong; }

private:
    // The offset of the next line feed at or after from, or -1.
    int64_t findFeed(uint32_t from) const;
    bool isCarriageReturnAt(uint32_t at) const;
    void decode(CLString &line, uint32_t count, int encoding);
    // Drops the pending bytes up to and including the next line feed.
    void skipRestOfLine();
    bool fill();

    CLInputStream *m_stream;
    CLBuffer m_pending; // read but not yet returned as lines
    Units m_units = Bytes;
    uint32_t m_maxLineLength = 0;
    bool m_tooLong = false;
};
