/*
 * Keeps readiness and failure as boxed booleans under two keys of the general event, so that a
 * received CommunicatorEvent can be wrapped and read back.
 */
#include "LyncStateEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &LyncStateEvent::Type = CommunicatorEventTypes::LyncStateEvent;

LyncStateEvent::LyncStateEvent(bool ready)
    : CommunicatorEvent(Type)
{
    Put(KeyReady, new CLBoolean(ready));
}

// Only this form stores KeyFailed; after the one-argument form HasFailed finds no value.
LyncStateEvent::LyncStateEvent(bool ready, bool failed)
    : LyncStateEvent(ready)
{
    Put(KeyFailed, new CLBoolean(failed));
}

LyncStateEvent::LyncStateEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool LyncStateEvent::IsReady() const
{
    const CLBoolean *value = GetAs<CLBoolean>(KeyReady);
    return value && value->value();
}

bool LyncStateEvent::HasFailed() const
{
    const CLBoolean *value = GetAs<CLBoolean>(KeyFailed);
    return value && value->value();
}
