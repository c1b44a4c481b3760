#pragma once

#include "CLList.h"
#include "CLString.h"
#include "LoggerInterface.h"

// The process-wide logger: filters lines by a level mask, gives the tag a fixed
// width of 25 characters and hands each line to every registered sink.
//
// Threads: the level functions may be called from any thread. The instance and its
// sinks are set up during start-up, before other threads log; afterwards the sink
// list is only read, so it takes no lock.
class Logger : public LoggerInterface
{
public:
    static constexpr int kDefaultLevelMask = LEVEL_ERROR | LEVEL_WARNING | LEVEL_INFO | LEVEL_DEBUG;
    static constexpr int kTagWidth = 25;

    static Logger *instance();
    static void destroyInstance();

    // Takes ownership. A sink whose name is already registered is deleted at once
    // and false returned.
    bool addLogger(LoggerInterface *sink);
    // Unlinks that very sink without deleting it; false when it is not
    // registered. Only while no other thread logs: the list takes no lock.
    bool removeLogger(LoggerInterface *sink);
    // The registered sink of that name, still owned by the Logger; null when none.
    LoggerInterface *findLogger(const CLString &name) const;
    bool setLevel(int mask);
    int level() const { return m_levelMask; }

    const CLString &name() const override { return m_name; }
    void error(const CLString &tag, const CLString &operation, const CLString &message) override;
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override;
    void info(const CLString &tag, const CLString &operation, const CLString &message) override;
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override;
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override;

    ~Logger() override;

private:
    Logger();
    using SinkCall = void (LoggerInterface::*)(const CLString &, const CLString &, const CLString &);
    void log(int level, SinkCall call, const CLString &tag, const CLString &operation, const CLString &message);

    CLList<LoggerInterface> m_sinks;
    int m_levelMask = kDefaultLevelMask;
    CLString m_name;
};
