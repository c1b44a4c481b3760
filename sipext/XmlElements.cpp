// Bounded parsing and namespace-blind element lookup for received XML bodies.

#include "XmlElements.h"

#include "EventBodyLimits.h"

#include <pjlib.h>

#include <cstring>

namespace sipext {

// Turns received text into a node tree and looks up elements and attributes in it. Size and
// nesting are checked before anything is copied or parsed. The tree points into the copied text,
// and both live in the caller's pool, so neither outlasts it; xmlText and xmlAttribute return
// independent strings.
pj_xml_node *parseBoundedXml(pj_pool_t *pool, const char *text, size_t length)
{
    if (!pool || !text || length == 0 || length > kMaxEventBodyBytes || !xmlDepthWithin(text, length, kMaxXmlDepth))
        return nullptr;
    // The parser works in place and needs the text to end.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return pj_xml_parse(pool, copy, length);
}

bool nameEndsWith(const pj_str_t &name, const char *suffix)
{
    pj_ssize_t n = static_cast<pj_ssize_t>(std::strlen(suffix));
    if (name.slen < n)
        return false;
    // For "rpid:busy" and "busy" the tail starts at 9 - 4 = 5.
    pj_str_t tail = {name.ptr + name.slen - n, n};
    return pj_stricmp2(&tail, suffix) == 0;
}

pj_xml_node *childEndingWith(const pj_xml_node *parent, const char *suffix)
{
    if (!parent)
        return nullptr;
    // The list is circular and its head is no full node: reaching the head's address ends the loop
    // before a name is read from it. An empty list starts there.
    const auto *end = reinterpret_cast<const pj_xml_node *>(&parent->node_head);
    for (pj_xml_node *node = parent->node_head.next; node != end; node = node->next) {
        if (nameEndsWith(node->name, suffix))
            return node;
    }
    return nullptr;
}

std::string xmlText(const pj_str_t &value)
{
    return std::string(value.ptr ? value.ptr : "", value.slen > 0 ? static_cast<size_t>(value.slen) : 0);
}

std::string xmlAttribute(const pj_xml_node *node, const char *name)
{
    pj_str_t attrName = pj_str(const_cast<char *>(name));
    pj_xml_attr *attr = pj_xml_find_attr(node, &attrName, nullptr);
    return attr ? xmlText(attr->value) : std::string();
}

} // namespace sipext
