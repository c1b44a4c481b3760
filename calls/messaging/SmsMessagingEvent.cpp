/*
 * Passes the type or the received event straight to the base.
 */
#include "SmsMessagingEvent.h"

SmsMessagingEvent::SmsMessagingEvent(const CommunicatorEventType &type)
    : CommunicatorEvent(type)
{ }

SmsMessagingEvent::SmsMessagingEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }
