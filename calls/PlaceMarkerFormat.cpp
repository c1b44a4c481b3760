/*
 * Checks a text with place markers once, in the constructor, and fills it by one left-to-right
 * copy. The constructor leaves a reason in m_problem for a refused format, and fill turns such a
 * format away before it reads anything. The copy loop depends on that check: it reads the
 * character after a percent sign with no bounds test of its own.
 */
#include "PlaceMarkerFormat.h"

#include "LogTag.h"

PlaceMarkerFormat::PlaceMarkerFormat(const CLFixedString &format, int markerCount)
    : m_format(format)
    , m_markerCount(markerCount)
{
    int found = 0;
    const int length = m_format.length();
    for (int i = 0; i < length; ++i) {
        if (m_format[i] != u'%')
            continue;
        if (i + 1 >= length) {
            m_problem = CLString::format(u"a lone '%%' at position %d", i);
            return;
        }
        const char16_t next = m_format[i + 1];
        if (next == u's') {
            // For "%s@%%" the pairs at 0 and 3 are accepted and found ends at 1, since only "%s"
            // counts.
            ++found;
        } else if (next != u'%') {
            CLString directive(u"%");
            directive.append(next);
            m_problem = CLString::format(u"directive '%s' at position %d is not allowed", directive, i);
            return;
        }
        // Steps over the second character of the pair, so the '%' that ends "%%" cannot start
        // another directive: "%%s" is an escape and a plain s, with no marker counted.
        ++i;
    }
    if (found != markerCount)
        m_problem = CLString::format(u"%d place markers where %d are expected", found, markerCount);
}

bool PlaceMarkerFormat::fill(std::initializer_list<CLFixedString> arguments, CLString &out, Output output) const
{
    if (!isValid() || static_cast<int>(arguments.size()) != m_markerCount)
        return false;
    const int length = m_format.length();
    int room = length;
    // Twice the length covers an argument made only of '%' that is doubled for FormatText. This is
    // an upper bound: "%s" with "5%" reserves 2 + 4 = 6 units and FormatText yields "5%%", 3
    // units.
    for (const CLFixedString &argument : arguments)
        room += 2 * argument.length();
    CLString result;
    if (!result.reserve(room))
        return false;
    const CLFixedString *argument = arguments.begin();
    for (int i = 0; i < length; ++i) {
        const char16_t unit = m_format[i];
        if (unit != u'%') {
            result.append(unit);
            continue;
        }
        // Validation guarantees a "%s" or "%%" pair here.
        if (m_format[++i] == u'%') {
            result.append(u'%');
            continue;
        }
        const int argumentLength = argument->length();
        for (int k = 0; k < argumentLength; ++k) {
            const char16_t c = (*argument)[k];
            result.append(c);
            if (c == u'%' && output == FormatText)
                result.append(u'%');
        }
        // Cannot pass the last argument while markers remain, because the format holds exactly
        // m_markerCount markers and the argument count was compared with it above.
        ++argument;
    }
    out = result;
    return true;
}

bool PlaceMarkerFormat::apply(const CLFixedString &format, std::initializer_list<CLFixedString> arguments,
    CLString &out, const LogTag &tag, const CLString &operation, Output output)
{
    const PlaceMarkerFormat checked(format, static_cast<int>(arguments.size()));
    if (!checked.isValid()) {
        tag.error(operation, CLString::format(u"Refused format '%s' (%s)", checked.format(), checked.problem()));
        return false;
    }
    return checked.fill(arguments, out, output);
}
