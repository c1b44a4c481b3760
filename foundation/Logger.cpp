/*
 * Filters log lines by level, cleans up their text and hands them to every registered sink. The
 * sinks sit in a list that is never changed once published: adding or removing one builds a new
 * list and swaps it in under m_sinksLock. A line counts itself as a user of the list it picked up
 * and then calls the sinks without the lock. removeLogger() waits for that count to reach zero on
 * the list it replaced.
 */
#include "Logger.h"

#include "HiddenCharacters.h"

#include <QVector>

#include <algorithm>
#include <chrono>
#include <thread>

static Logger *s_instance = nullptr;

Logger *Logger::instance()
{
    // After destroyInstance() the next call makes a fresh Logger, which has no sinks.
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
    : m_sinks(std::make_shared<SinkList>())
    , m_name(u"Logger")
{ }

Logger::~Logger()
{
    // Registered sinks belong to the Logger; one taken out by removeLogger() is no longer in the
    // list and is not deleted here.
    for (LoggerInterface *sink : m_sinks->sinks)
        delete sink;
}

namespace {
// Lines this thread is handing to sinks: a sink that unregisters itself (or another)
// from inside a line must not wait for that very line.
thread_local int t_linesInProgress = 0;
} // namespace

std::shared_ptr<Logger::SinkList> Logger::useSinks() const
{
    std::lock_guard<std::mutex> locker(m_sinksLock);
    // Counted under the same lock that guards the swap: a line is either counted on the old list
    // before removeLogger() replaces it, or gets the new one.
    m_sinks->users.fetch_add(1, std::memory_order_relaxed);
    return m_sinks;
}

void Logger::waitUntilUnused(const SinkList &list)
{
    // This thread's own line holds a count that cannot drop until the sink returns, so waiting
    // here would never end.
    if (t_linesInProgress > 0)
        return;
    // The acquire load pairs with the release in log(): once zero is seen, the work of those lines
    // is complete.
    while (list.users.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Takes ownership of the sink. Names are unique: a sink whose name is already taken is deleted and
// false returned, so the caller must not use it afterwards.
bool Logger::addLogger(LoggerInterface *sink)
{
    if (!sink)
        return false;
    std::lock_guard<std::mutex> locker(m_sinksLock);
    const std::vector<LoggerInterface *> &current = m_sinks->sinks;
    if (std::any_of(current.begin(), current.end(), [sink](LoggerInterface *s) { return s->name() == sink->name(); })) {
        delete sink;
        return false;
    }
    auto next = std::make_shared<SinkList>();
    next->sinks = current;
    next->sinks.push_back(sink);
    m_sinks = next;
    return true;
}

LoggerInterface *Logger::findLogger(const CLString &name) const
{
    std::lock_guard<std::mutex> locker(m_sinksLock);
    for (LoggerInterface *sink : m_sinks->sinks) {
        if (sink->name() == name)
            return sink;
    }
    return nullptr;
}

bool Logger::removeLogger(LoggerInterface *sink)
{
    // Kept outside the block so that the wait comes after the lock is released: a sink still busy
    // with a line may itself log, which needs m_sinksLock.
    std::shared_ptr<SinkList> previous;
    {
        std::lock_guard<std::mutex> locker(m_sinksLock);
        const std::vector<LoggerInterface *> &current = m_sinks->sinks;
        auto found = std::find(current.begin(), current.end(), sink);
        if (!sink || found == current.end())
            return false;
        auto next = std::make_shared<SinkList>();
        next->sinks = current;
        // found points into the old vector, so its offset is carried over to the copy: the third
        // sink is erased at begin() + 2.
        next->sinks.erase(next->sinks.begin() + (found - current.begin()));
        previous = m_sinks;
        m_sinks = next;
    }
    // Lines that started before still hold the previous list, sink included.
    waitUntilUnused(*previous);
    return true;
}

bool Logger::setLevel(int mask)
{
    // Replaces the whole mask; levels left out of it are switched off.
    m_levelMask.store(mask, std::memory_order_relaxed);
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
    // Tested first, so a line that is switched off costs no copying or escaping.
    if ((m_levelMask.load(std::memory_order_relaxed) & level) != level)
        return;
    // Copies: callers may hand in strings that another thread changes afterwards.
    CLString fixedTag(tag);
    // Tags are cut or padded to exactly kTagWidth characters, which lines up the text after them.
    if (fixedTag.length() > kTagWidth)
        fixedTag.substring(0, kTagWidth);
    while (fixedTag.length() < kTagWidth)
        fixedTag.append(u' ');
    const CLString operationCopy = escaped(operation);
    const CLString messageCopy = escaped(message);
    const std::shared_ptr<SinkList> list = useSinks();
    // Raised around the sink calls only, and a counter rather than a flag because a sink may log
    // in turn.
    ++t_linesInProgress;
    for (LoggerInterface *sink : list->sinks)
        (sink->*call)(fixedTag, operationCopy, messageCopy);
    --t_linesInProgress;
    // Must come after the last sink call: from here on a waiting removeLogger() may return.
    list->users.fetch_sub(1, std::memory_order_release);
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
