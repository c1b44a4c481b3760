/*
 * Models an XML element and writes it as a list of text pieces. Names given to the constructors
 * pass through safeName, while text and attribute values are stored as given and escaped only in
 * encode. Copying builds a whole new subtree through copyContent, and both copying and writing go
 * down one call per level of nesting.
 */
#include "XMLElement.h"

#include "CLStringList.h"

namespace {

bool isCutFromNameStart(char16_t unit)
{
    return unit == u'.' || unit == u'!' || unit == u'?' || (unit >= u'0' && unit <= u'9');
}

bool startsWithXml(const CLString &text, int at, int length)
{
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "XML" and
    // "xMl" match too.
    return at + 3 <= length && (text.charAt(at) | 0x20) == u'x' && (text.charAt(at + 1) | 0x20) == u'm'
        && (text.charAt(at + 2) | 0x20) == u'l';
}

// Keeps names from breaking the markup and from starting with the reserved
// "xml" or with characters a name cannot start with.
CLString safeName(const CLString &name)
{
    CLString safe(name);
    // Removal comes before the cutting, since it can bring a new character to the front:
    // "<1xmlItem" becomes "1xmlItem", then "Item".
    for (const char16_t unit : {u' ', u'<', u'>', u'&', u'\'', u'"'})
        safe.remove(unit);
    int start = 0;
    const int length = safe.length();
    // Repeats until neither rule applies, as one cut may uncover another: "xml2.xmlA" ends as "A".
    while (start < length) {
        if (startsWithXml(safe, start, length))
            start += 3;
        else if (isCutFromNameStart(safe.charAt(start)))
            start += 1;
        else
            break;
    }
    if (start > 0)
        safe.substring(start, length - start);
    if (safe.isEmpty())
        safe.set(u"undefined");
    return safe;
}

// Built at 21/20 of the source length so that a few entities fit without growth.
CLString *escaped(const CLString &text)
{
    const int length = text.length();
    // For 200 units this asks for 210, room for two &quot;, each of which adds five.
    CLString *out = new CLString(length + length / 20);
    if (!out)
        return nullptr;
    for (int i = 0; i < length; ++i) {
        const char16_t unit = text.charAt(i);
        // Each source unit is looked at once, so the ampersand of an entity just written is not
        // escaped again.
        switch (unit) {
        case u'"':
            out->append(u"&quot;", -1);
            break;
        case u'&':
            out->append(u"&amp;", -1);
            break;
        case u'\'':
            out->append(u"&apos;", -1);
            break;
        case u'<':
            out->append(u"&lt;", -1);
            break;
        case u'>':
            out->append(u"&gt;", -1);
            break;
        default:
            out->append(unit);
        }
    }
    return out;
}

void appendPiece(CLStringList &out, const char16_t *text)
{
    out.append(CLString(text));
}

} // namespace

XMLElement::XMLElement(const CLString &name)
    : m_name(safeName(name))
    , m_attributes(16, 0.75f)
{ }

XMLElement::XMLElement(const CLString &name, CLString *text)
    : m_text(text)
    , m_name(safeName(name))
    , m_attributes(16, 0.75f)
{ }

XMLElement::XMLElement(const XMLElement &other)
    : XMLEncoder(other)
    , m_name(other.m_name)
    , m_attributes(16, 0.75f)
{
    copyContent(other);
}

XMLElement &XMLElement::operator=(const XMLElement &other)
{
    if (this == &other)
        return *this;
    // other may live under this element, so it is copied before anything here
    // is cleared; the copy's text and children then move over.
    XMLElement copy(other);
    delete m_text;
    m_text = copy.m_text;
    // The text now belongs to this element; clearing the pointer keeps the copy's destructor from
    // deleting it.
    copy.m_text = nullptr;
    m_name = copy.m_name;
    m_attributes.clear();
    for (const CLString *attributeName : copy.m_attributes.keys())
        setAttribute(*attributeName, *copy.m_attributes.get(*attributeName));
    m_children.clear();
    // Taking from the front keeps the children in their order.
    while (!copy.m_children.isEmpty())
        addChild(copy.m_children.removeAt(0));
    return *this;
}

XMLElement::~XMLElement()
{
    delete m_text;
}

void XMLElement::copyContent(const XMLElement &other)
{
    if (other.m_text)
        m_text = new CLString(*other.m_text);
    for (const CLString *attributeName : other.m_attributes.keys())
        setAttribute(*attributeName, *other.m_attributes.get(*attributeName));
    for (const XMLElement *child : other.m_children)
        addChild(new XMLElement(*child));
}

void XMLElement::setText(const CLString &text)
{
    // Copied before the old text is deleted, so text may be this element's own text. If the copy
    // fails, the old text stays.
    CLString *copy = new CLString(text);
    if (!copy)
        return;
    delete m_text;
    m_text = copy;
}

void XMLElement::setAttribute(const CLString &name, const CLString &value)
{
    m_attributes.put(name, new CLString(value));
}

bool XMLElement::hasAttribute(const CLString &name) const
{
    return m_attributes.get(name) != nullptr;
}

const CLString *XMLElement::attribute(const CLString &name, bool anyPrefix) const
{
    if (!anyPrefix)
        return m_attributes.get(name);
    for (const CLString *stored : m_attributes.keys()) {
        // For "type", the stored name "xsi:type" has it at 4 with a colon at 3 and matches;
        // "mytype" has it at 2 after a 'y' and does not.
        const int at = stored->lastIndexOf(name.toUnicode());
        if (at == 0 || (at > 0 && stored->charAt(at - 1) == u':'))
            return m_attributes.get(*stored);
    }
    return nullptr;
}

void XMLElement::addChild(XMLElement *child)
{
    // Ownership passes with the call, so a child the list does not take is deleted here and the
    // caller must not use it again.
    if (child && !m_children.add(child))
        delete child;
}

void XMLElement::removeChildren()
{
    m_children.clear();
}

// An element with neither text nor children becomes <a b="1"/>. With pretty, a line break follows
// each element and the opening tag of one with children, without indentation: <a>, <b>x</b> and
// </a> each take a line.
void XMLElement::encode(CLStringList &out, bool pretty) const
{
    appendPiece(out, u"<");
    out.append(m_name);

    for (const CLString *attributeName : m_attributes.keys()) {
        appendPiece(out, u" ");
        out.append(*attributeName);
        appendPiece(out, u"=\"");
        out.append(escaped(*m_attributes.get(*attributeName)));
        appendPiece(out, u"\"");
    }

    // A text that is present but empty still gives <a></a>. No line break is put next to the text
    // even when pretty is set, because it would become part of the content.
    if (m_text) {
        appendPiece(out, u">");
        out.append(escaped(*m_text));
        appendPiece(out, u"</");
        out.append(m_name);
        appendPiece(out, u">");
    } else if (m_children.isEmpty()) {
        appendPiece(out, u"/>");
    } else {
        appendPiece(out, u">");
        if (pretty)
            appendPiece(out, u"\r\n");
        for (const XMLElement *child : m_children)
            child->encode(out, pretty);
        appendPiece(out, u"</");
        out.append(m_name);
        appendPiece(out, u">");
    }
    if (pretty)
        appendPiece(out, u"\r\n");
}
