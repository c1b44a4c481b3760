/*
 * Turns the Communicator's integer codes into status values: MakeCommunicatorStatus pairs a
 * non-zero code with the one shared category object, whose name and message table describe it.
 */
#include "CommunicatorCLStatusCategory.h"

namespace fnk {

namespace {

// One row per code, from -13 to -1 and from 1 to 5. There is no row for 0, because
// MakeCommunicatorStatus answers 0 with the default status before the category is involved.
const CLTableStatusCategory::Entry kMessages[] = {
    {-13, "LDAP server error (ERR_LDAP_SERVER_FAILED)"},
    {-12, "DNS error: can't resolve LDAP host (ERR_LDAP_HOST_NOT_RESOLVED)"},
    {-11, "DNS error: can't find domain (ERR_NAME_NOT_RESOLVED)"},
    {-10, "DNS server error (ERR_DNS_SERVER_FAILED)"},
    {-9, "Invalid configuration (ERR_INVALID_CONFIGURATION)"},
    {-8, "Service temporarily unavailable (ERR_SERVICE_UNAVAILABLE)"},
    {-7, "Authentication error: service unavailable (ERR_LOGIN_INFO_UNAVAILABLE)"},
    {-6, "Authentication error: account disabled (ERR_LOGIN_ACC_DISABLED)"},
    {-5, "Wrong credentials (ERR_LOGIN_FAILED_CREDENTIALS)"},
    {-4, "Authentication error (ERR_LOGIN)"},
    {-3, "Internal Error (ERR_NOT_IMPLEMENTED)"},
    {-2, "No connection to server (ERR_NO_NETWORK_CONNECTION)"},
    {-1, "Unknown error (ERR_UNKNOWN)"},
    {1, "Unknown warning (WARN_UNKNOWN)"},
    {2, "Internal implementation warning (WARN_NOT_IMPLEMENTED)"},
    {3, "Using cached information (WARN_CACHE_FALLBACK)"},
    {4, "Auto updates are disabled (WARN_AUTO_UPDATE_DISABLED)"},
    {5, "Update is available (WARN_UPDATE_AVAILABLE)"},
};

} // namespace

CommunicatorCLStatusCategory::CommunicatorCLStatusCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String CommunicatorCLStatusCategory::name() const
{
    return QLatin1String("CommunicatorLib");
}

const CommunicatorCLStatusCategory *CommunicatorCLStatusCategory::instance()
{
    // Built on first use, so that statuses made during static initialisation find it.
    static const CommunicatorCLStatusCategory category;
    // Each call returns the same address. The object has static storage, so a caller must not
    // delete it.
    return &category;
}

} // namespace fnk

CLStatusCode MakeCommunicatorStatus(int code)
{
    if (code == 0)
        return CLStatusCode();
    return CLStatusCode(code, fnk::CommunicatorCLStatusCategory::instance());
}
