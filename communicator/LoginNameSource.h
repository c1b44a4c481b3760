#pragma once

#include "CLString.h"

// The login of the current sign-in as the login service keeps it (the text the
// last Communicator::StartRegistration handed over, unchanged). The login
// service offers it; the storage manager names the per-user folder after it.
// Called on the thread of the service sequence.
class LoginNameSource
{
public:
    virtual ~LoginNameSource() = default;

    // Empty before the first sign-in.
    virtual CLString GetLoginName() const = 0;
};
