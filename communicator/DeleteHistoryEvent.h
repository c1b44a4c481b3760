#pragma once

#include "HistoryEvent.h"

// An entry was deleted.
class DeleteHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType &Type;
    DeleteHistoryEvent();
};
