/*
 * Supplies the defaults for operations a back-end may leave out. Both forwarding calls ask the
 * virtual IsCallsForwardingSupported, so overriding that one alone already changes their status
 * code.
 */
#include "CallsOperations.h"

// Drops the name; MakeCall then dispatches to the back-end's own version.
bool CallsOperations::MakeNamedCall(const CLString &number, const CLString &, UserData userData)
{
    return MakeCall(number, userData);
}

bool CallsOperations::RestoreQueuesMonitoring()
{
    return false;
}

bool CallsOperations::IsCallsForwardingSupported()
{
    return false;
}

CLStatusCode CallsOperations::SetCallsForwardingSettings(int, const CallsForwardingSettings &)
{
    return CLStatusCode(IsCallsForwardingSupported() ? SC_NOT_IMPLEMENTED : SC_NOT_SUPPORTED);
}

CallsForwardingSettings CallsOperations::GetCallsForwardingSettings(int, CLStatusCode *status)
{
    if (status)
        *status = CLStatusCode(IsCallsForwardingSupported() ? SC_NOT_IMPLEMENTED : SC_NOT_SUPPORTED);
    return CallsForwardingSettings();
}

void CallsOperations::GenerateDemoCalls() { }
