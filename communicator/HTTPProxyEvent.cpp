/*
 * Keeps the status code as an integer object under one key of the generic event data and reads it
 * back from there.
 */
#include "HTTPProxyEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &HTTPProxyEvent::Type = CommunicatorEventTypes::HTTPProxyEvent;

HTTPProxyEvent::HTTPProxyEvent(int32_t code)
    : CommunicatorEvent(Type)
{
    Put(KeyCode, new CLInteger(code));
}

HTTPProxyEvent::HTTPProxyEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int32_t HTTPProxyEvent::GetCode() const
{
    return GetInteger(KeyCode, -1);
}
