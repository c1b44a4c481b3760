#pragma once

#include "CLArray.h"
#include "CLObject.h"
#include "CLString.h"

#include <cstdint>
#include <cstdio>

class CLBuffer;

// A C stdio FILE on a path, with the file-system queries the program needs.
// Paths go to the system as UTF-8. Every operation on a closed file returns
// false (-1 for size). Not locked: one thread at a time.
class CLFile : public CLObject
{
public:
    // The stdio modes "rb", "wb", "ab", "rb+", "wb+", "ab+"; any other value reads.
    enum OpenMode {
        ModeRead = 0,
        ModeWrite = 1,
        ModeAppend = 2,
        ModeReadUpdate = 3,
        ModeWriteUpdate = 4,
        ModeAppendUpdate = 5,
    };

    // Seek origins.
    enum Origin {
        FromStart = 0,
        FromCurrent = 1,
        FromEnd = 2,
    };

    explicit CLFile(const CLString &path);
    CLFile(const CLFile &) = delete;
    CLFile &operator=(const CLFile &) = delete;
    // Closes an open file.
    ~CLFile() override;

    // Closes an open file first; when that close fails, open fails too. A
    // directory is not opened, in any mode.
    bool open(int mode);
    // False when not open or when fclose reports a failure (the bytes still
    // buffered were lost); the file is closed either way.
    bool close();
    bool isOpen() const { return m_file != nullptr; }

    // Appends up to count bytes to out. True when exactly count (> 0) bytes
    // came, otherwise whether the end of the file was reached.
    bool read(CLBuffer &out, int count);
    // Appends the whole file from its start; false, with nothing read, when
    // out cannot hold it.
    bool readAll(CLBuffer &out);
    // All bytes as one item: an empty buffer reports false.
    bool write(const CLBuffer &bytes);
    bool flush();
    bool isEOF() const;
    bool seek(int64_t offset, int origin);
    // -1 when not open or when the size cannot be learnt.
    int64_t size();

    bool exists() const;
    bool isDirectory() const;
    // Removes a file (not a directory).
    bool remove();
    // One level only.
    bool mkdir();
    // Fails when newPath already exists; on success the path becomes newPath.
    bool rename(const CLString &newPath);
    // False while a file is open.
    bool setPath(const CLString &path);
    const CLString &path() const { return m_path; }

    // The entries of this directory except "." and "..", each a CLFile holding
    // the bare name, in the order the system gives them.
    bool list(CLArray<CLFile> &entries) const;

    // Another CLFile on an equal path.
    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override { return m_path.hashCode(); }

private:
    friend class CLFileInputStream;
    friend class CLFileOutputStream;

    FILE *m_file = nullptr;
    CLString m_path;
};
