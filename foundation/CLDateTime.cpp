#include "CLDateTime.h"

#include "CLBuffer.h"
#include "CLString.h"

#include <QDateTime>

#include <climits>
#include <ctime>

bool CLDateTime::equals(const CLObject *other) const
{
    auto *time = dynamic_cast<const CLDateTime *>(other);
    return time && time->m_milliseconds == m_milliseconds;
}

int32_t CLDateTime::hashCode() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_milliseconds)));
}

bool CLDateTime::notEquals(const CLObject *other) const
{
    return !equals(other);
}

int64_t CLDateTime::currentTimeMillis()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t CLDateTime::currentTimeSeconds()
{
    // time() reads the coarse clock, which can trail CLOCK_REALTIME by a tick;
    // both readings come from one clock so seconds never lag milliseconds.
    return currentTimeMillis() / 1000;
}

CLDateTime CLDateTime::operator-(const CLDateTime &other) const
{
    return CLDateTime(m_milliseconds - other.m_milliseconds);
}

CLDateTime CLDateTime::operator+(const CLDateTime &other) const
{
    return CLDateTime(m_milliseconds + other.m_milliseconds);
}

QDateTime CLDateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(m_milliseconds, Qt::LocalTime);
}

bool CLDateTime::format(CLString &out, const CLString &pattern, bool localTime) const
{
    const time_t seconds = static_cast<time_t>(m_milliseconds / 1000);
    tm broken {};
    if (!(localTime ? localtime_r(&seconds, &broken) : gmtime_r(&seconds, &broken)))
        return false;

    CLBuffer patternBytes;
    if (!pattern.toMultiByte(patternBytes, 0, true))
        return false;

    char result[80];
    const size_t written
        = strftime(result, sizeof result, reinterpret_cast<const char *>(patternBytes.data()), &broken);
    if (written == 0) {
        // Either the result is empty or it did not fit, and then the buffer
        // holds nothing usable: a roomier trial tells the two apart.
        out.clear();
        char trial[1024];
        return strftime(trial, sizeof trial, reinterpret_cast<const char *>(patternBytes.data()), &broken) == 0;
    }
    return out.set(result, 0);
}

namespace {

// Trims the piece and reads it as a decimal number; false when it is not one.
bool readNumber(CLString piece, int &value)
{
    piece.trim();
    if (!piece.isInteger(10))
        return false;
    value = piece.toInteger(10);
    return true;
}

} // namespace

bool CLDateTime::parse(const CLString &text)
{
    const int firstMinus = text.indexOf(u'-');
    if (firstMinus < 0)
        return false;
    const int secondMinus = text.indexOf(u'-', firstMinus + 1);
    if (secondMinus < 0)
        return false;
    const int blank = text.indexOf(u' ', secondMinus + 1);
    if (blank < 0)
        return false;

    int year = 0, month = 0, day = 0;
    if (!readNumber(text.getSubstring(0, firstMinus), year)
        || !readNumber(text.getSubstring(firstMinus + 1, secondMinus - firstMinus - 1), month)
        || !readNumber(text.getSubstring(secondMinus + 1, blank - secondMinus - 1), day))
        return false;

    int hour = 0, minute = 0, second = 0;
    CLString time = text.getSubstring(blank, text.length() - blank);
    time.trim();
    // Hour, minute and second are the first three ":"-separated pieces; with
    // fewer pieces the time stays midnight.
    const int firstColon = time.indexOf(u':');
    const int secondColon = firstColon < 0 ? -1 : time.indexOf(u':', firstColon + 1);
    if (secondColon >= 0) {
        int thirdColon = time.indexOf(u':', secondColon + 1);
        if (thirdColon < 0)
            thirdColon = time.length();
        if (!readNumber(time.getSubstring(0, firstColon), hour)
            || !readNumber(time.getSubstring(firstColon + 1, secondColon - firstColon - 1), minute)
            || !readNumber(time.getSubstring(secondColon + 1, thirdColon - secondColon - 1), second))
            return false;
    }

    // Far outside any representable time; also keeps the offsets below from overflowing.
    if (year < INT_MIN + 1900 || month == INT_MIN)
        return false;
    tm broken {};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    broken.tm_isdst = -1;
    // mktime answers -1 both for failure and for one second before the epoch;
    // only a successful conversion fills in the week day.
    broken.tm_wday = -1;
    const time_t seconds = mktime(&broken);
    if (seconds == static_cast<time_t>(-1) && broken.tm_wday == -1)
        return false;
    int64_t milliseconds = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(seconds), int64_t(1000), &milliseconds))
        return false;
    m_milliseconds = milliseconds;
    return true;
}
