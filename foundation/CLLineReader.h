#pragma once

#include "CLBuffer.h"

class CLInputStream;
class CLString;

// Cuts a borrowed input stream into text lines. A line ends at a line feed,
// and a carriage return just before it is dropped; a carriage return anywhere
// else stays in the line. The last line may lack its line feed. Reads the
// stream in 256-byte steps. Not locked: one thread at a time.
class CLLineReader
{
public:
    explicit CLLineReader(CLInputStream *stream)
        : m_stream(stream)
    { }

    // The next line decoded with the encoding (CLString::set); false when nothing is left.
    bool readLine(CLString &line, int encoding);
    // No pending bytes and the stream at its end.
    bool isEOF();

private:
    CLInputStream *m_stream;
    CLBuffer m_pending; // read but not yet returned as lines
};
