#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

namespace fnk {
namespace manager_sc {

// The "connectivity_mngr" category of the connectivity service: errors below 0.
class ConnectivityManagerCategory : public CLTableStatusCategory
{
public:
    enum Code {
        ERR_DNS_CONFIGURATION = -3,
        ERR_NO_DEFAULT_GATEWAY = -2,
        ERR_NO_PRIMARY_MAC_ADDRESS = -1,
    };

    ConnectivityManagerCategory();

    QLatin1String name() const override;

    static const ConnectivityManagerCategory *instance();
};

} // namespace manager_sc
} // namespace fnk

// 0 gives the default success status; any other code that code in "connectivity_mngr".
CLStatusCode MakeConnectivityManagerStatus(int code);
