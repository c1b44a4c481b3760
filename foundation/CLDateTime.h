#pragma once

#include "CLObject.h"

class CLString;
class QDateTime;

// An instant: milliseconds since 1970-01-01 00:00:00 UTC (default: the epoch).
// A plain value without locking; format() and parse() use the thread-safe
// run-time conversions and may run on any thread.
class CLDateTime : public CLObject
{
public:
    CLDateTime() = default;
    explicit CLDateTime(int64_t milliseconds)
        : m_milliseconds(milliseconds)
    { }
    CLDateTime(const CLDateTime &other) = default;
    CLDateTime &operator=(const CLDateTime &other) = default;

    bool equals(const CLObject *other) const override;
    // The low 32 bits of the milliseconds.
    int32_t hashCode() const override;
    virtual bool notEquals(const CLObject *other) const;

    // Wall-clock time now, in milliseconds and in whole seconds.
    static int64_t currentTimeMillis();
    static int64_t currentTimeSeconds();

    void setCurrentTime() { m_milliseconds = currentTimeMillis(); }
    void setMilliseconds(int64_t milliseconds) { m_milliseconds = milliseconds; }
    void setSeconds(int64_t seconds) { m_milliseconds = seconds * 1000; }
    int64_t toMilliseconds() const { return m_milliseconds; }
    // Truncates toward zero: -1500 ms is -1 s.
    int64_t toSeconds() const { return m_milliseconds / 1000; }

    // A duration (or a shifted instant) in the same unit.
    CLDateTime operator-(const CLDateTime &other) const;
    CLDateTime operator+(const CLDateTime &other) const;

    // The instant as a local QDateTime.
    QDateTime toQDateTime() const;

    // strftime of the instant's whole seconds, in local time or in UTC, each
    // pattern unit taken as one byte and the result read back one byte per unit.
    // False when the time cannot be broken down or the result does not fit in
    // 79 bytes (out is then empty).
    bool format(CLString &out, const CLString &pattern, bool localTime) const;
    // Reads local time from "year-month-day " optionally followed by
    // "hour:minute:second" (fewer than three time pieces mean midnight). False,
    // with the value unchanged, when the text does not have that shape or names
    // a time that cannot be represented.
    bool parse(const CLString &text);

private:
    int64_t m_milliseconds = 0;
};
