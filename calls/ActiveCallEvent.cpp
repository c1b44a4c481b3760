/*
 * Packs a call record, an event type and a reason into slots 0 to 2 of a generic event and reads
 * them back. The constructor and the getters must agree on the slot numbers.
 */
#include "ActiveCallEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ActiveCallEvent::Type = CommunicatorEventTypes::ActiveCallEvent;

ActiveCallEvent::ActiveCallEvent(const ActiveCallInfo &call, int eventType, int reason)
    : CallEvent(Type)
{
    Put(0, new ActiveCallInfo(call));
    Put(1, new CLInteger(eventType));
    Put(2, new CLInteger(reason));
}

ActiveCallEvent::ActiveCallEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

ActiveCallInfo ActiveCallEvent::GetCallInfo() const
{
    return GetRecord<ActiveCallInfo>(0);
}

int ActiveCallEvent::GetEventType() const
{
    return GetInteger(1, 0);
}

int ActiveCallEvent::GetReason() const
{
    return GetInteger(2, -1);
}
