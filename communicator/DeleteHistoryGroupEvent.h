#pragma once

#include "CLInteger.h"
#include "CommunicatorEvent.h"

// The entries of one or more kinds were deleted: key 0 is the type mask (255
// everything, 1 calls, 2 messages).
class DeleteHistoryGroupEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyTypeMask = 0,
    };

    static const CommunicatorEventType &Type;

    explicit DeleteHistoryGroupEvent(const CLInteger &typeMask);
    // A typed view of a received event: shares its data.
    explicit DeleteHistoryGroupEvent(const CommunicatorEvent &event);

    // 0 when absent.
    CLInteger GetTypeMask() const;
};
