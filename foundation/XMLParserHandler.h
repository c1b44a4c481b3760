#pragma once

#include "CLFixedString.h"
#include "CLGenericHashMap.h"
#include "CLString.h"

// What an event-driven XML reader receives. The views and the attribute map
// live only for the duration of a call: a handler that keeps a name, a value
// or a text copies it. Every operation runs on the thread that feeds the
// parser, synchronously inside XMLParser::parse.
class XMLParserHandler
{
public:
    // The XML declaration; a part that the declaration leaves out is empty.
    virtual void xmlDeclaration(const CLFixedString &version, const CLFixedString &encoding) = 0;
    // An element start; attributes maps a copy of each name to a view of its value.
    virtual void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
        = 0;
    virtual void endElement(const CLFixedString &name) = 0;
    // A run of character data, not terminated, length in UTF-16 units. One text
    // node may come in several runs; white space between elements comes too.
    virtual void characterData(const char16_t *text, int length) = 0;
    virtual ~XMLParserHandler() = default;
};
