#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace fnk {

// The "CommunicatorLib" category: the Communicator's error codes (negative) and
// warnings (positive). Every code from 0 up counts as success.
class CommunicatorCLStatusCategory : public CLStatusCategory
{
public:
    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;
    bool isSuccess(int code) const override;

    static const CommunicatorCLStatusCategory *instance();
};

} // namespace fnk

// 0 gives the default success status; any other code that code in "CommunicatorLib".
CLStatusCode MakeCommunicatorStatus(int code);
