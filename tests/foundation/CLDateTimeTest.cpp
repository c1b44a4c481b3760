/*
 * Checks how CLDateTime turns milliseconds since 1970 UTC into text and back, along with its
 * arithmetic, equality, clock readings and conversion to QDateTime. The fixture sets the process
 * time zone before each test, so the expected local texts do not depend on the machine's own
 * setting. Tables of cases drive the formatting and parsing tests, and a trace names the case that
 * failed. One summer and one winter constant tie the expected texts to the expected numbers.
 */
#include "CLDateTime.h"
#include "CLInt64.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace {

// Lisbon's rules spelled out (UTC in winter, UTC+1 in summer), so that no
// time-zone database is needed and local time differs from UTC for half the year.
class CLDateTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Summer time starts on the last Sunday of March at 01:00 and ends on the last Sunday of
        // October, at the default hour of 02:00. tzset() has to follow setenv(), since it makes
        // the C library take up the new value.
        setenv("TZ", "WET0WEST,M3.5.0/1,M10.5.0", 1);
        tzset();
    }
};

constexpr int64_t kSummerNoonUtc = 1594814400000; // 2020-07-15 12:00:00 UTC
constexpr int64_t kWinterUtc = 1580475900000; // 2020-01-31 13:05:00 UTC

std::u16string text(const CLString &string)
{
    // Passing the length keeps the comparison from stopping at a zero unit inside the string.
    return std::u16string(string.toUnicode(), string.length());
}

} // namespace

TEST_F(CLDateTimeTest, FormatsInLocalTimeOrUtc)
{
    // Neither pattern holds a conversion, so each result is as long as its pattern: 79 bytes are
    // accepted, 100 are refused.
    std::u16string longPattern(100, u'x');
    std::u16string fullPattern(79, u'y');
    struct Case
    {
        const char *name;
        // Seconds come from dropping the remainder of a division by 1000: -1500 gives -1 and so
        // 23:59:59, where rounding down would give -2 and 23:59:58.
        int64_t milliseconds;
        const char16_t *pattern;
        bool localTime;
        bool ok;
        // Empty text is expected both for an empty pattern, which succeeds, and for an overlong
        // result, which fails. Only the return value tells them apart.
        const char16_t *expected;
    } cases[] = {
        {"epoch in UTC", 0, u"%Y-%m-%d %H:%M:%S", false, true, u"1970-01-01 00:00:00"},
        {"summer, local is an hour ahead", kSummerNoonUtc, u"%Y-%m-%d %H:%M:%S", true, true, u"2020-07-15 13:00:00"},
        {"summer in UTC", kSummerNoonUtc, u"%Y-%m-%d %H:%M:%S", false, true, u"2020-07-15 12:00:00"},
        {"winter, local equals UTC", kWinterUtc, u"%d/%m/%Y %H:%M", true, true, u"31/01/2020 13:05"},
        {"milliseconds are cut, not rounded", kSummerNoonUtc + 999, u"%H:%M:%S", false, true, u"12:00:00"},
        {"before the epoch truncates toward zero", -1500, u"%Y-%m-%d %H:%M:%S", false, true, u"1969-12-31 23:59:59"},
        {"Latin-1 text passes through", kWinterUtc, u"às %Hh, %d de janeiro", true, true, u"às 13h, 31 de janeiro"},
        {"empty pattern", kWinterUtc, u"", true, true, u""},
        {"79 bytes still fit", 0, fullPattern.c_str(), false, true, fullPattern.c_str()},
        {"result too long for the buffer", 0, longPattern.c_str(), false, false, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old content must be gone after a failure too, which a string that started out empty
        // could not show.
        CLString out(u"stale");
        EXPECT_EQ(CLDateTime(c.milliseconds).format(out, CLString(c.pattern), c.localTime), c.ok);
        EXPECT_EQ(text(out), std::u16string(c.expected));
    }
}

TEST_F(CLDateTimeTest, ParsesLocalDatesAndReportsEveryFailure)
{
    // A failed parse must leave the previous value alone; 42 is not the result of any case that
    // succeeds.
    constexpr int64_t kUnchanged = 42;
    struct Case
    {
        const char *name;
        const char16_t *text;
        bool ok;
        // A blank must follow the day, but an incomplete time after it falls back to midnight:
        // "2020-01-02 10:20" gives 1577923200000, with the 10:20 dropped. The result -1000 is -1
        // second, which is also mktime's error value, so it must not be taken for a failure.
        int64_t expected;
    } cases[] = {
        {"winter date and time", u"2020-01-31 13:05:00", true, kWinterUtc},
        {"summer local time is an hour ahead of UTC", u"2020-07-15 13:00:00", true, kSummerNoonUtc},
        {"blanks around every piece", u" 2020 - 07 -15   13 : 00 : 00 ", true, kSummerNoonUtc},
        {"pieces beyond the third are ignored", u"2020-07-15 13:00:00:99", true, kSummerNoonUtc},
        {"date and blank only is midnight", u"2020-1-2 ", true, 1577923200000},
        {"two time pieces mean midnight", u"2020-01-02 10:20", true, 1577923200000},
        {"one second before the epoch is a real time", u"1969-12-31 23:59:59", true, -1000},
        {"an impossible day rolls over as the run time does", u"2020-02-30 ", true, 1583020800000},
        {"no blank after the day", u"2020-1-2", false, kUnchanged},
        {"one minus sign only", u"2020-01 ", false, kUnchanged},
        {"empty text", u"", false, kUnchanged},
        {"month is not a number", u"2020-xx-02 10:20:30", false, kUnchanged},
        {"second is not a number", u"2020-01-02 10:20:3x", false, kUnchanged},
        {"empty year", u"-2020-01-01 ", false, kUnchanged},
        {"year beyond any representable time", u"2147483647-01-01 ", false, kUnchanged},
        {"most negative year", u"-2147483648-01-01 ", false, kUnchanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLDateTime time(kUnchanged);
        EXPECT_EQ(time.parse(CLString(c.text)), c.ok);
        EXPECT_EQ(time.toMilliseconds(), c.expected);
    }
}

TEST_F(CLDateTimeTest, ParsedTimeFormatsBackToTheSameText)
{
    // These times sit beside the clock changes. On 2020-03-29 local time jumps from 01:00 to
    // 02:00, so 00:30 and 02:30 exist but 01:30 does not. On 2021-10-31 the hour from 01:00 occurs
    // twice, and 00:59:59 is the last second before that ambiguity.
    const char16_t *texts[]
        = {u"2020-03-29 00:30:00", u"2020-03-29 02:30:00", u"2021-10-31 00:59:59", u"1999-12-31 23:59:59"};
    for (const char16_t *original : texts) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(original)));
        CLDateTime time;
        ASSERT_TRUE(time.parse(CLString(original)));
        CLString out;
        ASSERT_TRUE(time.format(out, CLString(u"%Y-%m-%d %H:%M:%S"), true));
        EXPECT_EQ(text(out), std::u16string(original));
    }
}

TEST_F(CLDateTimeTest, ArithmeticAndSecondsTruncateTowardZero)
{
    EXPECT_EQ(CLDateTime(1500).toSeconds(), 1);
    EXPECT_EQ(CLDateTime(-1500).toSeconds(), -1);
    CLDateTime time;
    EXPECT_EQ(time.toMilliseconds(), 0);
    time.setSeconds(-7);
    EXPECT_EQ(time.toMilliseconds(), -7000);
    EXPECT_EQ((CLDateTime(5000) - CLDateTime(7500)).toMilliseconds(), -2500);
    EXPECT_EQ((CLDateTime(5000) + CLDateTime(7500)).toMilliseconds(), 12500);
}

TEST_F(CLDateTimeTest, EqualsOnlyADateTimeOfTheSameValue)
{
    // The upper half of the value is non-zero on purpose: the hash is expected to be the low 32
    // bits, 77, whereas folding the halves with XOR would give 78.
    const int64_t value = (int64_t(3) << 32) + 77;
    CLDateTime a(value), b(value), other(value + 1);
    CLInt64 sameNumber(value);
    EXPECT_TRUE(a.equals(&b));
    EXPECT_FALSE(a.notEquals(&b));
    EXPECT_EQ(a.hashCode(), b.hashCode());
    EXPECT_EQ(a.hashCode(), 77);
    EXPECT_FALSE(a.equals(&other));
    EXPECT_FALSE(a.equals(&sameNumber));
    EXPECT_TRUE(a.notEquals(&sameNumber));
    EXPECT_FALSE(a.equals(nullptr));
}

TEST_F(CLDateTimeTest, CurrentTimeAgreesWithTheSystemClock)
{
    // Read across at least one second boundary, where a seconds reading that
    // trails the millisecond clock shows up.
    const int64_t startSecond = CLDateTime::currentTimeSeconds();
    // The limit ends the loop even if the seconds reading never advances.
    const int64_t giveUp = CLDateTime::currentTimeMillis() + 2500;
    while (CLDateTime::currentTimeMillis() < giveUp && CLDateTime::currentTimeSeconds() <= startSecond + 1) {
        const int64_t beforeMillis = CLDateTime::currentTimeMillis();
        CLDateTime now;
        now.setCurrentTime();
        const int64_t seconds = CLDateTime::currentTimeSeconds();
        const int64_t afterMillis = CLDateTime::currentTimeMillis();
        // The four readings are taken in a fixed order, so each must be no earlier than the one
        // before it. Reordering them would make these comparisons meaningless.
        ASSERT_GE(now.toMilliseconds(), beforeMillis);
        ASSERT_LE(now.toSeconds(), seconds);
        ASSERT_LE(seconds, afterMillis / 1000);
    }
    const int64_t systemSeconds = static_cast<int64_t>(time(nullptr));
    // One second of slack covers a second that turns between the two readings.
    EXPECT_LE(std::llabs(CLDateTime::currentTimeSeconds() - systemSeconds), 1);
}

TEST_F(CLDateTimeTest, ConvertsToTheSameInstantAsLocalQDateTime)
{
    // The extra 250 milliseconds show that the conversion does not go through whole seconds.
    const QDateTime converted = CLDateTime(kSummerNoonUtc + 250).toQDateTime();
    EXPECT_EQ(converted.toMSecsSinceEpoch(), kSummerNoonUtc + 250);
    EXPECT_EQ(converted.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(converted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QStringLiteral("2020-07-15 13:00:00.250"));
}
