#pragma once

#include <cstddef>

// Limits for NOTIFY bodies read by the event packages. A body from the network is
// never trusted for its size or its nesting: the stack's XML parser recurses once
// per element level.
namespace sipext {

constexpr size_t kMaxEventBodyBytes = 64 * 1024;
constexpr int kMaxXmlDepth = 32;

// True when the elements of the XML text nest at most maxDepth levels deep (a rough
// scan: tags, end tags and empty-element tags; comments and declarations are skipped).
bool xmlDepthWithin(const char *text, size_t length, int maxDepth);

} // namespace sipext
