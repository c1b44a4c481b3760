/*
 * Checks that XMLDocumentParser::parse turns bytes into the right XMLDocument tree and leaves a
 * document's root alone when it fails. Most results are compared as text written by encodedText,
 * so the tests rely on reader and writer together; the round trip also looks into the tree
 * directly. Further cases cover damaged input, the nesting limit and what happens to a root and
 * header that were there before.
 */
#include "XMLDocumentParser.h"
#include "CLBuffer.h"
#include "XMLDocument.h"
#include "XMLText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CLBuffer bytes(const std::string &text)
{
    return CLBuffer(text.data(), static_cast<int>(text.size()));
}

// A document with every kind of node the reader keeps: a header with an
// encoding, attributes that need escaping, non-ASCII and astral text, nested
// and empty elements. (A style-sheet instruction is not read back.)
XMLDocument sampleDocument()
{
    XMLDocument document;
    // The header, the elements and the text strings made with new are handed to the document or
    // their parent element, and nothing here deletes them.
    XMLHeader *header = new XMLHeader;
    header->setEncoding(CLString(u"UTF-8"));
    document.setHeader(header);

    XMLElement *root = new XMLElement(CLString(u"profiles"));
    root->setAttribute(CLString(u"version"), CLString(u"2"));
    root->setAttribute(CLString(u"owner"), CLString(u"Tom & \"Jerry\" <co>"));
    XMLElement *profile = new XMLElement(CLString(u"profile"));
    profile->setAttribute(CLString(u"name"), CLString(u"Ação €"));
    profile->addChild(new XMLElement(CLString(u"server"), new CLString(u"sip.example.com:5061")));
    // The clef lies outside the 16-bit range, so it takes a surrogate pair in UTF-16 and four
    // bytes in UTF-8.
    profile->addChild(new XMLElement(CLString(u"note"), new CLString(u"a<b & c>'d' 𝄞 ñ")));
    profile->addChild(new XMLElement(CLString(u"empty")));
    root->addChild(profile);
    root->addChild(new XMLElement(CLString(u"last"), new CLString(u"x")));
    document.setRootElement(root);
    return document;
}

} // namespace

TEST(XMLDocumentParserTest, WrittenDocumentReadsBackToTheSameText)
{
    // White space between elements in the pretty form is text beside children, which the parser
    // drops, so writing the tree again must not pile up more of it.
    for (bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const XMLDocument original = sampleDocument();
        const std::string text = encodedText(original, pretty);

        XMLDocument read;
        ASSERT_TRUE(XMLDocumentParser::parse(bytes(text), &read)) << text;
        EXPECT_EQ(encodedText(read, pretty), text);

        // Equal text alone could hide an error that reader and writer share, so the values are
        // also read from the tree, with markup characters unescaped.
        ASSERT_NE(read.rootElement(), nullptr);
        const XMLElement *profile = read.rootElement()->children().get(0);
        ASSERT_NE(profile, nullptr);
        ASSERT_NE(profile->attribute(CLString(u"name"), false), nullptr);
        EXPECT_EQ(utf8(*profile->attribute(CLString(u"name"), false)), "Ação €");
        const XMLElement *note = profile->children().get(1);
        ASSERT_NE(note, nullptr);
        ASSERT_NE(note->text(), nullptr);
        EXPECT_EQ(utf8(*note->text()), "a<b & c>'d' 𝄞 ñ");
        // An element without content has a null text, not an empty string, so callers must test
        // the pointer.
        EXPECT_EQ(profile->children().get(2)->text(), nullptr);
    }
}

TEST(XMLDocumentParserTest, BuildsElementsFromParsedText)
{
    // Entities, CDATA and character references end up in one text: the joined case yields a&b<c>é,
    // which the writer escapes afresh. An element keeps either its children or its text. The byte
    // E9 is é only in ISO-8859-1, so that case also shows that the declared encoding is used for
    // decoding. The name rule turns xmldata into data but leaves x.y alone.
    struct Case
    {
        const char *name;
        std::string input;
        const char *written;
    } cases[] = {
        {"text beside children is dropped", "<r>lost<a>kept</a>lost too</r>", "<r><a>kept</a></r>"},
        {"text runs of one element are joined", "<t>a&amp;b<![CDATA[<c>]]>&#233;</t>", "<t>a&amp;b&lt;c&gt;é</t>"},
        {"white space alone is a text", "<t> </t>", "<t> </t>"},
        {"an element without text stays empty", "<t></t>", "<t/>"},
        {"names get the name rule", "<xmldata><x.y/></xmldata>", "<data><x.y/></data>"},
        {"declaration keeps only the encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xE9</t>",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>é</t>"},
        {"line ends inside text are normalised", "<t>a\r\nb</t>", "<t>a\nb</t>"},
        {"deep nesting", "<a><b><c><d>x</d></c></b><e/></a>", "<a><b><c><d>x</d></c></b><e/></a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XMLDocument document;
        ASSERT_TRUE(XMLDocumentParser::parse(bytes(c.input), &document));
        EXPECT_EQ(encodedText(document, false), c.written);
    }
}

TEST(XMLDocumentParserTest, FailureKeepsTheEarlierRoot)
{
    // In the second-root case a complete root has been read before the error appears, so a root
    // may replace the earlier one only once the whole input has been accepted.
    struct Case
    {
        const char *name;
        std::string input;
    } cases[] = {
        {"empty text", ""},
        {"mismatched tag", "<a><b></a>"},
        {"unclosed root", "<a><b/>"},
        {"second root", "<a/><b/>"},
        {"not XML", "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XMLDocument document;
        document.setRootElement(new XMLElement(CLString(u"earlier")));
        EXPECT_FALSE(XMLDocumentParser::parse(bytes(c.input), &document));
        EXPECT_EQ(encodedText(document, false), "<earlier/>");
    }
    // A null target is reported as a failure, even for well-formed input.
    EXPECT_FALSE(XMLDocumentParser::parse(bytes("<a/>"), nullptr));
}

TEST(XMLDocumentParserTest, BrokenDocumentWithManyOpenElementsIsDroppedWithoutDeepRecursion)
{
    std::string text;
    // No end tag follows, so all these elements would be open at the same time. Cleaning up with
    // one call per level could exhaust the stack and crash the test program.
    for (int i = 0; i < 200000; ++i)
        text += "<e>";
    XMLDocument document;
    EXPECT_FALSE(XMLDocumentParser::parse(bytes(text), &document));
    EXPECT_EQ(document.rootElement(), nullptr);
}

TEST(XMLDocumentParserTest, NestingDeeperThanTheLimitIsRefused)
{
    // Destroying, copying and writing a tree go down one call per level, so
    // the reader keeps trees shallow enough for any thread's stack.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        text += "x";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    // The limit itself is still accepted. The copy, the writing and the destruction of both
    // documents at the end of the test then each run at full depth.
    const std::string deepest = nested(XMLDocumentParser::kMaxDepth);
    XMLDocument document;
    ASSERT_TRUE(XMLDocumentParser::parse(bytes(deepest), &document));
    const XMLDocument copy(document);
    EXPECT_EQ(encodedText(copy, false), deepest);

    // One level over the limit pins the boundary; 50000 shows that far deeper input is also
    // refused, with the earlier root kept.
    for (int depth : {XMLDocumentParser::kMaxDepth + 1, 50000}) {
        SCOPED_TRACE(depth);
        XMLDocument refused;
        refused.setRootElement(new XMLElement(CLString(u"earlier")));
        EXPECT_FALSE(XMLDocumentParser::parse(bytes(nested(depth)), &refused));
        EXPECT_EQ(encodedText(refused, false), "<earlier/>");
    }
}

TEST(XMLDocumentParserTest, ParsedRootAndHeaderReplaceTheEarlierOnes)
{
    XMLDocument document = sampleDocument();
    // The style sheet is set on the old header, so its presence in the output shows whether that
    // header was kept or replaced.
    document.header()->setStyleSheet(CLString(u"view.xsl"));
    ASSERT_TRUE(XMLDocumentParser::parse(bytes("<new a=\"1\"/>"), &document));
    // Without a declaration the header stays.
    EXPECT_EQ(encodedText(document, false),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\"?>"
        "<new a=\"1\"/>");
    // A declaration replaces the header as a whole: the earlier encoding and style sheet vanish,
    // although the new declaration names neither.
    ASSERT_TRUE(XMLDocumentParser::parse(bytes("<?xml version=\"1.0\"?><newer/>"), &document));
    EXPECT_EQ(encodedText(document, false), "<?xml version=\"1.0\"?><newer/>");
}
