/*
 * Carries the entry's id as an integer object in the event data; an event without one reads as id
 * 0.
 */
#include "HistoryEvent.h"

HistoryEvent::HistoryEvent(const CommunicatorEventType &type)
    : CommunicatorEvent(type)
{ }

HistoryEvent::HistoryEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

void HistoryEvent::SetEntryId(const CLInteger &id)
{
    Put(KeyEntryId, new CLInteger(id));
}

CLInteger HistoryEvent::GetEntryId() const
{
    return CLInteger(GetInteger(KeyEntryId, 0));
}
