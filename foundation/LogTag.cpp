/*
 * Forwards each line to the Logger with the tag's name in front. The Logger is fetched anew at
 * every call, so a static tag can be built before the Logger exists and keeps no pointer to one
 * that was destroyed.
 */
#include "LogTag.h"

#include "Logger.h"

void LogTag::error(const CLString &operation, const CLString &message) const
{
    Logger::instance()->error(m_name, operation, message);
}

void LogTag::warning(const CLString &operation, const CLString &message) const
{
    Logger::instance()->warning(m_name, operation, message);
}

void LogTag::info(const CLString &operation, const CLString &message) const
{
    Logger::instance()->info(m_name, operation, message);
}

void LogTag::debug(const CLString &operation, const CLString &message) const
{
    Logger::instance()->debug(m_name, operation, message);
}

void LogTag::trace(const CLString &operation, const CLString &message) const
{
    Logger::instance()->trace(m_name, operation, message);
}
