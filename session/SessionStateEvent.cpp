/*
 * Carries a registration change as keyed values in a CommunicatorEvent: one constructor stores
 * them, the other wraps a received event so that the getters can read them back.
 */
#include "SessionStateEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &SessionStateEvent::Type = CommunicatorEventTypes::SessionStateEvent;

SessionStateEvent::SessionStateEvent(int state, int previous, const CLStatusCode &status)
    : CommunicatorEvent(Type)
{
    Put(KeyState, new CLInteger(state));
    Put(KeyPreviousState, new CLInteger(previous));
    PutWrapped(KeyStatus, status);
}

SessionStateEvent::SessionStateEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int SessionStateEvent::GetState() const
{
    return GetInteger(KeyState, 0);
}

int SessionStateEvent::GetPreviousState() const
{
    return GetInteger(KeyPreviousState, 0);
}

CLStatusCode SessionStateEvent::GetStatus() const
{
    // The fallback is an error code, so an event without a status is not taken for success.
    return GetWrapped(KeyStatus, CLStatusCode(SC_BUG));
}
