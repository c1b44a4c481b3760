#pragma once

#include <pjlib-util/xml.h>

#include <cstddef>
#include <string>

// Small helpers for reading XML bodies from the network with the stack's parser.
namespace sipext {

// A parsed copy of the text in pool, or null: empty, too large or nested too deeply
// (checked before the recursive parser sees it), or no XML.
pj_xml_node *parseBoundedXml(pj_pool_t *pool, const char *text, size_t length);

// The name ends with suffix, case ignored ("rpid:busy" ends with "busy").
bool nameEndsWith(const pj_str_t &name, const char *suffix);

// The first direct child whose name ends with suffix, case ignored; null when none.
pj_xml_node *childEndingWith(const pj_xml_node *parent, const char *suffix);

std::string xmlText(const pj_str_t &value);
// The attribute's value, or an empty text when the element has none.
std::string xmlAttribute(const pj_xml_node *node, const char *name);

} // namespace sipext
