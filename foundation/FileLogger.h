#pragma once

#include "CLString.h"
#include "LoggerInterface.h"

#include <cstdint>

class FileLoggerPrivate;

// Appends log lines with the UTC time to a text file in UTF-8. A file larger than
// maxSize bytes when the sink is created is moved aside to "<path>.old" first;
// the file never rotates while the program runs. When the file cannot be opened
// every line is dropped silently.
//
// Threads: any thread may log; writes are serialised by the sink's own mutex.
class FileLogger : public LoggerInterface
{
public:
    FileLogger(const CLString &path, int64_t maxSize);
    ~FileLogger() override;

    bool isOpen() const;

    const CLString &name() const override;
    void error(const CLString &tag, const CLString &operation, const CLString &message) override;
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override;
    void info(const CLString &tag, const CLString &operation, const CLString &message) override;
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override;
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override;

private:
    FileLoggerPrivate *d;
};
