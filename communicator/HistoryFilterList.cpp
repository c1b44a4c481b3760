/*
 * Combines filters by a logical and, asked in the order they were added; the first refusal ends
 * the check. Destruction only takes the filters out.
 */
#include "HistoryFilterList.h"

#include "HistoryFilter.h"

HistoryFilterList::~HistoryFilterList()
{
    m_filters.removeAll();
}

void HistoryFilterList::Add(HistoryFilter *filter)
{
    if (filter)
        m_filters.add(filter);
}

HistoryFilter *HistoryFilterList::Remove(HistoryFilter *filter)
{
    return filter ? m_filters.remove(filter) : nullptr;
}

bool HistoryFilterList::Matches(const HistoryEntry &entry) const
{
    for (const HistoryFilter *filter : m_filters) {
        if (!filter->Matches(entry))
            return false;
    }
    return true;
}
