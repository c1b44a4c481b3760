#pragma once

#include "CLString.h"
#include "LoggerInterface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The process-wide logger: filters lines by a level mask, gives the tag a fixed
// width of 25 characters and hands each line to every registered sink.
//
// Threads: the level functions may be called from any thread. The instance is set up
// during start-up, before other threads log. Sinks may come and go while others log:
// a line goes to the sinks registered when it started, and a sink leaves only once no
// other thread is still inside it.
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
    // Unlinks that very sink without deleting it, after lines other threads are
    // handing to it are done; false when it is not registered.
    bool removeLogger(LoggerInterface *sink);
    // The registered sink of that name, still owned by the Logger; null when none.
    LoggerInterface *findLogger(const CLString &name) const;
    bool setLevel(int mask);
    int level() const { return m_levelMask.load(std::memory_order_relaxed); }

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

    // The registered sinks as one line sees them, and how many lines use it now.
    struct SinkList
    {
        std::vector<LoggerInterface *> sinks;
        std::atomic<int> users {0};
    };
    std::shared_ptr<SinkList> useSinks() const;
    static void waitUntilUnused(const SinkList &list);

    mutable std::mutex m_sinksLock;
    std::shared_ptr<SinkList> m_sinks; // replaced, never changed, under m_sinksLock
    std::atomic<int> m_levelMask {kDefaultLevelMask};
    CLString m_name;
};
