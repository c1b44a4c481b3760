#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

namespace fnk {
namespace manager_sc {

// The "operator_mngr" category of the operator service and the remote
// settings: errors below 0, warnings above; every code from 0 up counts as success.
class OperatorManagerCategory : public CLTableStatusCategory
{
public:
    enum Code {
        ERR_INVALID_CACHE = -5,
        ERR_NO_REMOTE_CONFIG = -4,
        ERR_DNS_REMOTE_SERVER = -3,
        ERR_INVALID_CONFIG = -2,
        ERR_OPCO_UNDEFINED = -1,
        WARN_NO_REMOTE_CONFIG = 1,
        WARN_CACHE_FALLBACK = 2,
    };

    OperatorManagerCategory();

    QLatin1String name() const override;

    static const OperatorManagerCategory *instance();
};

} // namespace manager_sc
} // namespace fnk

// 0 gives the default success status; any other code that code in "operator_mngr".
CLStatusCode MakeOperatorManagerStatus(int code);
