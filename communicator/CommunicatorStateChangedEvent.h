#pragma once

#include "CommunicatorEvent.h"

// The Communicator's state changed during its start or stop sequence.
class CommunicatorStateChangedEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyState = 0,
        KeyError = 1,
    };

    static const CommunicatorEventType &Type;

    CommunicatorStateChangedEvent(int32_t state, int32_t error);
    // A typed view of a received event (such as the bridge's copy): shares its data.
    explicit CommunicatorStateChangedEvent(const CommunicatorEvent &event);

    // 7 when the state is missing.
    int32_t GetState() const;
    // -1 when the error code is missing.
    int32_t GetError() const;
};
