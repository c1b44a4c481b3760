#pragma once

#include "HistoryFilter.h"

// Entries by kind, direction, read state and destination status.
//
// Flags (all set conditions must hold; 255 means none): 1 a call, 2 a
// message, 4 incoming, 8 outgoing, 16 read, 32 unread.
// Status mask (255 means none): the entry needs a destination whose status
// has its bit set: 1 status 1, 2 status 2, 4 status 3, 8 status 0.
class TypeAndStatusHistoryFilter : public HistoryFilter
{
public:
    enum Flag {
        FLAG_ANY = 255,
        FLAG_CALL = 1,
        FLAG_MESSAGE = 2,
        FLAG_INCOMING = 4,
        FLAG_OUTGOING = 8,
        FLAG_READ = 16,
        FLAG_UNREAD = 32,
    };

    TypeAndStatusHistoryFilter(int flags, int statusMask);
    bool Matches(const HistoryEntry &entry) const override;

private:
    int m_flags;
    int m_statusMask;
};
