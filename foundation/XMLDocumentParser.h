#pragma once

#include "XMLParser.h"

class CLBuffer;
class XMLDocument;

// Builds an XMLDocument from XML text. Text written directly inside an element
// that also has child elements is dropped; a leaf element's text pieces are
// joined into its text. Runs on the calling thread.
class XMLDocumentParser : public XMLParser
{
public:
    // Deeper nesting fails the parse. Destroying, copying and writing a tree go
    // down one call per level, and no document the program reads comes near.
    static constexpr int kMaxDepth = 256;

    // Parses the whole text as one final chunk into document, replacing its
    // header (when the text has a declaration) and its root. False when the
    // parser cannot be created, the text is empty or not well-formed, or memory
    // runs out, or elements nest deeper than kMaxDepth; the document may then
    // hold a new header but keeps its old root.
    static bool parse(const CLBuffer &text, XMLDocument *document);

    void xmlDeclaration(const CLFixedString &version, const CLFixedString &encoding) override;
    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override;
    void endElement(const CLFixedString &name) override;
    void characterData(const char16_t *text, int length) override;
    void endDocument() override;

private:
    struct Frame;

    explicit XMLDocumentParser(XMLDocument *document);
    ~XMLDocumentParser() override;

    XMLDocument *m_document;
    Frame *m_root;
    Frame *m_innermost;
    int m_depth = 0; // elements open
    bool m_outOfMemory = false;
};
