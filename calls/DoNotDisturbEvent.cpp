/*
 * Keeps the state as one boolean under key 0; an event that lacks it reads the same as an explicit
 * false.
 */
#include "DoNotDisturbEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &DoNotDisturbEvent::Type = CommunicatorEventTypes::DoNotDisturbEvent;

DoNotDisturbEvent::DoNotDisturbEvent(bool enabled)
    : CallEvent(Type)
{
    Put(0, new CLBoolean(enabled));
}

DoNotDisturbEvent::DoNotDisturbEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

bool DoNotDisturbEvent::IsEnabled() const
{
    return GetFlag(0, false);
}
