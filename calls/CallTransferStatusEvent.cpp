/*
 * Stores the call record, the SIP status and the final flag under keys 0, 1 and 2 of the value
 * map. The getters read by the same numbers, so a changed key must change in the constructor and
 * its getter together.
 */
#include "CallTransferStatusEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &CallTransferStatusEvent::Type = CommunicatorEventTypes::CallTransferStatusEvent;

CallTransferStatusEvent::CallTransferStatusEvent(const ActiveCallInfo &call, int statusCode, bool final)
    : CallEvent(Type)
{
    Put(0, new ActiveCallInfo(call));
    Put(1, new CLInteger(statusCode));
    Put(2, new CLBoolean(final));
}

CallTransferStatusEvent::CallTransferStatusEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

ActiveCallInfo CallTransferStatusEvent::GetCallInfo() const
{
    return GetRecord<ActiveCallInfo>(0);
}

int CallTransferStatusEvent::GetStatusCode() const
{
    return GetInteger(1, 0);
}

bool CallTransferStatusEvent::IsFinal() const
{
    return GetFlag(2, false);
}
