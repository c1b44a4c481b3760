/*
 * Builds each log line as one string, converts it to UTF-8 and hands it to the stream in a single
 * fwrite; the level methods differ only in the label they pass to write().
 */
#include "ConsoleLogger.h"

#include "CLDateTime.h"

#include <QByteArray>

ConsoleLogger::ConsoleLogger(FILE *out)
    : m_name(u"ConsoleLogger")
    , m_out(out)
{ }

void ConsoleLogger::write(
    const char16_t *level, const CLString &tag, const CLString &operation, const CLString &message)
{
    CLDateTime now;
    now.setCurrentTime();
    CLString line;
    now.format(line, CLString(u"%Y-%m-%d %H:%M:%S"), true);
    line.append(CLString(u" | ")).append(CLString(level)).append(CLString(u" | ")).append(tag);
    line.append(CLString(u" | ")).append(operation);
    // An empty message drops its separator too, so the line then ends with the operation.
    if (!message.isEmpty())
        line.append(CLString(u" | ")).append(message);
    line.append(u'\n');
    const QByteArray bytes = line.toQString().toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    // Flushed line by line, so that a crash right afterwards does not lose the line in the
    // stream's buffer.
    std::fflush(m_out);
}

void ConsoleLogger::error(const CLString &tag, const CLString &operation, const CLString &message)
{
    // Labels are padded to seven characters, the width of WARNING, so that the columns line up.
    write(u"ERROR  ", tag, operation, message);
}

void ConsoleLogger::warning(const CLString &tag, const CLString &operation, const CLString &message)
{
    write(u"WARNING", tag, operation, message);
}

void ConsoleLogger::info(const CLString &tag, const CLString &operation, const CLString &message)
{
    write(u"INFO   ", tag, operation, message);
}

void ConsoleLogger::debug(const CLString &tag, const CLString &operation, const CLString &message)
{
    write(u"DEBUG  ", tag, operation, message);
}

void ConsoleLogger::trace(const CLString &tag, const CLString &operation, const CLString &message)
{
    write(u"TRACE  ", tag, operation, message);
}
