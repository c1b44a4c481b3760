#pragma once

#include "CLStatusCode.h"

// The status category of LDAP result codes, named "ldap". Every non-zero code
// reads "LDAP error (%1)" with the number filled in; success is 0 only. One
// static instance, immutable, so any thread may use it.
class LdapCLStatusCategory : public CLStatusCategory
{
public:
    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;
};

const CLStatusCategory *ldapStatusCategory();

// 0 gives the default success status, any other LDAP result {code, "ldap"}.
CLStatusCode makeLdapStatusCode(int ldapError);
