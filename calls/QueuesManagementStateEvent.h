#pragma once

#include "CallEvent.h"

// The state of the queue-management session (0 closed, 1 waiting for a
// password change, 2 open) and a reason; the keys start at 1.
class QueuesManagementStateEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    QueuesManagementStateEvent(int state, int reason);
    // A typed view of a received event: shares its data.
    explicit QueuesManagementStateEvent(const CommunicatorEvent &event);

    // 0 when absent.
    int GetState() const;
    // -1 when absent.
    int GetReason() const;

    // The reason of a closed session by its last error (ocp::OcpSession's
    // codes): 0 none, -5 credentials refused or expired, -8 no connection to
    // the server, -2 the session lost or refused, -1 any other error.
    static int ClosedReason(int sessionError);
};
