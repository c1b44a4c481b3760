#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// The Lync client asks the program to place a call.
class LyncCallEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyNumber = 0,
    };

    static const CommunicatorEventType &Type;

    explicit LyncCallEvent(const CLString &number);
    // A typed view of a received event: shares its data.
    explicit LyncCallEvent(const CommunicatorEvent &event);

    // Empty when absent.
    CLString GetNumber() const;
};
