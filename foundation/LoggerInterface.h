#pragma once

class CLString;

// A log sink, and the interface of the Logger that fans lines out to the sinks.
// Level functions may be called from any thread at once.
class LoggerInterface
{
public:
    enum Level {
        LEVEL_ERROR = 1,
        LEVEL_WARNING = 2,
        LEVEL_INFO = 4,
        LEVEL_DEBUG = 8,
        LEVEL_TRACE = 16,
    };

    virtual ~LoggerInterface() = default;

    // Unique among the sinks of one Logger.
    virtual const CLString &name() const = 0;

    virtual void error(const CLString &tag, const CLString &operation, const CLString &message) = 0;
    virtual void warning(const CLString &tag, const CLString &operation, const CLString &message) = 0;
    virtual void info(const CLString &tag, const CLString &operation, const CLString &message) = 0;
    virtual void debug(const CLString &tag, const CLString &operation, const CLString &message) = 0;
    virtual void trace(const CLString &tag, const CLString &operation, const CLString &message) = 0;
};
