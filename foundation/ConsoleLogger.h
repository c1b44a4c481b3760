#pragma once

#include "CLString.h"
#include "LoggerInterface.h"

#include <cstdio>

// Writes log lines with the local time to the console (standard error unless a
// stream is given). Lines are written in one call each, so concurrent callers
// never interleave within a line.
class ConsoleLogger : public LoggerInterface
{
public:
    explicit ConsoleLogger(FILE *out = stderr);

    const CLString &name() const override { return m_name; }
    void error(const CLString &tag, const CLString &operation, const CLString &message) override;
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override;
    void info(const CLString &tag, const CLString &operation, const CLString &message) override;
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override;
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override;

private:
    void write(const char16_t *level, const CLString &tag, const CLString &operation, const CLString &message);

    CLString m_name;
    FILE *m_out;
};
