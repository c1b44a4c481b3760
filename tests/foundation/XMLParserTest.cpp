/*
 * Checks which events XMLParser passes to its virtual handlers for whole, split, broken and empty
 * input, and how it reports errors. RecordingParser overrides the handlers and turns the events
 * into lines of text, which the tests compare with expected lists. The order of calls is
 * createParser, then parse for each chunk with true for the last one, then freeParser; error
 * details have to be read before freeParser. Calls of startDocument and endDocument are counted
 * apart from the log, since they come once per chunk and would make the log depend on the
 * splitting.
 */
#include "XMLParser.h"
#include "CLBuffer.h"
#include "CLString.h"
#include "XMLText.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Writes every event as one line. Adjacent character-data runs are merged into
// one "text" line, so the log does not depend on how expat cut the runs.
class RecordingParser : public XMLParser
{
public:
    // The bar is written even when a part is empty, so a missing encoding shows up as "decl 1.0|".
    void xmlDeclaration(const CLFixedString &version, const CLFixedString &encoding) override
    {
        record("decl " + utf8(version) + "|" + utf8(encoding));
    }
    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override
    {
        // Sorted, so that the line does not depend on the map's bucket order.
        std::map<std::string, std::string> sorted;
        for (const CLString *key : attributes.keys())
            sorted[utf8(*key)] = utf8(*attributes.get(*key));
        std::string line = "start " + utf8(name);
        for (const auto &[key, value] : sorted)
            line += " " + key + "=" + value;
        record(line);
    }
    void endElement(const CLFixedString &name) override { record("end " + utf8(name)); }
    void characterData(const char16_t *text, int length) override
    {
        // The text is held back until the next event or until events() is called. Each run is
        // converted by itself, so a surrogate pair divided between two runs would not give the
        // character the tests expect.
        pendingText += utf8(text, length);
        ++textRuns;
    }
    void startDocument() override { ++starts; }
    void endDocument() override { ++ends; }

    // The log with any trailing text flushed.
    std::vector<std::string> events()
    {
        // Flushing empties the pending text, so calling this again returns the same log without a
        // second text line.
        flushText();
        return log;
    }

    int starts = 0;
    int ends = 0;
    int textRuns = 0;

private:
    void record(const std::string &line)
    {
        // The held text came before this event, so it has to enter the log first.
        flushText();
        log.push_back(line);
    }
    void flushText()
    {
        // Without this test, two tags in a row would get an empty text line between them.
        if (!pendingText.empty())
            log.push_back("text " + pendingText);
        pendingText.clear();
    }

    std::vector<std::string> log;
    std::string pendingText;
};

// The length is passed along with the pointer, so zero bytes inside UTF-16 input do not end the
// data.
CLBuffer bytes(const std::string &text)
{
    return CLBuffer(text.data(), static_cast<int>(text.size()));
}

// Parses the document as one final chunk. It uses EXPECT and not ASSERT because a fatal assertion
// of GoogleTest needs a function that returns void.
std::vector<std::string> parseWhole(const std::string &document)
{
    RecordingParser parser;
    EXPECT_TRUE(parser.createParser());
    EXPECT_TRUE(parser.parse(bytes(document), true));
    // The log is a member of the recorder and not of the expat parser, so it can still be read
    // after this call.
    parser.freeParser();
    return parser.events();
}

} // namespace

TEST(XMLParserTest, DeclarationPassesVersionAndEncodingWithAbsentPartsEmpty)
{
    struct Case
    {
        const char *name;
        std::string document;
        std::vector<std::string> events;
    } cases[] = {
        {"version only", "<?xml version=\"1.0\"?><a/>", {"decl 1.0|", "start a", "end a"}},
        {"with encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", {"decl 1.0|UTF-8", "start a", "end a"}},
        {"standalone dropped", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a/>",
            {"decl 1.0|ISO-8859-1", "start a", "end a"}},
        {"no declaration", "<a/>", {"start a", "end a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseWhole(c.document), c.events);
    }
}

TEST(XMLParserTest, ElementsAttributesAndTextArriveWithEntitiesResolved)
{
    struct Case
    {
        const char *name;
        std::string document;
        std::vector<std::string> events;
    } cases[] = {
        {"attribute with entity", "<e a=\"1\" b=\"x&amp;y\"/>", {"start e a=1 b=x&y", "end e"}},
        {"predefined entities and character references in attributes",
            "<e q='&quot;&apos;&lt;&gt;' c=\"&#233;&#x20AC;&#x1D11E;\"/>", {"start e c=é€𝄞 q=\"'<>", "end e"}},
        {"entities in text", "<t>a&lt;b&gt;c&amp;d&#x20AC;</t>", {"start t", "text a<b>c&d€", "end t"}},
        {"internal entity", "<!DOCTYPE t [<!ENTITY co \"Orbi\">]><t>&co;line</t>",
            {"start t", "text Orbiline", "end t"}},
        {"CDATA section", "<t><![CDATA[<&>]]></t>", {"start t", "text <&>", "end t"}},
        {"white space between elements", "<r>\n <c>x</c>\r\n</r>",
            {"start r", "text \n ", "start c", "text x", "end c", "text \n", "end r"}},
        {"non-ASCII names and values in UTF-8", "<ação código=\"ñ\">€</ação>",
            {"start ação código=ñ", "text €", "end ação"}},
        {"namespace prefixes kept as written", "<s:a xmlns:s=\"urn:x\" s:b=\"1\"/>",
            {"start s:a s:b=1 xmlns:s=urn:x", "end s:a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseWhole(c.document), c.events);
    }
}

TEST(XMLParserTest, InputEncodingIsTakenFromByteOrderMarkOrDeclaration)
{
    const std::vector<std::string> expected = {"start é", "text ü€", "end é"};
    // Each array spells the same document in one byte order: the euro sign U+20AC is AC 20 in
    // little endian and 20 AC in big endian. They are arrays so that sizeof gives the full length;
    // a std::string built from the pointer alone would stop at the first zero byte, and the minus
    // 1 below drops the closing zero of the literal.
    static const char utf16le[] = "\xFF\xFE<\0\xE9\0>\0\xFC\0\xAC\x20<\0/\0\xE9\0>\0";
    static const char utf16be[] = "\xFE\xFF\0<\0\xE9\0>\0\xFC\x20\xAC\0<\0/\0\xE9\0>";
    struct Case
    {
        const char *name;
        std::string document;
    } cases[] = {
        {"UTF-8 without mark", "<é>ü€</é>"},
        {"UTF-8 with mark", "\xEF\xBB\xBF<é>ü€</é>"},
        {"UTF-16LE with mark", std::string(utf16le, sizeof utf16le - 1)},
        {"UTF-16BE with mark", std::string(utf16be, sizeof utf16be - 1)},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><\xE9>\xFC&#x20AC;</\xE9>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events = parseWhole(c.document);
        // Only the Latin-1 case has a declaration. Its line is dropped so that one expected list
        // fits every encoding.
        if (!events.empty() && events[0].rfind("decl", 0) == 0)
            events.erase(events.begin());
        EXPECT_EQ(events, expected);
    }
}

TEST(XMLParserTest, ChunksSplitAnywhereGiveTheSameEvents)
{
    // é is two bytes in UTF-8, € three and 𝄞 four (a surrogate pair in UTF-16),
    // so the split points below fall inside every kind of sequence.
    const std::string document = "<?xml version=\"1.0\"?><réf a=\"é€𝄞\" b=\"x&amp;y\">"
                                 "tête&lt;€𝄞<c>ñ</c>fin &#233;</réf>";
    const std::vector<std::string> expected = parseWhole(document);
    ASSERT_EQ(expected,
        (std::vector<std::string> {"decl 1.0|", "start réf a=é€𝄞 b=x&y", "text tête<€𝄞", "start c", "text ñ", "end c",
            "text fin é", "end réf"}));

    // The split starts at 1 and stays below the size, so neither half is empty; an empty buffer
    // would be refused.
    for (size_t split = 1; split < document.size(); ++split) {
        SCOPED_TRACE("split at byte " + std::to_string(split));
        RecordingParser parser;
        ASSERT_TRUE(parser.createParser());
        EXPECT_TRUE(parser.parse(bytes(document.substr(0, split)), false));
        EXPECT_TRUE(parser.parse(bytes(document.substr(split)), true));
        parser.freeParser();
        EXPECT_EQ(parser.events(), expected);
        // startDocument and endDocument frame every chunk.
        EXPECT_EQ(parser.starts, 2);
        EXPECT_EQ(parser.ends, 2);
    }

    // With one byte per call, each multi-byte character, tag and entity is spread over several
    // chunks. Only the last byte is passed as final, and endDocument is expected once for every
    // byte.
    RecordingParser byteByByte;
    ASSERT_TRUE(byteByByte.createParser());
    for (size_t i = 0; i < document.size(); ++i)
        ASSERT_TRUE(byteByByte.parse(bytes(document.substr(i, 1)), i + 1 == document.size())) << "byte " << i;
    byteByByte.freeParser();
    EXPECT_EQ(byteByByte.events(), expected);
    EXPECT_EQ(byteByByte.ends, static_cast<int>(document.size()));
}

TEST(XMLParserTest, TextSplitAcrossChunksArrivesInSeveralRuns)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.createParser());
    EXPECT_TRUE(parser.parse("<t>abc", false));
    EXPECT_TRUE(parser.parse("def</t>", true));
    // "abc" is complete text before "def" arrives, so it may be delivered at once. A handler that
    // needs the whole text has to join the runs itself, as the recorder does to get "abcdef".
    EXPECT_GE(parser.textRuns, 2);
    EXPECT_EQ(parser.events(), (std::vector<std::string> {"start t", "text abcdef", "end t"}));
}

// Every document goes in as the final chunk, which is what turns the unclosed "<a>" into an error;
// as an earlier chunk it would only be unfinished. One start and no end is the pattern a handler
// sees for any failed chunk here.
TEST(XMLParserTest, SyntaxErrorReturnsFalseAndLeavesEndDocumentUncalled)
{
    struct Case
    {
        const char *name;
        std::string document;
        const char16_t *message;
    } cases[] = {
        {"unquoted attribute", "<a b=1/>", u"not well-formed (invalid token)"},
        {"mismatched tag", "<a><b></a>", u"mismatched tag"},
        {"undefined entity", "<a>&nope;</a>", u"undefined entity"},
        {"second root", "<a/><b/>", u"junk after document element"},
        {"duplicate attribute", "<a x='1' x='2'/>", u"duplicate attribute"},
        {"unclosed root in the final chunk", "<a>", u"no element found"},
        {"bad declaration", "<?xml version=1.0?><a/>", u"XML declaration not well-formed"},
        {"invalid UTF-8", "<a>\xC3\x28</a>", u"not well-formed (invalid token)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParser parser;
        ASSERT_TRUE(parser.createParser());
        EXPECT_FALSE(parser.parse(bytes(c.document), true));
        EXPECT_EQ(parser.starts, 1);
        EXPECT_EQ(parser.ends, 0);
        EXPECT_NE(parser.errorCode(), 0);
        // The starting text differs from every expected message, so an errorString that wrote
        // nothing would be noticed.
        CLString message(u"unchanged");
        parser.errorString(message);
        // The message is read before freeParser because the error state goes with the parser.
        EXPECT_EQ(utf8(message), utf8(c.message, std::char_traits<char16_t>::length(c.message)));
        parser.freeParser();
    }
}

TEST(XMLParserTest, ErrorInALaterChunkEndsTheDocumentUntilANewParserIsCreated)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.createParser());
    EXPECT_TRUE(parser.parse("<a><b>", false));
    EXPECT_EQ(parser.ends, 1);
    // The open element is b, so this end tag does not match. The count stays at 1, from the first
    // chunk alone.
    EXPECT_FALSE(parser.parse("</a>", false));
    EXPECT_EQ(parser.ends, 1);
    // expat refuses the rest of a broken document.
    EXPECT_FALSE(parser.parse("</b></a>", true));
    EXPECT_EQ(parser.ends, 1);

    // A new parser is created without freeing the broken one first. The error code starts again at
    // 0, while the recorder keeps its log and counts, which is why the final list holds the events
    // of both documents.
    ASSERT_TRUE(parser.createParser());
    EXPECT_EQ(parser.errorCode(), 0);
    EXPECT_TRUE(parser.parse("<c/>", true));
    EXPECT_EQ(parser.ends, 2);
    parser.freeParser();
    EXPECT_EQ(parser.events(), (std::vector<std::string> {"start a", "start b", "start c", "end c"}));
}

TEST(XMLParserTest, EmptyBufferIsRefusedWithoutCallingAnyHandler)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.createParser());
    EXPECT_FALSE(parser.parse(CLBuffer(), false));
    // A buffer that was given a size but no content counts as empty too, even in a final call.
    EXPECT_FALSE(parser.parse(CLBuffer(16), true));
    EXPECT_EQ(parser.starts, 0);
    EXPECT_EQ(parser.errorCode(), 0);

    // The document is still open: an empty text may end it.
    EXPECT_TRUE(parser.parse("<a/>", false));
    EXPECT_TRUE(parser.parse("", true));
    // One end for the chunk with the element and one for the empty final text, which adds no event
    // to the log.
    EXPECT_EQ(parser.ends, 2);
    EXPECT_EQ(parser.events(), (std::vector<std::string> {"start a", "end a"}));
}

TEST(XMLParserTest, ParsingWithoutACreatedParserIsRefused)
{
    RecordingParser parser;
    EXPECT_FALSE(parser.parse("<a/>", true));
    // The refusal comes before startDocument, and with no parser there is no error code to report
    // either.
    EXPECT_EQ(parser.starts, 0);
    EXPECT_EQ(parser.errorCode(), 0);

    ASSERT_TRUE(parser.createParser());
    EXPECT_TRUE(parser.parse("<a/>", true));
    parser.freeParser();
    // After freeParser the object is back in the state it had before createParser: it refuses
    // input, reports code 0 and leaves the caller's message as it was.
    EXPECT_FALSE(parser.parse("<b/>", true));
    EXPECT_EQ(parser.errorCode(), 0);
    CLString message(u"unchanged");
    parser.errorString(message);
    EXPECT_EQ(utf8(message), "unchanged");
    EXPECT_EQ(parser.events(), (std::vector<std::string> {"start a", "end a"}));
}

TEST(XMLParserTest, LeavesTheProcessWideExpatSymbolsToOtherLibraries)
{
    // Another library of the process (fontconfig) binds these names to the
    // 8-bit expat; the 16-bit copy must not be what they resolve to.
    for (const char *symbol : {"XML_ParserCreate", "XML_ParserCreate_MM", "XML_Parse", "XML_SetUserData"}) {
        SCOPED_TRACE(symbol);
        // RTLD_DEFAULT searches the symbols visible to the whole process, so null means that none
        // of the loaded libraries offers this name there.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, symbol), nullptr);
    }
    RecordingParser parser;
    ASSERT_TRUE(parser.createParser());
    // Parsing has to work all the same, which shows that the parser reaches its own expat without
    // those global names.
    EXPECT_TRUE(parser.parse("<a/>", true));
}

TEST(XMLParserTest, ElementWithMoreAttributesThanTheLimitIsRefused)
{
    // Names made of "Aa" and "BB" share one string hash, so every attribute
    // lands in the same bucket of the map handed to startElement.
    auto collidingNames = [](int count) {
        std::vector<std::string> names;
        // Each of the ten low bits of the counter picks one pair: 0 gives "n" and ten times "Aa",
        // 1 gives "nBB" and nine times "Aa". That makes 1024 different names; beyond this they
        // would repeat and fail as duplicate attributes, so the limit plus one must not exceed
        // 1024.
        for (int bits = 0; static_cast<int>(names.size()) < count; ++bits) {
            std::string name = "n";
            for (int i = 0; i < 10; ++i)
                name += (bits >> i) & 1 ? "BB" : "Aa";
            names.push_back(name);
        }
        return names;
    };
    auto element = [&](int count) {
        std::string text = "<root><e";
        for (const std::string &name : collidingNames(count))
            text += " " + name + "=\"v\"";
        return text + "/></root>";
    };
    // The test rests on this equality. If the hash function changed, the names would spread over
    // the buckets and the case would no longer be the worst one.
    ASSERT_EQ(CLString(u"Aa").hashCode(), CLString(u"BB").hashCode());

    RecordingParser accepted;
    ASSERT_TRUE(accepted.createParser());
    EXPECT_TRUE(accepted.parse(bytes(element(XMLParser::kMaxAttributes)), true));
    const std::vector<std::string> events = accepted.events();
    // The four events are the starts and ends of root and e, so index 1 is the start of e. Neither
    // names nor values contain "=", so counting that sign counts the attributes.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::count(events[1].begin(), events[1].end(), '='), XMLParser::kMaxAttributes);

    RecordingParser refused;
    ASSERT_TRUE(refused.createParser());
    // One attribute more fails the whole parse. root was already reported, but startElement must
    // not be called for e, so no handler ever sees an oversized map.
    EXPECT_FALSE(refused.parse(bytes(element(XMLParser::kMaxAttributes + 1)), true));
    EXPECT_EQ(refused.events(), std::vector<std::string>({"start root"}));
    EXPECT_EQ(refused.ends, 0);
    EXPECT_NE(refused.errorCode(), 0);
}
