#pragma once

#include "XMLElement.h"
#include "XMLEncoder.h"
#include "XMLHeader.h"

// An XML document: an optional header and an optional root element, both
// owned. Copies are deep. Not locked: one thread at a time.
class XMLDocument : public XMLEncoder
{
public:
    XMLDocument() = default;
    XMLDocument(const XMLDocument &other);
    XMLDocument &operator=(const XMLDocument &other);
    ~XMLDocument() override;

    // Both take ownership and delete the node they replace.
    void setHeader(XMLHeader *header);
    void setRootElement(XMLElement *root);
    XMLHeader *header() const { return m_header; }
    XMLElement *rootElement() const { return m_root; }

    // The header when present, then the root element when present.
    void encode(CLStringList &out, bool pretty) const override;

private:
    XMLHeader *m_header = nullptr;
    XMLElement *m_root = nullptr;
};
