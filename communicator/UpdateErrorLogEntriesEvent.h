#pragma once

#include "ErrorLogEvent.h"

// The entries of the error log changed (all marked read).
class UpdateErrorLogEntriesEvent : public ErrorLogEvent
{
public:
    static const CommunicatorEventType &Type;

    UpdateErrorLogEntriesEvent();
    // A typed view of a received event: shares its data.
    explicit UpdateErrorLogEntriesEvent(const CommunicatorEvent &event);
};
