/*
 * Carries nothing but its type: no value enters the map, so receivers get only the signal.
 */
#include "CallsForwardingEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &CallsForwardingEvent::Type = CommunicatorEventTypes::CallsForwardingEvent;

CallsForwardingEvent::CallsForwardingEvent()
    : CallEvent(Type)
{ }

CallsForwardingEvent::CallsForwardingEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }
