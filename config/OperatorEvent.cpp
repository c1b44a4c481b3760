/*
 * An event that carries its operator event kind as an integer in slot 0, written on construction
 * and read by GetType.
 */
#include "OperatorEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &OperatorEvent::Type = CommunicatorEventTypes::OperatorEvent;

OperatorEvent::OperatorEvent(int kind)
    : CommunicatorEvent(Type)
{
    Put(0, new CLInteger(kind));
}

OperatorEvent::OperatorEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int OperatorEvent::GetType() const
{
    return GetInteger(0, -1);
}
