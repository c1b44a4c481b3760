/*
 * Checks status codes that pair a number with a category, where the category decides the text and
 * whether the number counts as success. Two small categories defined here are shared by the tests
 * as constants and are told apart by their address. To build a message, the status asks its
 * category for a text and a flag; if the flag is set, the number replaces the %1 in the text.
 * Codes that a category does not know fall back to a common default text.
 */
#include "CLStatusCode.h"

#include <gtest/gtest.h>

namespace {

// A category of the kind other components plug in: a name, a table, and
// positive codes counted as warnings (success).
class WarningsCategory : public CLStatusCategory
{
public:
    QLatin1String name() const override { return QLatin1String("warnings"); }
    // The returned QLatin1String does not own its characters, so the text must outlive the call,
    // as string literals do.
    QLatin1String message(int code, bool *hasArgument) const override
    {
        // This text has no %1, so the flag is cleared explicitly: the caller's variable may still
        // hold true from an earlier use.
        if (code == 3) {
            if (hasArgument)
                *hasArgument = false;
            return QLatin1String("Disk almost full (W_DISK)");
        }
        if (code == -7) {
            *hasArgument = true;
            return QLatin1String("Device %1 failed");
        }
        // Other codes take the shared fallback, which sets the flag itself.
        return defaultMessage(code, hasArgument);
    }
    bool isSuccess(int code) const override { return code >= 0; }
};

// A category that keeps the base rule: only 0 is success.
class PlainCategory : public CLStatusCategory
{
public:
    QLatin1String name() const override { return QLatin1String("plain"); }
    // Without a table of its own, this category names no failure: code 5 reads "Unknown error (5)"
    // here, although the default category has a text for 5.
    QLatin1String message(int code, bool *hasArgument) const override { return defaultMessage(code, hasArgument); }
};

// Statuses refer to these objects by address, so the objects must outlive the statuses that use
// them.
const WarningsCategory warnings;
const PlainCategory plain;

} // namespace

TEST(CLStatusCodeTest, SuccessFollowsEachCategorysRule)
{
    struct Case
    {
        const char *name;
        // The same number can change meaning with its category: 1 is the pending code and a
        // success in the default category, but a failure in the plain one.
        CLStatusCode status;
        bool success;
    } cases[] = {
        {"default 0", CLStatusCode(0), true},
        {"default pending", CLStatusCode(SC_PENDING), true},
        {"default invalid argument", CLStatusCode(2), false},
        {"default missing dotnet", CLStatusCode(17), false},
        {"default unknown positive", CLStatusCode(99), false},
        {"default negative", CLStatusCode(-1), false},
        {"plain 0", CLStatusCode(0, &plain), true},
        {"plain 1 is not pending there", CLStatusCode(1, &plain), false},
        {"plain negative", CLStatusCode(-1, &plain), false},
        {"warnings positive", CLStatusCode(3, &warnings), true},
        {"warnings negative", CLStatusCode(-7, &warnings), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.isSuccess(), c.success);
    }
}

TEST(CLStatusCodeTest, DefaultCategoryHasEveryCodeText)
{
    // The position in this array is the code, and the loop below runs up to SC_BUG. A code added
    // in that range needs its text at the matching position, or the later rows shift and the last
    // read passes the end.
    const char *texts[] = {
        "Success",
        "Pending operation (SC_PENDING)",
        "Invalid value or argument (SC_INVALID_ARGUMENT)",
        "Invalid operation (SC_INVALID_OPERATION)",
        "Forbidden (SC_FORBIDDEN)",
        "Object not found (SC_NOT_FOUND)",
        "Object already exists (SC_ALREADY_EXISTS)",
        "Timed out (SC_TIMED_OUT)",
        "Busy (SC_BUSY)",
        "Unknown error (SC_UNKNOWN)",
        "Internal error (SC_INTERNAL_ERROR)",
        "Update required (SC_UPDATE_REQUIRED)",
        "Not implemented (SC_NOT_IMPLEMENTED)",
        "Not supported (SC_NOT_SUPPORTED)",
        "Aborted (SC_ABORTED)",
        "Not enough memory (SC_NO_MEMORY)",
        "BUG!!! (SC_BUG)",
    };
    for (int code = 0; code <= SC_BUG; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CLStatusCode(code).message(), QString::fromLatin1(texts[code]));
    }
    // The text contains a link, so just its start and end are compared and the address in between
    // may change.
    QString dotnet = CLStatusCode(SC_MISSING_DOTNET).message();
    EXPECT_TRUE(dotnet.startsWith("Download <a href='http")) << dotnet.toStdString();
    EXPECT_TRUE(dotnet.endsWith("'>.NET Framework</a>. (SC_MISSING_DOTNET)")) << dotnet.toStdString();
    EXPECT_EQ(defaultStatusCategory()->name(), QLatin1String("default"));
}

TEST(CLStatusCodeTest, UnknownCodesShowTheirNumber)
{
    EXPECT_EQ(CLStatusCode(99).message(), "Unknown error (99)");
    EXPECT_EQ(CLStatusCode(-42).message(), "Unknown error (-42)");
    // 18 is the first number past SC_MISSING_DOTNET, which is 17, so it tests the upper edge of
    // the default table.
    EXPECT_EQ(CLStatusCode(18).message(), "Unknown error (18)");
    EXPECT_EQ(CLStatusCode(5, &plain).message(), "Unknown error (5)");
    // The flag is true for -7, so %1 becomes the number; for 3 on the next line it is false and
    // the text is used unchanged.
    EXPECT_EQ(CLStatusCode(-7, &warnings).message(), "Device -7 failed");
    EXPECT_EQ(CLStatusCode(3, &warnings).message(), "Disk almost full (W_DISK)");
}

TEST(CLStatusCodeTest, FallbackWithoutFlagDropsThePlaceholder)
{
    bool flag = false;
    EXPECT_EQ(CLStatusCategory::defaultMessage(5, &flag), QLatin1String("Unknown error (%1)"));
    EXPECT_TRUE(flag);
    // With no flag to set, the caller could not learn that %1 needs filling, so the shorter text
    // without it is returned.
    EXPECT_EQ(CLStatusCategory::defaultMessage(5, nullptr), QLatin1String("Unknown error"));
    // The flag is still true from the first call, which shows that a known code actively clears
    // it.
    EXPECT_EQ(CLStatusCategory::defaultMessage(0, &flag), QLatin1String("Success"));
    EXPECT_FALSE(flag);
    EXPECT_EQ(defaultStatusCategory()->message(SC_BUSY, nullptr), QLatin1String("Busy (SC_BUSY)"));
}

TEST(CLStatusCodeTest, EqualOnlyWithSameCodeAndCategory)
{
    EXPECT_EQ(makeStatusCode(0), CLStatusCode());
    EXPECT_EQ(makeStatusCode(SC_NOT_FOUND), CLStatusCode(5));
    EXPECT_NE(CLStatusCode(5), CLStatusCode(5, &plain));
    EXPECT_NE(CLStatusCode(5), CLStatusCode(6));
    EXPECT_EQ(CLStatusCode(5).category(), defaultStatusCategory());
    EXPECT_EQ(CLStatusCode(5, &plain).code(), 5);
}

TEST(CLStatusCodeTest, CategoryFactoryMapsZeroToDefaultSuccess)
{
    // The factory drops the category for code 0, so a success made for any component equals the
    // default one; a non-zero code such as 4 keeps its category.
    EXPECT_EQ(makeStatusCode(0, &plain), CLStatusCode());
    EXPECT_EQ(makeStatusCode(4, &plain).category(), &plain);
}

TEST(CLStatusCodeTest, ClearReportsSuccessInTheDefaultCategory)
{
    CLStatusCode status(-3, &plain);
    // Clearing has to reset the category along with the number, since equality compares both.
    status.clear();
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_TRUE(status.isSuccess());
}
