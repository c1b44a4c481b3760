/*
 * Builds the statuses of the connectivity service by pairing a code with one shared category,
 * which holds the message table and the name.
 */
#include "ConnectivityManagerCategory.h"

namespace fnk {
namespace manager_sc {

namespace {

// The numbers repeat the header's Code values, so a code added or changed there needs the same
// here.
const CLTableStatusCategory::Entry kMessages[] = {
    {-3, "Failed DNS server configuration (ERR_DNS_CONFIGURATION)"},
    {-2, "Could not obtain default IP gateway (ERR_NO_DEFAULT_GATEWAY)"},
    {-1, "Could not obtain primary MAC address (ERR_NO_PRIMARY_MAC_ADDRESS)"},
};

} // namespace

ConnectivityManagerCategory::ConnectivityManagerCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String ConnectivityManagerCategory::name() const
{
    return QLatin1String("connectivity_mngr");
}

const ConnectivityManagerCategory *ConnectivityManagerCategory::instance()
{
    // Built on the first call, and only once even when threads arrive together.
    static const ConnectivityManagerCategory category;
    return &category;
}

} // namespace manager_sc
} // namespace fnk

CLStatusCode MakeConnectivityManagerStatus(int code)
{
    return makeStatusCode(code, fnk::manager_sc::ConnectivityManagerCategory::instance());
}
