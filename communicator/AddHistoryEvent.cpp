/*
 * Tags a history event with its type and adds no data.
 */
#include "AddHistoryEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &AddHistoryEvent::Type = CommunicatorEventTypes::AddHistoryEvent;

AddHistoryEvent::AddHistoryEvent()
    : HistoryEvent(Type)
{ }
