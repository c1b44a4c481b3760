/*
 * Holds the header and root element of a document, copies them deeply and writes them in that
 * order.
 */
#include "XMLDocument.h"

// The members start as null, so the assignment finds no old nodes to delete.
XMLDocument::XMLDocument(const XMLDocument &other)
    : XMLEncoder(other)
{
    *this = other;
}

XMLDocument &XMLDocument::operator=(const XMLDocument &other)
{
    if (this == &other)
        return *this;
    setHeader(other.m_header ? new XMLHeader(*other.m_header) : nullptr);
    setRootElement(other.m_root ? new XMLElement(*other.m_root) : nullptr);
    return *this;
}

XMLDocument::~XMLDocument()
{
    delete m_header;
    delete m_root;
}

void XMLDocument::setHeader(XMLHeader *header)
{
    // Setting the node already held must do nothing, or it would be deleted and then kept.
    if (header == m_header)
        return;
    delete m_header;
    m_header = header;
}

void XMLDocument::setRootElement(XMLElement *root)
{
    if (root == m_root)
        return;
    delete m_root;
    m_root = root;
}

void XMLDocument::encode(CLStringList &out, bool pretty) const
{
    if (m_header)
        m_header->encode(out, pretty);
    if (m_root)
        m_root->encode(out, pretty);
}
