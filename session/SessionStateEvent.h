#pragma once

#include "CLStatusCode.h"
#include "CommunicatorEvent.h"

// The SIP line's registration changed after sign-in (lost, restored, or a
// reconnect attempt failed). States: 1 not registered, 3 registered.
class SessionStateEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyState = 0,
        KeyPreviousState = 1,
        KeyStatus = 2,
    };

    static const CommunicatorEventType &Type;

    SessionStateEvent(int state, int previous, const CLStatusCode &status);
    // A typed view of a received event: shares its data.
    explicit SessionStateEvent(const CommunicatorEvent &event);

    // 0 when absent.
    int GetState() const;
    int GetPreviousState() const;
    // "SC_BUG" when absent.
    CLStatusCode GetStatus() const;
};
