/*
 * Turns the parser's events into a tree of elements, using a chain of frames that runs from the
 * innermost open element out to the root. startElement opens a frame, characterData collects text
 * in it, and endElement hands the finished element to its parent. The document receives the root
 * only in endDocument, so a parse that breaks off earlier leaves the old root in place. The
 * handlers return nothing, so failed allocations are noted in m_outOfMemory, which parse checks at
 * the end.
 */
#include "XMLDocumentParser.h"

#include "CLBuffer.h"
#include "CLStringList.h"
#include "XMLDocument.h"

// One open element: its element, the frame of the element around it, and the
// text runs seen directly inside it.
struct XMLDocumentParser::Frame : public CLObject
{
    ~Frame() override { delete element; }

    XMLElement *element = nullptr;
    Frame *parent = nullptr;
    CLStringList texts;
    bool closed = false;
};

XMLDocumentParser::XMLDocumentParser(XMLDocument *document)
    : m_document(document)
    , m_root(new Frame)
    , m_innermost(m_root)
{ }

// m_root is the last frame on the parent chain, so this loop frees it too.
XMLDocumentParser::~XMLDocumentParser()
{
    // Innermost first and without recursion: a broken document may leave
    // any number of elements open.
    while (m_innermost) {
        Frame *parent = m_innermost->parent;
        delete m_innermost;
        m_innermost = parent;
    }
}

bool XMLDocumentParser::parse(const CLBuffer &text, XMLDocument *document)
{
    if (!document)
        return false;
    XMLDocumentParser parser(document);
    if (!parser.m_root || !parser.createParser())
        return false;
    // endDocument follows every chunk, so the whole text goes in as one final chunk.
    const bool parsed = parser.XMLParser::parse(text, true);
    parser.freeParser();
    return parsed && !parser.m_outOfMemory;
}

void XMLDocumentParser::xmlDeclaration(const CLFixedString &version, const CLFixedString &encoding)
{
    XMLHeader *header = new XMLHeader;
    if (!header) {
        m_outOfMemory = true;
        return;
    }
    // Only the encoding is taken over; the version is not used.
    header->setEncoding(CLString(encoding));
    m_document->setHeader(header);
}

void XMLDocumentParser::startElement(
    const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    if (m_outOfMemory)
        return;
    // The 256th nested level is accepted, the 257th stops the parse.
    if (++m_depth > kMaxDepth) {
        stopParsing();
        return;
    }
    Frame *frame = m_innermost;
    // The root frame exists before any element does, so the first element fills it and later ones
    // get a frame of their own.
    if (frame->element) {
        Frame *child = new Frame;
        if (!child) {
            m_outOfMemory = true;
            return;
        }
        child->parent = frame;
        frame = m_innermost = child;
    }
    frame->element = new XMLElement(CLString(name));
    if (!frame->element) {
        m_outOfMemory = true;
        return;
    }
    for (const CLString *attributeName : attributes.keys())
        frame->element->setAttribute(*attributeName, CLString(*attributes.get(*attributeName)));
}

void XMLDocumentParser::characterData(const char16_t *text, int length)
{
    if (m_outOfMemory)
        return;
    Frame *frame = m_innermost;
    // The root frame stays innermost after its element ends; text that follows is ignored.
    if (frame->closed)
        return;
    CLString *piece = new CLString(text, length);
    if (!piece) {
        m_outOfMemory = true;
        return;
    }
    frame->texts.append(piece);
}

void XMLDocumentParser::endElement(const CLFixedString &name)
{
    if (m_outOfMemory)
        return;
    --m_depth;
    Frame *frame = m_innermost;
    frame->closed = true;
    XMLElement *element = frame->element;
    // Children were added when they ended, so the list is complete here. In <a>x<b>y</b>z</a>, b
    // keeps "y" and a loses "x" and "z".
    if (element && element->children().isEmpty() && !frame->texts.isEmpty()) {
        const CLString *text = frame->texts.join();
        if (!text) {
            m_outOfMemory = true;
            return;
        }
        element->setText(*text);
    }

    Frame *parent = frame->parent;
    if (!parent)
        return;
    parent->element->addChild(element);
    // The parent element owns it now; without this, deleting the frame would delete the element as
    // well.
    frame->element = nullptr;
    m_innermost = parent;
    delete frame;
}

void XMLDocumentParser::endDocument()
{
    if (m_outOfMemory || !m_root->element)
        return;
    m_document->setRootElement(m_root->element);
    // Ownership has passed to the document, so the frame must let go before the destructor runs.
    m_root->element = nullptr;
}
