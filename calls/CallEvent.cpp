/*
 * Reads typed values from an event's value map on behalf of the derived call events, and puts a
 * default in place of an absent value.
 */
#include "CallEvent.h"

#include "CLBoolean.h"

CallEvent::CallEvent(const CommunicatorEventType &type)
    : CommunicatorEvent(type)
{ }

CallEvent::CallEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool CallEvent::GetFlag(int32_t key, bool defaultValue) const
{
    const CLBoolean *value = GetAs<CLBoolean>(key);
    return value ? value->booleanValue() : defaultValue;
}

CLString CallEvent::GetText(int32_t key) const
{
    const CLString *value = GetAs<CLString>(key);
    return value ? *value : CLString();
}
