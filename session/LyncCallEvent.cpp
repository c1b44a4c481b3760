/*
 * Wraps a phone number in a Lync call event and reads it back, keeping it as a heap-allocated
 * string under one key of the event's data.
 */
#include "LyncCallEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &LyncCallEvent::Type = CommunicatorEventTypes::LyncCallEvent;

LyncCallEvent::LyncCallEvent(const CLString &number)
    : CommunicatorEvent(Type)
{
    Put(KeyNumber, new CLString(number));
}

LyncCallEvent::LyncCallEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

CLString LyncCallEvent::GetNumber() const
{
    const CLString *value = GetAs<CLString>(KeyNumber);
    return value ? *value : CLString();
}
