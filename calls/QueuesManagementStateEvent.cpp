#include "QueuesManagementStateEvent.h"

#include "CommunicatorEventTypes.h"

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
