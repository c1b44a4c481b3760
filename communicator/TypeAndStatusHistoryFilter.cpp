/*
 * Tests a history entry in two steps: every flag set must hold, and then, unless the status mask
 * is 255, at least one destination must have a wanted status.
 */
#include "TypeAndStatusHistoryFilter.h"

#include "HistoryEntry.h"

namespace {

// The mask bit of a destination status (0 to 3).
int statusBit(int status)
{
    switch (status) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 0:
        return 8;
    default:
        // No bit, so only the mask 255 lets such a status through.
        return 0;
    }
}

} // namespace

TypeAndStatusHistoryFilter::TypeAndStatusHistoryFilter(int flags, int statusMask)
    : m_flags(flags)
    , m_statusMask(statusMask)
{ }

bool TypeAndStatusHistoryFilter::Matches(const HistoryEntry &entry) const
{
    if (m_flags != FLAG_ANY) {
        // The kind is the low byte of the type; higher bits are ignored here.
        const int kind = entry.GetType() & 0xFF;
        const struct
        {
            int flag;
            bool holds;
        } conditions[] = {
            {FLAG_CALL, kind == HistoryEntry::KIND_CALL},
            {FLAG_MESSAGE, kind == HistoryEntry::KIND_MESSAGE},
            {FLAG_INCOMING, entry.IsIncoming()},
            {FLAG_OUTGOING, !entry.IsIncoming()},
            {FLAG_READ, entry.IsRead()},
            {FLAG_UNREAD, !entry.IsRead()},
        };
        for (const auto &condition : conditions) {
            // Flags 5 (1 + 4) ask for an incoming call; an outgoing call fails at FLAG_INCOMING.
            if ((m_flags & condition.flag) == condition.flag && !condition.holds)
                return false;
        }
    }
    if (m_statusMask == 255)
        return true;
    for (const HistoryDestination *destination : entry.GetDestinations()) {
        if (m_statusMask & statusBit(destination->GetStatus()))
            return true;
    }
    return false;
}
