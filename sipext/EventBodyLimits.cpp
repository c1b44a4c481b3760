// The nesting scan that keeps hostile XML away from the stack's recursive parser.

#include "EventBodyLimits.h"

namespace sipext {

bool xmlDepthWithin(const char *text, size_t length, int maxDepth)
{
    int depth = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '<')
            continue;
        if (i + 1 >= length)
            return true;
        char next = text[i + 1];
        if (next == '?' || next == '!')
            continue; // declaration, comment, CDATA: no level
        if (next == '/') {
            if (depth > 0)
                --depth;
            continue;
        }
        // An empty-element tag ("<a/>") opens no level.
        size_t close = i + 1;
        while (close < length && text[close] != '>')
            ++close;
        if (close < length && text[close - 1] == '/')
            continue;
        if (++depth > maxDepth)
            return false;
        i = close;
    }
    return true;
}

} // namespace sipext
