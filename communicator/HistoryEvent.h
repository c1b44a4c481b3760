#pragma once

#include "CLInteger.h"
#include "CommunicatorEvent.h"

// Base of the events that name one history entry: key 1 is the entry id.
// Posted by the history manager after its lock is released.
class HistoryEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyEntryId = 1,
    };

    // A typed view of a received event: shares its data.
    explicit HistoryEvent(const CommunicatorEvent &event);

    // Puts a copy under key 1.
    void SetEntryId(const CLInteger &id);
    // 0 when absent.
    CLInteger GetEntryId() const;

protected:
    explicit HistoryEvent(const CommunicatorEventType &type);
};
