/*
 * Carries the session state under key 1 and the reason under key 2, and turns session errors into
 * reasons. The second argument of GetInteger answers for an absent value, so an event without data
 * reads as closed with reason -1.
 */
#include "QueuesManagementStateEvent.h"

#include "CommunicatorEventTypes.h"
#include "OcpSession.h"

const CommunicatorEventType &QueuesManagementStateEvent::Type = CommunicatorEventTypes::QueuesManagementStateEvent;

QueuesManagementStateEvent::QueuesManagementStateEvent(int state, int reason)
    : CallEvent(Type)
{
    Put(1, new CLInteger(state));
    Put(2, new CLInteger(reason));
}

QueuesManagementStateEvent::QueuesManagementStateEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

int QueuesManagementStateEvent::GetState() const
{
    return GetInteger(1, 0);
}

int QueuesManagementStateEvent::GetReason() const
{
    return GetInteger(2, -1);
}

int QueuesManagementStateEvent::ClosedReason(int sessionError)
{
    switch (sessionError) {
    case ocp::OcpSession::ERR_NONE:
        return 0;
    case ocp::OcpSession::ERR_UNAUTHORIZED:
    case ocp::OcpSession::ERR_PASSWORD_EXPIRED:
        return -5;
    case ocp::OcpSession::ERR_SOCKET:
        return -8;
    case ocp::OcpSession::ERR_SESSION_EXPIRED:
    case ocp::OcpSession::ERR_OTHER:
        return -2;
    // Shared by the codes not named above, and equal to GetReason's answer for an absent reason.
    default:
        return -1;
    }
}
