#pragma once

#include "CallEvent.h"
#include "IncomingCallInfo.h"

// An offered call was added (1), updated (2) or removed (3); the reason is 0,
// or the SIP status of a call that ended before it was answered.
class IncomingCallEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    IncomingCallEvent(const IncomingCallInfo &call, int eventType, int reason);
    // A typed view of a received event: shares its data.
    explicit IncomingCallEvent(const CommunicatorEvent &event);

    // A record without data when absent.
    IncomingCallInfo GetCallInfo() const;
    // 0 when absent.
    int GetEventType() const;
    // -1 when absent.
    int GetReason() const;
};
