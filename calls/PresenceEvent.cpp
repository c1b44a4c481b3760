/*
 * Stores a presence state in slot 0 and a key in slot 1 of a generic event and reads them back by
 * type, so the constructor and the getters must agree on slot numbers and types.
 */
#include "PresenceEvent.h"

#include "CLInteger.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &PresenceEvent::Type = CommunicatorEventTypes::PresenceEvent;

PresenceEvent::PresenceEvent(int state, const CLString &key)
    : CommunicatorEvent(Type)
{
    Put(0, new CLInteger(state));
    Put(1, new CLString(key));
}

PresenceEvent::PresenceEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int PresenceEvent::GetState() const
{
    const CLInteger *state = GetAs<CLInteger>(0);
    return state ? state->intValue() : 1;
}

CLString PresenceEvent::GetKey() const
{
    const CLString *key = GetAs<CLString>(1);
    return key ? *key : CLString();
}
