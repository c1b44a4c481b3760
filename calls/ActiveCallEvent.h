#pragma once

#include "ActiveCallInfo.h"
#include "CallEvent.h"

// A call in progress was added (1), updated (2) or removed (3); the reason is
// 0, or the SIP status of a disconnection, or (updated) of the far end's refusal
// of the hold or resume asked for: the call stays in the state the update gives.
class ActiveCallEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    ActiveCallEvent(const ActiveCallInfo &call, int eventType, int reason);
    // A typed view of a received event: shares its data.
    explicit ActiveCallEvent(const CommunicatorEvent &event);

    // A record without data when absent.
    ActiveCallInfo GetCallInfo() const;
    // 0 when absent.
    int GetEventType() const;
    // -1 when absent.
    int GetReason() const;
};
