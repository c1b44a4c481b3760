/*
 * Appends the declaration and then, when one is set, the style-sheet instruction, as literal
 * pieces around the stored values. Those go out exactly as set, so they must already suit a
 * double-quoted attribute.
 */
#include "XMLHeader.h"

#include "CLStringList.h"

void XMLHeader::encode(CLStringList &out, bool pretty) const
{
    if (m_encoding.isEmpty()) {
        out.append(CLString(u"<?xml version=\"1.0\"?>"));
    } else {
        out.append(CLString(u"<?xml version=\"1.0\" encoding=\""));
        out.append(m_encoding);
        out.append(CLString(u"\"?>"));
    }
    if (pretty)
        out.append(CLString(u"\r\n"));

    if (!m_styleSheet.isEmpty()) {
        out.append(CLString(u"<?xml-stylesheet type=\"text/xsl\" href=\""));
        out.append(m_styleSheet);
        out.append(CLString(u"\"?>"));
        if (pretty)
            out.append(CLString(u"\r\n"));
    }
}
