#pragma once

class HistoryEntry;

// Selects history entries for a reader. Filters keep no reference to entries
// and may be kept and reused; they hold no lock and are used on one thread.
class HistoryFilter
{
public:
    virtual ~HistoryFilter() = default;
    virtual bool Matches(const HistoryEntry &entry) const = 0;
};
