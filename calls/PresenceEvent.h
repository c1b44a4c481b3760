#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// A busy lamp changed: the presence state of one watched colleague, named by
// the text the subscriber gave to PresenceManager::subscribe.
//
// Presence states: 0 not found (the subscription was refused), 1 unknown,
// 2 idle (the dialog ended), 3 ringing or being set up, 4 in a call.
class PresenceEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType &Type;

    PresenceEvent(int state, const CLString &key);
    // A typed view of a received event: shares its data.
    explicit PresenceEvent(const CommunicatorEvent &event);

    // 1 when absent.
    int GetState() const;
    // Empty when absent.
    CLString GetKey() const;
};
