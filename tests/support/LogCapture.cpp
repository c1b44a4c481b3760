/*
 * Turns Logger callbacks into text lines that a test can search. The level methods pass through
 * keep(), which formats a line and appends it to m_lines under m_lock; the readers work on the
 * list that lines() copies out under the same lock. startCapturing() and stopCapturing() bracket
 * the capture, and the mask put back at the end is the one read at construction.
 */
#include "LogCapture.h"

#include "Logger.h"

LogCapture::LogCapture(int extraLevels)
    : LogCapture(Deferred, extraLevels)
{
    startCapturing();
}

LogCapture::LogCapture(DeferredTag, int extraLevels)
    : m_name(u"LogCapture")
    , m_extraLevels(extraLevels)
    , m_previousMask(Logger::instance()->level())
{ }

void LogCapture::startCapturing()
{
    // The mask is raised before joining, so the extra levels are already on when the first line
    // can arrive.
    if (m_extraLevels != 0)
        Logger::instance()->setLevel(m_previousMask | m_extraLevels);
    Logger::instance()->addLogger(this);
}

LogCapture::~LogCapture()
{
    stopCapturing();
}

void LogCapture::stopCapturing()
{
    // A false result means this object was not registered, so the destructor's call after a
    // subclass's own stopCapturing() does not write the mask a second time.
    if (!Logger::instance()->removeLogger(this))
        return;
    if (m_extraLevels != 0)
        Logger::instance()->setLevel(m_previousMask);
}

void LogCapture::error(const CLString &tag, const CLString &operation, const CLString &message)
{
    keep("ERROR", tag, operation, message);
}

void LogCapture::warning(const CLString &tag, const CLString &operation, const CLString &message)
{
    keep("WARNING", tag, operation, message);
}

void LogCapture::info(const CLString &tag, const CLString &operation, const CLString &message)
{
    keep("INFO", tag, operation, message);
}

void LogCapture::debug(const CLString &tag, const CLString &operation, const CLString &message)
{
    keep("DEBUG", tag, operation, message);
}

void LogCapture::trace(const CLString &tag, const CLString &operation, const CLString &message)
{
    keep("TRACE", tag, operation, message);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    // A list of its own: a copy sharing m_lines' block would let the caller
    // detach it while a logging thread appends to that block.
    QStringList copy;
    copy.reserve(m_lines.size());
    for (const QString &line : m_lines)
        copy.append(line);
    return copy;
}

int LogCapture::count(const QString &level, const QString &message) const
{
    int found = 0;
    for (const QString &line : lines()) {
        // For level "ERROR" and message "failed", "ERROR | net | open | failed" matches on its
        // start and its end; tag and operation are ignored.
        if (line.startsWith(level + QStringLiteral(" | ")) && line.endsWith(QStringLiteral(" | ") + message))
            ++found;
    }
    return found;
}

bool LogCapture::mentions(const QString &text) const
{
    for (const QString &line : lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_lines.clear();
}

void LogCapture::keep(const char *level, const CLString &tag, const CLString &operation, const CLString &message)
{
    // The line is built before the lock is taken, so logging threads hold each other up only for
    // the append.
    const QString line = QString::fromLatin1(level) + QStringLiteral(" | ") + tag.toQString().trimmed()
        + QStringLiteral(" | ") + operation.toQString() + QStringLiteral(" | ") + message.toQString();
    std::lock_guard<std::mutex> locker(m_lock);
    m_lines.append(line);
}
