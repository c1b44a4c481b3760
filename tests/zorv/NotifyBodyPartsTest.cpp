// Splitting multipart NOTIFY bodies into the parts the object side receives.

#include "NotifyBodyParts.h"

#include <gtest/gtest.h>

namespace {

// Checks multipartBoundary and splitMultipartBody on plain strings: the first cleans the boundary
// parameter, the second cuts a body at that boundary into parts and reports how the split went. A
// lone quote is kept, as it has no partner to be removed with.
TEST(NotifyBodyPartsTest, BoundaryParameterLosesBlanksAndQuotes)
{
    EXPECT_EQ(multipartBoundary("simple"), "simple");
    EXPECT_EQ(multipartBoundary("  \"with blank\" "), "with blank");
    EXPECT_EQ(multipartBoundary("\""), "\"");
    EXPECT_EQ(multipartBoundary(" "), "");
}

// The line break before a delimiter belongs to the delimiter, so the first part ends in "one"
// without it. When the close delimiter is absent both parts still come out, and the second is
// still marked last.
TEST(NotifyBodyPartsTest, SplitsAtDelimitersAndMarksTheLastPart)
{
    const std::string two
        = "--xyz\r\nContent-Type: a/b\r\n\r\none\r\n--xyz\r\nContent-Type: a/c\r\n\r\ntwo\r\n--xyz--\r\n";
    struct Case
    {
        const char *name;
        std::string boundary;
        std::string body;
        NotifyBodySplit result;
        std::vector<std::string> parts;
    } cases[] = {
        {"two parts", "xyz", two, NotifyBodySplit::Parts,
            {"Content-Type: a/b\r\n\r\none", "Content-Type: a/c\r\n\r\ntwo"}},
        {"preamble before the first delimiter", "xyz", "preamble\r\n" + two, NotifyBodySplit::Parts,
            {"Content-Type: a/b\r\n\r\none", "Content-Type: a/c\r\n\r\ntwo"}},
        {"no close delimiter", "xyz", "--xyz\r\nContent-Type: a/b\r\n\r\none\r\n--xyz\r\nContent-Type: a/c\r\n\r\ntwo",
            NotifyBodySplit::MissingClose, {"Content-Type: a/b\r\n\r\none", "Content-Type: a/c\r\n\r\ntwo"}},
        {"other boundary", "abc", two, NotifyBodySplit::NoDelimiter, {}},
        {"too short", "xyz", "--xyz\r\n--xyz--", NotifyBodySplit::TooShort, {}},
        {"empty boundary", "", two, NotifyBodySplit::TooShort, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NotifyBodyPart> parts;
        EXPECT_EQ(splitMultipartBody(c.boundary, c.body.data(), c.body.size(), parts), c.result);
        // Fatal, because the loop indexes c.parts by the position in parts.
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].text, c.parts[i]);
            EXPECT_EQ(parts[i].last, i + 1 == parts.size());
        }
    }
}

} // namespace
