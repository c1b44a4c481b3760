#pragma once

#include "CallEvent.h"

// The call-forwarding settings changed; readers fetch them from CallsOperations.
class CallsForwardingEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    CallsForwardingEvent();
    // A typed view of a received event: shares its data.
    explicit CallsForwardingEvent(const CommunicatorEvent &event);
};
