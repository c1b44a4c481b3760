/*
 * Captures log output so that a test can search it afterwards. The constructor registers the
 * object with the shared Logger, the five level methods pass their text to keep(), which formats
 * and stores one line, and the query methods work on a copy taken by lines(). The destructor takes
 * the object off and restores the level mask, so recorders that overlap must be destroyed in the
 * reverse order of their creation.
 */
#pragma once

#include "CLString.h"
#include "Logger.h"
#include "LoggerInterface.h"

#include <QString>
#include <QStringList>

#include <mutex>

// Keeps every line that reaches the Logger while it lives, as
// "LEVEL | tag | operation | message" (tag without its padding), with trace
// lines switched on. Create and destroy it while no other thread logs.
class LogRecorder : public LoggerInterface
{
public:
    LogRecorder()
        : m_name(u"LogRecorder")
        , m_previousMask(Logger::instance()->level())
    {
        // The trace bit is added to the mask and the other bits stay as they were, so a level that
        // was switched off before is not switched on here.
        Logger::instance()->setLevel(m_previousMask | LEVEL_TRACE);
        Logger::instance()->addLogger(this);
    }
    ~LogRecorder() override
    {
        // Taken off before the mask is restored and the members go, so the Logger holds no pointer
        // to a dead recorder.
        Logger::instance()->removeLogger(this);
        Logger::instance()->setLevel(m_previousMask);
    }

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

    // Returns a copy made under the lock, so callers can walk through it while other threads go on
    // logging.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_lines;
    }
    bool contains(const QString &line) const { return lines().contains(line); }
    // Lines of one level whose message is exactly this text.
    int count(const QString &level, const QString &message) const
    {
        // Matches the start of the line against the level and its end against the message, so the
        // tag and the operation in between do not matter.
        int found = 0;
        for (const QString &line : lines()) {
            if (line.startsWith(level + QStringLiteral(" | ")) && line.endsWith(QStringLiteral(" | ") + message))
                ++found;
        }
        return found;
    }
    // Whether any line mentions the text anywhere.
    bool mentions(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    // Forgets the lines so far but goes on recording, so a test can look at a single step by
    // itself.
    void clear()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_lines.clear();
    }

private:
    void keep(const char *level, const CLString &tag, const CLString &operation, const CLString &message)
    {
        // The line is put together before the lock is taken, which keeps the locked part down to
        // the append.
        const QString line = QString::fromLatin1(level) + QStringLiteral(" | ") + tag.toQString().trimmed()
            + QStringLiteral(" | ") + operation.toQString() + QStringLiteral(" | ") + message.toQString();
        std::lock_guard<std::mutex> locker(m_lock);
        m_lines.append(line);
    }

    CLString m_name;
    // The mask found at construction; the destructor puts it back.
    int m_previousMask;
    // Mutable because lines() is const and still has to lock.
    mutable std::mutex m_lock;
    QStringList m_lines;
};
