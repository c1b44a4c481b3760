/*
 * Checks the exact text an XMLDocument writes and how it owns and copies its header and root
 * element. The tests build small trees, turn them into strings with encodedText and compare those
 * with literals, so quoting and line ends all count. The second argument of encodedText selects
 * the pretty form, which ends lines with CR LF. Nodes come from new and are handed over as raw
 * pointers that the tests never delete, so freeing them is the document's task.
 */
#include "XMLDocument.h"
#include "XMLText.h"

#include <gtest/gtest.h>

namespace {

// The caller owns the returned document and has to delete it. The tree has one attribute and one
// childless child, which is enough to show a changed or lost node in the output.
XMLDocument *checkUpdateRequest()
{
    XMLDocument *document = new XMLDocument;
    XMLHeader *header = new XMLHeader;
    header->setEncoding(CLString(u"UTF-8"));
    document->setHeader(header);
    XMLElement *request = new XMLElement(CLString(u"request"));
    request->setAttribute(CLString(u"type"), CLString(u"CheckUpdate"));
    request->addChild(new XMLElement(CLString(u"application")));
    document->setRootElement(request);
    return document;
}

} // namespace

TEST(XMLDocumentTest, WritesHeaderThenRootWithLineEndsOnlyWhenPretty)
{
    XMLDocument *document = checkUpdateRequest();
    EXPECT_EQ(encodedText(*document, true),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<request type=\"CheckUpdate\">\r\n"
        "<application/>\r\n"
        "</request>\r\n");
    EXPECT_EQ(encodedText(*document, false),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<request type=\"CheckUpdate\"><application/></request>");
    // Encoding leaves the document as it was.
    EXPECT_EQ(encodedText(*document, false), encodedText(*document, false));
    delete document;
}

TEST(XMLDocumentTest, HeaderWritesEncodingAndStyleSheetOnlyWhenSet)
{
    struct Case
    {
        const char16_t *encoding;
        const char16_t *styleSheet;
        const char *text;
    } cases[] = {
        {u"", u"", "<?xml version=\"1.0\"?>\r\n"},
        {u"ISO-8859-1", u"", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"},
        {u"", u"report.xsl", "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"report.xsl\"?>\r\n"},
        {u"UTF-8", u"a.xsl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        XMLHeader header;
        header.setEncoding(CLString(c.encoding));
        header.setStyleSheet(CLString(c.styleSheet));
        EXPECT_EQ(encodedText(header, true), c.text);
    }
}

TEST(XMLDocumentTest, EmptyDocumentWritesNothingAndReplacedNodesAreDeleted)
{
    XMLDocument document;
    EXPECT_EQ(encodedText(document, true), "");
    EXPECT_EQ(document.header(), nullptr);
    EXPECT_EQ(document.rootElement(), nullptr);

    document.setRootElement(new XMLElement(CLString(u"first")));
    document.setRootElement(new XMLElement(CLString(u"second")));
    // Setting the root that is already in place must keep it. A setter that deleted the old node
    // without comparing pointers would leave the document holding freed memory.
    document.setRootElement(document.rootElement());
    document.setHeader(new XMLHeader);
    document.setHeader(new XMLHeader);
    EXPECT_EQ(encodedText(document, false), "<?xml version=\"1.0\"?><second/>");
    // Null takes the header away, so the declaration disappears and only the root is written.
    document.setHeader(nullptr);
    EXPECT_EQ(encodedText(document, false), "<second/>");
}

TEST(XMLDocumentTest, CopiesAreDeepAndIndependent)
{
    XMLDocument *original = checkUpdateRequest();
    const std::string before = encodedText(*original, false);

    XMLDocument copy(*original);
    XMLDocument assigned;
    // The target starts with a root of its own and no header, so assignment has to replace the one
    // and create the other.
    assigned.setRootElement(new XMLElement(CLString(u"old")));
    assigned = *original;

    EXPECT_NE(copy.header(), original->header());
    EXPECT_NE(copy.rootElement(), original->rootElement());
    // Changing and then deleting the original proves that no node is shared: a shallow copy would
    // show the new encoding, lose the application element or read freed memory.
    original->header()->setEncoding(CLString(u"ISO-8859-1"));
    original->rootElement()->removeChildren();
    delete original;

    EXPECT_EQ(encodedText(copy, false), before);
    EXPECT_EQ(encodedText(assigned, false), before);

    // Copying a document without a header or root leaves those out.
    XMLDocument empty;
    assigned = empty;
    EXPECT_EQ(assigned.header(), nullptr);
    EXPECT_EQ(assigned.rootElement(), nullptr);
}
