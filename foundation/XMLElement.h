#pragma once

#include "CLHashMap.h"
#include "CLList.h"
#include "CLString.h"
#include "XMLEncoder.h"

// An element of the XML document model: a name, attributes in the map's key
// order, and either a text or child elements. An element with a text is
// written as a text element; its children, if any, are not written.
// The element owns its text, its attribute values and its children.
// Not locked: one thread at a time.
class XMLElement : public XMLEncoder
{
public:
    // The name is made safe: the characters blank < > & ' " are removed, then
    // leading '.', '!', '?', digits and "xml" in any case are cut off; a name
    // left empty becomes "undefined".
    explicit XMLElement(const CLString &name);
    // The same, taking ownership of text (which may be null).
    XMLElement(const CLString &name, CLString *text);
    // Deep copies; the name is taken as it is. other may be one of this
    // element's own descendants.
    XMLElement(const XMLElement &other);
    XMLElement &operator=(const XMLElement &other);
    ~XMLElement() override;

    const CLString &name() const { return m_name; }
    // The text, or null when the element has none.
    const CLString *text() const { return m_text; }
    // Replaces the text with a copy of text.
    void setText(const CLString &text);

    // Adds or replaces (the old value is deleted); the name is taken as it is.
    void setAttribute(const CLString &name, const CLString &value);
    bool hasAttribute(const CLString &name) const;
    // The value stored under name, or null. With anyPrefix, the first stored
    // name (in key order) whose last occurrence of name stands at its start or
    // right after a ':' is taken, so "type" also finds "xsi:type".
    const CLString *attribute(const CLString &name, bool anyPrefix) const;
    const CLHashMap<CLString> &attributes() const { return m_attributes; }

    // Appends child and takes ownership; a null child is ignored.
    void addChild(XMLElement *child);
    const CLList<XMLElement> &children() const { return m_children; }
    // Deletes every child.
    void removeChildren();

    void encode(CLStringList &out, bool pretty) const override;

private:
    void copyContent(const XMLElement &other);

    CLString *m_text = nullptr;
    CLString m_name;
    CLHashMap<CLString> m_attributes;
    CLList<XMLElement> m_children;
};
