/*
 * Decides whether a history entry contains a search text. The text is folded once, at
 * construction, and each name when it is compared.
 */
#include "TextHistoryFilter.h"

#include "HistoryEntry.h"

namespace {

CLString folded(const CLString &text)
{
    // Works on a copy, as both calls change the string itself.
    CLString out(text);
    out.toLowerCase().removeAccents();
    return out;
}

} // namespace

TextHistoryFilter::TextHistoryFilter(const CLString &text)
    : m_text(folded(text))
{ }

bool TextHistoryFilter::Matches(const HistoryEntry &entry) const
{
    if (m_text.isEmpty())
        return true;
    if (entry.GetFromNumber().indexOf(m_text) >= 0 || folded(entry.GetFromName()).indexOf(m_text) >= 0)
        return true;
    for (const HistoryDestination *destination : entry.GetDestinations()) {
        if (destination->GetNumber().indexOf(m_text) >= 0 || folded(destination->GetName()).indexOf(m_text) >= 0)
            return true;
    }
    return false;
}
