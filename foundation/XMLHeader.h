#pragma once

#include "CLString.h"
#include "XMLEncoder.h"

// The XML declaration, with an optional style-sheet instruction after it.
// An empty encoding leaves the encoding part out of the declaration.
class XMLHeader : public XMLEncoder
{
public:
    XMLHeader() = default;
    XMLHeader(const XMLHeader &other) = default;
    XMLHeader &operator=(const XMLHeader &other) = default;

    void setEncoding(const CLString &encoding) { m_encoding = encoding; }
    const CLString &encoding() const { return m_encoding; }
    void setStyleSheet(const CLString &styleSheet) { m_styleSheet = styleSheet; }
    const CLString &styleSheet() const { return m_styleSheet; }

    void encode(CLStringList &out, bool pretty) const override;

private:
    CLString m_encoding;
    CLString m_styleSheet;
};
