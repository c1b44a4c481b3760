#pragma once

// What the update service offers the Communicator: a sign-out while the start
// is held for the user's answer to an update offer ends that start through it.
// Called on the GUI thread.
class UpdateDecision
{
public:
    virtual ~UpdateDecision() = default;
    // Ends a start held for the user's decision with "SC_UPDATE_REQUIRED" (as
    // the service's own asynchronous result); false when no start is held.
    virtual bool RejectUpdate() = 0;
};
