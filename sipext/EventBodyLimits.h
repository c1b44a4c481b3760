#pragma once

#include <cstddef>

// Limits for NOTIFY bodies read by the event packages. A body from the network is
// never trusted for its size or its nesting: the stack's XML parser recurses once
// per element level.
namespace sipext {

constexpr size_t kMaxEventBodyBytes = 64 * 1024;
constexpr int kMaxXmlDepth = 32;

// True when the XML text is well formed and its elements nest at most maxDepth
// levels deep, as an XML reader counts them. False for an empty or unreadable text.
bool xmlDepthWithin(const char *text, size_t length, int maxDepth);

} // namespace sipext
