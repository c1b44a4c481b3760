#pragma once

#include "CLString.h"
#include "HistoryFilter.h"

// Entries whose number or name, or a destination's number or name, contains a
// search text. Names are compared folded (lower case, accents removed);
// numbers as they are. An empty text matches every entry.
class TextHistoryFilter : public HistoryFilter
{
public:
    explicit TextHistoryFilter(const CLString &text);
    bool Matches(const HistoryEntry &entry) const override;

private:
    CLString m_text; // folded
};
