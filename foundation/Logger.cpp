#include "Logger.h"

#include "HiddenCharacters.h"

#include <QVector>

#include <algorithm>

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

namespace {

// The text with each hidden character written as "\xNN" or "\u{NNNN}", so that
// outside text (a handed-over number, a caller's name) cannot forge lines.
CLString escaped(const CLString &text)
{
    const QString source = text.toQString();
    const QVector<uint> codePoints = source.toUcs4();
    if (std::none_of(codePoints.begin(), codePoints.end(), HiddenCharacters::isHidden))
        return text;
    QString result;
    result.reserve(source.size() + 16);
    for (const uint codePoint : codePoints) {
        if (!HiddenCharacters::isHidden(codePoint))
            result += QString::fromUcs4(&codePoint, 1);
        else if (codePoint < 0x100)
            result
                += QStringLiteral("\\x") + QString::number(codePoint, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            result += QStringLiteral("\\u{%1}").arg(QString::number(codePoint, 16).toUpper());
    }
    return CLString(result);
}

} // namespace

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
    const CLString operationCopy = escaped(operation);
    const CLString messageCopy = escaped(message);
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
