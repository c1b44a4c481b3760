/*
 * Gives the operator and remote settings codes their texts and wraps a code into a CLStatusCode.
 * The table feeds the base class, and MakeOperatorManagerStatus pairs the code with the one shared
 * category object.
 */
#include "OperatorManagerCategory.h"

namespace fnk {
namespace manager_sc {

namespace {

const CLTableStatusCategory::Entry kMessages[] = {
    {-5, "Invalid or missing cache (ERR_INVALID_CACHE)"},
    {-4, "No valid remote configuration found (ERR_NO_REMOTE_CONFIG)"},
    {-3, "Could not resolve configuration server name (ERR_DNS_REMOTE_SERVER)"},
    {-2, "Invalid configuration (ERR_INVALID_CONFIG)"},
    {-1, "No OpCo selected (ERR_OPCO_UNDEFINED)"},
    {1, "No valid remote configuration found (WARN_NO_REMOTE_CONFIG)"},
    {2, "Using configuration cache (WARN_CACHE_FALLBACK)"},
};

} // namespace

OperatorManagerCategory::OperatorManagerCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String OperatorManagerCategory::name() const
{
    return QLatin1String("operator_mngr");
}

const OperatorManagerCategory *OperatorManagerCategory::instance()
{
    // Built on the first call and kept until the program exits, so the returned pointer stays
    // valid and is not the caller's to delete.
    static const OperatorManagerCategory category;
    return &category;
}

} // namespace manager_sc
} // namespace fnk

CLStatusCode MakeOperatorManagerStatus(int code)
{
    return makeStatusCode(code, fnk::manager_sc::OperatorManagerCategory::instance());
}
