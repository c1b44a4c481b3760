/*
 * Ties the event to its registered type and adds no data itself.
 */
#include "DeleteHistoryEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &DeleteHistoryEvent::Type = CommunicatorEventTypes::DeleteHistoryEvent;

DeleteHistoryEvent::DeleteHistoryEvent()
    : HistoryEvent(Type)
{ }
