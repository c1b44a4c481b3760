#pragma once

#include "CLStatusCode.h"

// What the connectivity service offers a sign-out: the web requests of the
// HTTP helpers it tracks cut at once, so that no sign-out waits for a server
// that is slow to answer. Called on the thread that calls
// Communicator::StopRegistration, with no lock of the Communicator held.
class ActiveRequestsOwner
{
public:
    virtual ~ActiveRequestsOwner() = default;

    // Success when helpers are tracked (their running requests are
    // cancelled), "SC_NOT_FOUND" when there are none.
    virtual CLStatusCode abortActiveRequests() = 0;
};
