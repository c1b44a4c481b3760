/*
 * Packs a state and an error code into the event's map under two keys and reads them back with
 * defaults.
 */
#include "CommunicatorStateChangedEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &CommunicatorStateChangedEvent::Type
    = CommunicatorEventTypes::CommunicatorStateChangedEvent;

CommunicatorStateChangedEvent::CommunicatorStateChangedEvent(int32_t state, int32_t error)
    : CommunicatorEvent(Type)
{
    // Put takes over the new object, so nothing is deleted here.
    Put(KeyState, new CLInteger(state));
    Put(KeyError, new CLInteger(error));
}

CommunicatorStateChangedEvent::CommunicatorStateChangedEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int32_t CommunicatorStateChangedEvent::GetState() const
{
    return GetInteger(KeyState, 7);
}

int32_t CommunicatorStateChangedEvent::GetError() const
{
    return GetInteger(KeyError, -1);
}
