#include "Logger.h"

static Logger *s_instance = nullptr;

Logger *Logger::instance()
{
    if (!s_instance)
        s_instance = new Logger();
    return s_instance;
}

void Logger::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

Logger::Logger()
    : m_name(u"Logger")
{ }

Logger::~Logger()
{
    m_sinks.clear();
}

bool Logger::addLogger(LoggerInterface *sink)
{
    if (!sink)
        return false;
    if (findLogger(sink->name())) {
        delete sink;
        return false;
    }
    if (!m_sinks.add(sink)) {
        delete sink;
        return false;
    }
    return true;
}

LoggerInterface *Logger::findLogger(const CLString &name) const
{
    for (LoggerInterface *sink : m_sinks) {
        if (sink->name() == name)
            return sink;
    }
    return nullptr;
}

bool Logger::removeLogger(LoggerInterface *sink)
{
    return sink && m_sinks.remove(sink) == sink;
}

bool Logger::setLevel(int mask)
{
    m_levelMask = mask;
    return true;
}

void Logger::log(int level, SinkCall call, const CLString &tag, const CLString &operation, const CLString &message)
{
    if ((m_levelMask & level) != level)
        return;
    // Copies: callers may hand in strings that another thread changes afterwards.
    CLString fixedTag(tag);
    if (fixedTag.length() > kTagWidth)
        fixedTag.substring(0, kTagWidth);
    while (fixedTag.length() < kTagWidth)
        fixedTag.append(u' ');
    CLString operationCopy(operation);
    CLString messageCopy(message);
    for (int i = 0; i < m_sinks.count(); ++i)
        (m_sinks.get(i)->*call)(fixedTag, operationCopy, messageCopy);
}

void Logger::error(const CLString &tag, const CLString &operation, const CLString &message)
{
    log(LEVEL_ERROR, &LoggerInterface::error, tag, operation, message);
}

void Logger::warning(const CLString &tag, const CLString &operation, const CLString &message)
{
    log(LEVEL_WARNING, &LoggerInterface::warning, tag, operation, message);
}

void Logger::info(const CLString &tag, const CLString &operation, const CLString &message)
{
    log(LEVEL_INFO, &LoggerInterface::info, tag, operation, message);
}

void Logger::debug(const CLString &tag, const CLString &operation, const CLString &message)
{
    log(LEVEL_DEBUG, &LoggerInterface::debug, tag, operation, message);
}

void Logger::trace(const CLString &tag, const CLString &operation, const CLString &message)
{
    log(LEVEL_TRACE, &LoggerInterface::trace, tag, operation, message);
}
