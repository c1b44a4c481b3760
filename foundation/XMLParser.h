#pragma once

#include "CLObject.h"
#include "XMLParserHandler.h"

class CLBuffer;
class XMLParserImplementation;

// SAX-style XML reader over expat built with UTF-16 characters. A reader
// derives from XMLParser, overrides the handler operations it needs, and feeds
// a document with createParser(), parse(chunk, false) per chunk,
// parse(lastChunk, true) and freeParser(). The input may be in any encoding
// expat recognises from a byte order mark or the declaration (UTF-8 otherwise).
//
// Not locked: one thread at a time; the handlers run on the thread that calls
// parse. A handler must not create or free the parser from inside a callback.
class XMLParser : public XMLParserHandler, public CLObject
{
public:
    // An element with more attributes ends the document with an error. Real
    // documents carry a handful; the attribute map's unseeded string hash
    // makes a long list of colliding names quadratic to file.
    static constexpr int kMaxAttributes = 256;

    XMLParser();
    ~XMLParser() override;
    XMLParser(const XMLParser &) = delete;
    XMLParser &operator=(const XMLParser &) = delete;

    void xmlDeclaration(const CLFixedString &version, const CLFixedString &encoding) override { }
    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override
    { }
    void endElement(const CLFixedString &name) override { }
    void characterData(const char16_t *text, int length) override { }

    // Called around every chunk, not around the whole document: startDocument
    // before the chunk is fed, endDocument after it only when it parsed cleanly.
    virtual void startDocument() { }
    virtual void endDocument() { }

    // Starts a new document (a previous expat parser is freed first); false
    // when expat cannot create a parser.
    bool createParser();
    // Feeds one chunk. False without a parser, for an empty chunk (no handler
    // is called then) and when expat reports an error; after an error expat
    // refuses further chunks until createParser starts a new document.
    bool parse(const CLBuffer &chunk, bool isFinal);
    // The same for NUL-terminated bytes; an empty text is fed as a chunk of length 0.
    bool parse(const char *text, bool isFinal);
    // Ends the document after its last chunk.
    void freeParser();

    // expat's error code for the current document, 0 without a parser.
    int errorCode() const;
    // expat's English text for that code; out is left alone when expat has none.
    void errorString(CLString &out) const;

protected:
    // From inside a handler: ends the document as failed. parse returns false
    // and no handler is called for the rest of the chunk.
    void stopParsing();

private:
    bool feed(const char *bytes, int length, bool isFinal);

    XMLParserImplementation *m_implementation;
};
