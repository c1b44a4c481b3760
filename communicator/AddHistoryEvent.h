#pragma once

#include "HistoryEvent.h"

// An entry was added.
class AddHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType &Type;
    AddHistoryEvent();
};
