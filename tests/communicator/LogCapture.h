/*
 * Records log output in memory so that a test can assert on it afterwards. The object's lifetime
 * is the recording window, since construction hooks it into the Logger singleton and destruction
 * unhooks it. The severity callbacks share one formatter that appends under a mutex, and readers
 * take the same mutex, so lines may arrive from other threads while a test reads.
 */
#pragma once

#include "CLString.h"
#include "Logger.h"
#include "LoggerInterface.h"

#include <QString>
#include <QStringList>

#include <mutex>

// Keeps every line that reaches the Logger while it is registered, as
// "LEVEL | tag | operation | message" with the tag trimmed. Register and
// unregister only while no other thread logs: the Logger's sink list is unlocked.
class LogCapture : public LoggerInterface
{
public:
    LogCapture()
        : m_name(u"LogCapture")
    {
        // Runs in the body, after the name, mutex and list are constructed, so a line arriving at
        // once finds them ready.
        Logger::instance()->addLogger(this);
    }
    ~LogCapture() override { Logger::instance()->removeLogger(this); }

    const CLString &name() const override { return m_name; }
    void error(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        keep("ERROR", tag, operation, message);
    }
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        keep("WARNING", tag, operation, message);
    }
    void info(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        keep("INFO", tag, operation, message);
    }
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        keep("DEBUG", tag, operation, message);
    }
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        keep("TRACE", tag, operation, message);
    }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_lines;
    }
    // Compares whole lines, not substrings, so the caller must spell out level, tag, operation and
    // message exactly.
    bool contains(const QString &line) const { return lines().contains(line); }

private:
    void keep(const char *level, const CLString &tag, const CLString &operation, const CLString &message)
    {
        const QString line = QString::fromLatin1(level) + QStringLiteral(" | ") + tag.toQString().trimmed()
            + QStringLiteral(" | ") + operation.toQString() + QStringLiteral(" | ") + message.toQString();
        // The line is built before locking, so loggers wait only for the append.
        std::lock_guard<std::mutex> locker(m_lock);
        m_lines.append(line);
    }

    CLString m_name;
    mutable std::mutex m_lock;
    QStringList m_lines;
};
