/*
 * Stores the call record, event type and reason under keys 0, 1 and 2, which the getters read back
 * by the same numbers.
 */
#include "IncomingCallEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &IncomingCallEvent::Type = CommunicatorEventTypes::IncomingCallEvent;

IncomingCallEvent::IncomingCallEvent(const IncomingCallInfo &call, int eventType, int reason)
    : CallEvent(Type)
{
    Put(0, new IncomingCallInfo(call));
    Put(1, new CLInteger(eventType));
    Put(2, new CLInteger(reason));
}

IncomingCallEvent::IncomingCallEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

IncomingCallInfo IncomingCallEvent::GetCallInfo() const
{
    return GetRecord<IncomingCallInfo>(0);
}

int IncomingCallEvent::GetEventType() const
{
    return GetInteger(1, 0);
}

int IncomingCallEvent::GetReason() const
{
    // The default -1 keeps a missing reason apart from 0, which is a reason of its own.
    return GetInteger(2, -1);
}
