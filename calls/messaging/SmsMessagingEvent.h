#pragma once

#include "CommunicatorEvent.h"

// Base of the short-message events; the derived class gives the type.
class SmsMessagingEvent : public CommunicatorEvent
{
public:
    explicit SmsMessagingEvent(const CommunicatorEventType &type);
    // A typed view of a received event: shares its data.
    explicit SmsMessagingEvent(const CommunicatorEvent &event);
};
