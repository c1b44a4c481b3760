/*
 * Feeds byte chunks to expat and turns its C callbacks into virtual handler calls on the
 * XMLParser. A chunk goes from parse through feed into XML_Parse, which calls the static callbacks
 * before it returns; they recover the implementation object from the user data, and it wraps
 * expat's strings and calls its owner. createParser must come before the first chunk. The stop
 * flag is shared by the callbacks: once a handler has set it, nothing more is delivered until
 * createParser clears it.
 */
#include "XMLParser.h"

#include "CLBuffer.h"

#include <climits>
#include <cstring>

// libexpatw is built with 16-bit characters; the define must match the
// library and is kept to this file so that nothing else sees expat's types.
#define XML_UNICODE
#include <expat.h>

// units() reinterprets expat's strings as char16_t, which gives sensible text only while both
// types have the same size.
static_assert(sizeof(XML_Char) == sizeof(char16_t), "expat must be built with 16-bit characters");

namespace {

// XML_Char is unsigned short in this build: the same UTF-16 units under another name.
// A null text (a part absent from the declaration) reads as the empty text.
inline const char16_t *units(const XML_Char *text)
{
    return text ? reinterpret_cast<const char16_t *>(text) : u"";
}

} // namespace

// Owns one expat parser and routes its C callbacks to the member functions of
// Derived, which receives expat's own arguments.
template <class Derived> class XMLExpatParser : public CLObject
{
public:
    XMLExpatParser() = default;
    XMLExpatParser(const XMLExpatParser &) = delete;
    XMLExpatParser &operator=(const XMLExpatParser &) = delete;
    ~XMLExpatParser() override { freeParser(); }

    // Frees the old parser before making the new one, so calling this again in mid-document drops
    // that document and starts afresh.
    bool createParser()
    {
        freeParser();
        // Without this reset, a document ended by stop() would silence the callbacks of the next
        // one.
        m_stopped = false;
        m_parser = XML_ParserCreate_MM(nullptr, nullptr, nullptr);
        if (!m_parser)
            return false;
        // The callbacks cast this void pointer straight back to Derived, so it must be stored as a
        // Derived pointer and not as one to this base.
        XML_SetUserData(m_parser, static_cast<Derived *>(this));
        // Handlers belong to one expat parser, so each new one needs them registered again.
        static_cast<Derived *>(this)->registerHandlers();
        return true;
    }

    void freeParser()
    {
        if (m_parser) {
            XML_ParserFree(m_parser);
            m_parser = nullptr;
        }
    }

    XML_Parser handle() const { return m_parser; }

    // expat may still deliver a callback or two after it was told to stop
    // (the end of an empty element); they are not passed on.
    void stop()
    {
        // XML_FALSE makes the stop final instead of a pause: the running XML_Parse returns an
        // error status, which feed reports as false.
        if (m_parser && !m_stopped)
            XML_StopParser(m_parser, XML_FALSE);
        m_stopped = true;
    }

protected:
    static void XMLCALL onStartElement(void *userData, const XML_Char *name, const XML_Char **attributes)
    {
        if (!stopped(userData))
            static_cast<Derived *>(userData)->forwardStartElement(name, attributes);
    }
    static void XMLCALL onEndElement(void *userData, const XML_Char *name)
    {
        if (!stopped(userData))
            static_cast<Derived *>(userData)->forwardEndElement(name);
    }
    static void XMLCALL onCharacterData(void *userData, const XML_Char *text, int length)
    {
        if (!stopped(userData))
            static_cast<Derived *>(userData)->forwardCharacterData(text, length);
    }
    static void XMLCALL onXmlDeclaration(
        void *userData, const XML_Char *version, const XML_Char *encoding, int standalone)
    {
        if (!stopped(userData))
            static_cast<Derived *>(userData)->forwardXmlDeclaration(version, encoding);
    }

    XML_Parser m_parser = nullptr;

private:
    // Reads the flag through the user data, because the static callbacks have no object of their
    // own.
    static bool stopped(void *userData) { return static_cast<Derived *>(userData)->m_stopped; }

    bool m_stopped = false;
};

class XMLParserImplementation : public XMLExpatParser<XMLParserImplementation>
{
public:
    explicit XMLParserImplementation(XMLParser *owner)
        : m_owner(owner)
    { }
    ~XMLParserImplementation() override = default;

    void registerHandlers()
    {
        XML_SetStartElementHandler(m_parser, &onStartElement);
        XML_SetEndElementHandler(m_parser, &onEndElement);
        XML_SetCharacterDataHandler(m_parser, &onCharacterData);
        XML_SetXmlDeclHandler(m_parser, &onXmlDeclaration);
    }

    void forwardXmlDeclaration(const XML_Char *version, const XML_Char *encoding)
    {
        CLFixedString versionView(units(version));
        CLFixedString encodingView(units(encoding));
        m_owner->xmlDeclaration(versionView, encodingView);
    }

    // Runs through the attributes twice, first to count them and then to file them, so that an
    // element over the limit is refused before any map work is done.
    void forwardStartElement(const XML_Char *name, const XML_Char **attributes)
    {
        int count = 0;
        // expat lists names and values in turn and ends with a null name: a, 1, b, 2, null gives a
        // count of 2.
        for (const XML_Char **pair = attributes; pair && pair[0]; pair += 2)
            ++count;
        // 256 attributes still pass; 257 stop the document, and the handler never sees that
        // element.
        if (count > XMLParser::kMaxAttributes) {
            stop();
            return;
        }
        CLGenericHashMap<CLString, CLFixedString> map(16, 0.75f);
        for (const XML_Char **pair = attributes; pair && pair[0]; pair += 2)
            map.put(CLString(units(pair[0])), new CLFixedString(units(pair[1])));
        CLFixedString nameView(units(name));
        m_owner->startElement(nameView, map);
        map.clear();
    }

    void forwardEndElement(const XML_Char *name)
    {
        CLFixedString nameView(units(name));
        m_owner->endElement(nameView);
    }

    // The run has no terminator, so it is passed on with its length and not wrapped in a
    // CLFixedString as the names are.
    void forwardCharacterData(const XML_Char *text, int length) { m_owner->characterData(units(text), length); }

private:
    XMLParser *m_owner;
};

XMLParser::XMLParser()
    : m_implementation(new XMLParserImplementation(this))
{ }

XMLParser::~XMLParser()
{
    delete m_implementation;
}

bool XMLParser::createParser()
{
    return m_implementation && m_implementation->createParser();
}

bool XMLParser::parse(const CLBuffer &chunk, bool isFinal)
{
    // XML_Parse takes the length as an int, so a larger chunk is refused before the cast could
    // change its value. An empty chunk is refused even when isFinal is set; the text overload can
    // end a document with no bytes left.
    if (chunk.length() == 0 || chunk.length() > INT_MAX)
        return false;
    return feed(reinterpret_cast<const char *>(chunk.data()), static_cast<int>(chunk.length()), isFinal);
}

bool XMLParser::parse(const char *text, bool isFinal)
{
    if (!text)
        return false;
    size_t length = std::strlen(text);
    if (length > INT_MAX)
        return false;
    return feed(text, static_cast<int>(length), isFinal);
}

bool XMLParser::feed(const char *bytes, int length, bool isFinal)
{
    // Without createParser there is no expat parser to hand the bytes to.
    if (!m_implementation || !m_implementation->handle())
        return false;
    startDocument();
    // Handlers run inside this call. A syntax error and a stopParsing from a handler both come
    // back as XML_STATUS_ERROR, and endDocument is then skipped.
    if (XML_Parse(m_implementation->handle(), bytes, length, isFinal ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        return false;
    endDocument();
    return true;
}

void XMLParser::stopParsing()
{
    if (m_implementation)
        m_implementation->stop();
}

void XMLParser::freeParser()
{
    if (m_implementation)
        m_implementation->freeParser();
}

int XMLParser::errorCode() const
{
    if (!m_implementation || !m_implementation->handle())
        return 0;
    return static_cast<int>(XML_GetErrorCode(m_implementation->handle()));
}

// Works without a parser too: errorCode is then 0, for which expat has no text, so out keeps its
// content.
void XMLParser::errorString(CLString &out) const
{
    const XML_LChar *text = XML_ErrorString(static_cast<XML_Error>(errorCode()));
    if (text)
        out.set(text, 0);
}
