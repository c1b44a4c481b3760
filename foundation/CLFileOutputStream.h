#pragma once

#include "CLOutputStream.h"

class CLFile;

// Writes to a borrowed, opened CLFile; the file must outlive the stream.
// Each write is one fwrite of one item: a write of nothing reports false.
class CLFileOutputStream : public CLOutputStream
{
public:
    explicit CLFileOutputStream(CLFile *file)
        : m_file(file)
    { }

    bool write(uint8_t byte) override;
    bool write(const void *data, int count) override;
    bool write(const CLBuffer &bytes) override;
    bool flush() override;
    bool close() override;

protected:
    CLFile *file() const { return m_file; }

private:
    CLFile *m_file;
};
