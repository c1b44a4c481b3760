/*
 * Defines the event's type and constructs the HistoryEvent base with it.
 */
#include "UpdateHistoryEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &UpdateHistoryEvent::Type = CommunicatorEventTypes::UpdateHistoryEvent;

UpdateHistoryEvent::UpdateHistoryEvent()
    : HistoryEvent(Type)
{ }
