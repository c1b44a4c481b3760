#pragma once

#include "CLList.h"

class HistoryEntry;
class HistoryFilter;

// The filters of a combined selection: an entry matches when every filter
// matches it (an empty list matches everything). The list keeps the filters
// it is given, in order, and never deletes them: their owner keeps them alive
// while they are listed. Not locked.
class HistoryFilterList
{
public:
    HistoryFilterList() = default;
    ~HistoryFilterList();
    HistoryFilterList(const HistoryFilterList &) = delete;
    HistoryFilterList &operator=(const HistoryFilterList &) = delete;

    // Appends filter (null is ignored).
    void Add(HistoryFilter *filter);
    // Takes out the first place holding that very filter and returns it; null
    // when it is not listed.
    HistoryFilter *Remove(HistoryFilter *filter);
    bool Matches(const HistoryEntry &entry) const;

private:
    CLList<HistoryFilter> m_filters;
};
