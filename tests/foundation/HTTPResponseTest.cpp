/*
 * Checks HTTPResponse as a plain value: its state before any request, its header lookup, and what
 * copying, assigning and resetting do to it.
 */
#include "HTTPResponse.h"

#include <gtest/gtest.h>

TEST(HTTPResponseTest, StartsAsNotPerformedWithoutCodeOrHeaders)
{
    HTTPResponse response;
    EXPECT_EQ(response.result(), HTTPResponse::ResultNotPerformed);
    EXPECT_EQ(response.httpCode(), 0);
    EXPECT_FALSE(response.isSuccess());
    EXPECT_TRUE(response.headerNames().isEmpty());
}

TEST(HTTPResponseTest, HeaderLookupIgnoresCaseAndSurroundingBlanks)
{
    HTTPResponse response;
    response.setHeader(CLString(u"content-type"), CLString(u"text/xml"));
    // Case, blanks, tabs and line ends around the asked name must not matter, yet the name has to
    // match whole: "content" does not find "content-type".
    const char16_t *askedNames[] = {u"content-type", u"Content-Type", u"  CONTENT-TYPE\t", u"\r\ncontent-Type "};
    for (const char16_t *asked : askedNames) {
        SCOPED_TRACE(CLString(asked).toQString().toStdString());
        EXPECT_TRUE(response.hasHeader(CLString(asked)));
        EXPECT_TRUE(response.header(CLString(asked)) == u"text/xml");
    }
    EXPECT_FALSE(response.hasHeader(CLString(u"content")));
    EXPECT_TRUE(response.header(CLString(u"x-missing")).isEmpty());
}

TEST(HTTPResponseTest, LaterHeaderValueWinsAndCopiesCarryEverything)
{
    HTTPResponse response;
    response.setResult(HTTPResponse::ResultFailed);
    response.setHttpCode(404);
    response.setHeader(CLString(u"set-cookie"), CLString(u"a=1"));
    // The second value replaces the first instead of being joined to it, so two headers remain in
    // the copies: set-cookie with "b=2" and server.
    response.setHeader(CLString(u"set-cookie"), CLString(u"b=2"));
    response.setHeader(CLString(u"server"), CLString(u"loopback"));

    HTTPResponse copy(response);
    HTTPResponse assigned;
    // Assignment has to replace the headers, not merge them, so this one must be gone afterwards.
    assigned.setHeader(CLString(u"stale"), CLString(u"x"));
    assigned = response;
    // Resetting the source before the checks shows that the copy and the assigned object share no
    // state with it.
    response.reset();

    for (const HTTPResponse *kept : {&copy, &assigned}) {
        EXPECT_EQ(kept->result(), HTTPResponse::ResultFailed);
        EXPECT_EQ(kept->httpCode(), 404);
        EXPECT_EQ(kept->headerNames().count(), 2);
        EXPECT_TRUE(kept->header(CLString(u"Set-Cookie")) == u"b=2");
        EXPECT_TRUE(kept->header(CLString(u"server")) == u"loopback");
        EXPECT_FALSE(kept->hasHeader(CLString(u"stale")));
    }
    EXPECT_EQ(response.result(), HTTPResponse::ResultNotPerformed);
    EXPECT_FALSE(response.hasHeader(CLString(u"server")));
}
