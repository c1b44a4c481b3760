/*
 * Gives the event its type and passes either that type or a received event to the ErrorLogEvent
 * base.
 */
#include "UpdateErrorLogEntriesEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &UpdateErrorLogEntriesEvent::Type = CommunicatorEventTypes::UpdateErrorLogEntriesEvent;

UpdateErrorLogEntriesEvent::UpdateErrorLogEntriesEvent()
    : ErrorLogEvent(Type)
{ }

UpdateErrorLogEntriesEvent::UpdateErrorLogEntriesEvent(const CommunicatorEvent &event)
    : ErrorLogEvent(event)
{ }
