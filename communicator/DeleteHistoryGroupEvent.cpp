/*
 * Keeps the mask as a boxed integer under one key, written on construction and read back by value.
 */
#include "DeleteHistoryGroupEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &DeleteHistoryGroupEvent::Type = CommunicatorEventTypes::DeleteHistoryGroupEvent;

DeleteHistoryGroupEvent::DeleteHistoryGroupEvent(const CLInteger &typeMask)
    : CommunicatorEvent(Type)
{
    Put(KeyTypeMask, new CLInteger(typeMask));
}

// The event's type isn't checked here, so the caller must.
DeleteHistoryGroupEvent::DeleteHistoryGroupEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

CLInteger DeleteHistoryGroupEvent::GetTypeMask() const
{
    return CLInteger(GetInteger(KeyTypeMask, 0));
}
