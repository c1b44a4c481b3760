#pragma once

#include "HistoryEvent.h"

// An entry changed (read state, delivery status, message text).
class UpdateHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType &Type;
    UpdateHistoryEvent();
};
