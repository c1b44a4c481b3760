// The nesting check that keeps hostile XML away from the stack's recursive parser.

#include "EventBodyLimits.h"

#include "CLBuffer.h"
#include "XMLParser.h"

#include <climits>

namespace sipext {

namespace {

// Counts element levels as the XML reader sees them (attribute values, comments,
// CDATA and declarations cannot fake a level) and stops at the first one too deep.
class DepthCounter : public XMLParser
{
public:
    explicit DepthCounter(int maxDepth)
        : m_maxDepth(maxDepth)
    { }

    void startElement(const CLFixedString &, const CLGenericHashMap<CLString, CLFixedString> &) override
    {
        if (++m_depth > m_maxDepth) {
            m_tooDeep = true;
            stopParsing();
        }
    }

    void endElement(const CLFixedString &) override { --m_depth; }

    bool tooDeep() const { return m_tooDeep; }

private:
    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

bool xmlDepthWithin(const char *text, size_t length, int maxDepth)
{
    if (!text || length == 0 || length > INT_MAX)
        return false;
    DepthCounter counter(maxDepth);
    if (!counter.createParser())
        return false;
    const bool parsed = counter.parse(CLBuffer(text, static_cast<int>(length)), true);
    counter.freeParser();
    // A text the reader cannot read to its end is not let through either: what
    // follows the error was never counted.
    return parsed && !counter.tooDeep();
}

} // namespace sipext
