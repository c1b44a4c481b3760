#pragma once

#include "CLInputStream.h"

class CLFile;

// Reads a borrowed, opened CLFile; the file must outlive the stream.
class CLFileInputStream : public CLInputStream
{
public:
    explicit CLFileInputStream(CLFile *file)
        : m_file(file)
    { }

    // False when no byte came (end of file, error or a closed file).
    bool read(uint8_t *byte) override;
    bool read(CLBuffer &out, int count) override;
    // From the current position.
    bool skip(int count) override;
    // The file is open and at its end.
    bool isEOF() override;
    bool close() override;

    // As CLFile::seek.
    bool seek(int offset, int origin);

private:
    CLFile *m_file;
};
