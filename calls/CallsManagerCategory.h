#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

namespace fnk {
namespace manager_sc {

// The "calls_mngr" category of the Calls service and its back-ends: errors
// below 0, warnings above; every code from 0 up counts as success.
class CallsManagerCategory : public CLTableStatusCategory
{
public:
    enum Code {
        ERR_INVALID_FAC_CODECS = -3,
        ERR_MUHG_TRIGGER_CONFIG = -2,
        ERR_INVALID_OCP_CONFIG = -1,
        WARN_NO_QUEUES_FOUND = 1,
    };

    CallsManagerCategory();

    QLatin1String name() const override;

    static const CallsManagerCategory *instance();
};

} // namespace manager_sc
} // namespace fnk

// 0 gives the default success status; any other code that code in "calls_mngr".
CLStatusCode MakeCallsManagerStatus(int code);
