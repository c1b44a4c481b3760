/*
 * Gives LDAP results their own status category, whose text depends only on whether the code is
 * zero.
 */
#include "LdapCLStatusCategory.h"

QLatin1String LdapCLStatusCategory::name() const
{
    return QLatin1String("ldap");
}

QLatin1String LdapCLStatusCategory::message(int code, bool *hasArgument) const
{
    if (code == 0)
        return defaultMessage(code, hasArgument);
    // hasArgument may be null; true tells the caller that the text has a %1 to fill.
    if (hasArgument)
        *hasArgument = true;
    return QLatin1String("LDAP error (%1)");
}

const CLStatusCategory *ldapStatusCategory()
{
    static const LdapCLStatusCategory category;
    return &category;
}

CLStatusCode makeLdapStatusCode(int ldapError)
{
    return makeStatusCode(ldapError, ldapStatusCategory());
}
