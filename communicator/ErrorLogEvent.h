#pragma once

#include "CommunicatorEvent.h"

// Base of the error-log events: key 0 is whether the change was stored.
// Posted by the error log manager after its lock is released.
class ErrorLogEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyResult = 0,
    };

    // A typed view of a received event: shares its data.
    explicit ErrorLogEvent(const CommunicatorEvent &event);

    // False when absent.
    bool GetResult() const;
    void SetResult(bool result);

protected:
    explicit ErrorLogEvent(const CommunicatorEventType &type);
};
