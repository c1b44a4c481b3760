#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

namespace fnk {

// The "CommunicatorLib" category: the Communicator's error codes (negative) and
// warnings (positive). Every code from 0 up counts as success.
class CommunicatorCLStatusCategory : public CLTableStatusCategory
{
public:
    CommunicatorCLStatusCategory();

    QLatin1String name() const override;

    static const CommunicatorCLStatusCategory *instance();
};

} // namespace fnk

// 0 gives the default success status; any other code that code in "CommunicatorLib".
CLStatusCode MakeCommunicatorStatus(int code);
