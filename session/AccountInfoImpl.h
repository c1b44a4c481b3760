#pragma once

#include "AccountInfo.h"
#include "CLGenericHashMap.h"
#include "RouteInfo.h"

namespace Orbiline {

// The account information as the readers fill it: the SIP credentials of a
// SOAP sign-in, the identities, outbound proxies and codecs of a form login.
class AccountInfoImpl : public AccountInfo
{
public:
    enum RouteKey {
        FirstRoute = 0,
        SecondRoute = 1,
    };

    AccountInfoImpl() = default;
    ~AccountInfoImpl() override;

    CLString sipIdentity; // the public identity
    CLString privateIdentity;
    CLString sipPassword;
    CLGenericHashMap<int, RouteInfo> routes;
    CLList<CLString> codecs;
};

} // namespace Orbiline
