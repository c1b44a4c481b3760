/*
 * Checks that PlaceMarkerFormat fills a format only when its %s markers match the expected number,
 * and that it refuses other directives. The constructor examines the format, isValid and problem
 * give the verdict, and fill writes the result; apply does all of this in one call and logs a
 * refusal. Output strings start as "untouched", which shows that a refused fill writes nothing.
 */
#include "PlaceMarkerFormat.h"

#include "LogTag.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string Text(const CLFixedString &text)
{
    return CLString(text).toQString().toStdString();
}

// The number of arguments is also the number of markers the format is constructed with.
struct FillCase
{
    const char *name;
    const char16_t *format;
    std::vector<const char16_t *> arguments;
    PlaceMarkerFormat::Output output;
    const char16_t *expected; // null: refused
};

TEST(PlaceMarkerFormatTest, FillsOnlyTheExpectedMarkers)
{
    using F = PlaceMarkerFormat;
    // In plain output "100%% %s" with "x" gives "100% x", and percent signs in an argument stay as
    // they are. FormatText is meant to be filled again: "#%%s#%s#%s*" with 601 and 1234 gives
    // "#%s#601#1234*", with one marker left, while percent signs in arguments are doubled.
    const FillCase cases[] = {
        {"number format", u"+351%s", {u"912345678"}, F::PlainText, u"+351912345678"},
        {"marker in the middle", u"*31#%s#", {u"21"}, F::PlainText, u"*31#21#"},
        {"escape gives a percent", u"100%% %s", {u"x"}, F::PlainText, u"100% x"},
        {"argument directives stay text", u"<%s>", {u"%n%s%d%"}, F::PlainText, u"<%n%s%d%>"},
        {"park pattern leaves one marker", u"#%%s#%s#%s*", {u"601", u"1234"}, F::FormatText, u"#%s#601#1234*"},
        {"hostile park argument is escaped", u"#%%s#%s#%s*", {u"%n%s", u"12%"}, F::FormatText, u"#%s#%%n%%s#12%%*"},
        {"no marker expected", u"*21#", {}, F::PlainText, u"*21#"},
        {"empty argument", u"%s", {u""}, F::PlainText, u""},
        {"percent n", u"%n%s", {u"1"}, F::PlainText, nullptr},
        {"percent d", u"%d", {u"1"}, F::PlainText, nullptr},
        {"upper-case S", u"%S", {u"1"}, F::PlainText, nullptr},
        {"width", u"%10s", {u"1"}, F::PlainText, nullptr},
        {"positional", u"%1$s", {u"1"}, F::PlainText, nullptr},
        {"two markers for one", u"%s%s", {u"1"}, F::PlainText, nullptr},
        {"no marker for one", u"+351", {u"1"}, F::PlainText, nullptr},
        {"lone percent at the end", u"%s%", {u"1"}, F::PlainText, nullptr},
        {"lone percent only", u"%", {}, F::PlainText, nullptr},
        {"escaped then directive", u"%%%x%s", {u"1"}, F::PlainText, nullptr},
        {"park pattern with a third marker", u"#%%s#%s#%s#%s*", {u"1", u"2"}, F::FormatText, nullptr},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CLFixedString> views;
        for (const char16_t *a : c.arguments)
            views.emplace_back(a);
        const PlaceMarkerFormat format(CLFixedString(c.format), static_cast<int>(views.size()));
        EXPECT_EQ(format.isValid(), c.expected != nullptr) << Text(format.problem());
        CLString out(u"untouched");
        bool filled = false;
        // A braced list has its length fixed in the source, hence one branch for each count. The
        // default branch passes exactly two, so a row with three arguments needs a branch of its
        // own.
        switch (views.size()) {
        case 0:
            filled = format.fill({}, out, c.output);
            break;
        case 1:
            filled = format.fill({views[0]}, out, c.output);
            break;
        default:
            filled = format.fill({views[0], views[1]}, out, c.output);
            break;
        }
        if (c.expected) {
            EXPECT_TRUE(filled);
            EXPECT_EQ(Text(out), Text(CLFixedString(c.expected)));
        } else {
            EXPECT_FALSE(filled);
            EXPECT_EQ(Text(out), "untouched");
            EXPECT_FALSE(format.problem().isEmpty());
        }
    }
}

TEST(PlaceMarkerFormatTest, ArgumentCountMustMatchTheMarkers)
{
    // The format itself is valid, so the refusals below come only from passing one or three
    // arguments for two markers.
    const PlaceMarkerFormat format(CLFixedString(u"#%s#%s"), 2);
    ASSERT_TRUE(format.isValid());
    CLString out(u"untouched");
    EXPECT_FALSE(format.fill({CLFixedString(u"1")}, out));
    EXPECT_FALSE(format.fill({CLFixedString(u"1"), CLFixedString(u"2"), CLFixedString(u"3")}, out));
    EXPECT_EQ(Text(out), "untouched");
}

TEST(PlaceMarkerFormatTest, FilledFormatTextSurvivesTheNextStep)
{
    // The park pattern is filled with server data, then with the feature code.
    CLString pickup;
    // The argument "%s%n" is written as "%%s%%n", so the only marker left in the pickup text is
    // the one that came from "%%s".
    ASSERT_TRUE(PlaceMarkerFormat(CLFixedString(u"#%%s#%s#%s*"), 2)
                    .fill({CLFixedString(u"%s%n"), CLFixedString(u"0042")}, pickup, PlaceMarkerFormat::FormatText));
    // Expects one marker; had the first step not doubled the percent signs, the server's text
    // would add directives and the format would be refused.
    const PlaceMarkerFormat second(pickup, 1);
    ASSERT_TRUE(second.isValid()) << Text(second.problem());
    CLString dialled;
    ASSERT_TRUE(second.fill({CLFixedString(u"*98")}, dialled));
    // The doubled signs are single again, and the server's text comes out literally.
    EXPECT_EQ(Text(dialled), "#*98#%s%n#0042*");
}

TEST(PlaceMarkerFormatTest, RefusedFormatIsLoggedAndNeverFilled)
{
    static const LogTag kTag(u"PlaceMarkerFormatTest");
    LogCapture log;
    CLString out(u"untouched");
    EXPECT_FALSE(PlaceMarkerFormat::apply(
        CLFixedString(u"+351%s%n"), {CLFixedString(u"912")}, out, kTag, CLString(u"NormalizeOutgoingNumber")));
    EXPECT_EQ(Text(out), "untouched");
    // One line for the refusal, holding both the whole format and the offending directive.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.mentions("Refused format '+351%s%n'")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.mentions("'%n'"));

    // Emptied so that the last check speaks only for the successful call, which must log nothing.
    log.clear();
    EXPECT_TRUE(PlaceMarkerFormat::apply(
        CLFixedString(u"+351%s"), {CLFixedString(u"912")}, out, kTag, CLString(u"NormalizeOutgoingNumber")));
    EXPECT_EQ(Text(out), "+351912");
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
