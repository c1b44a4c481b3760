#pragma once

class CallsOperations;

// The call operations of the running call back-end, as the Calls service (id
// 13) offers them to the Communicator, which cannot include that service.
// Called on the GUI thread, under a lease on the Calls service (see
// Communicator::LeaseCallsOperations).
class CallsOperationsSource
{
public:
    virtual ~CallsOperationsSource() = default;

    // Null when no call back-end runs.
    virtual CallsOperations *GetCallsOperations() const = 0;
};
