/*
 * Gives the status codes of the calls services their texts: the base class takes a fixed table of
 * codes and messages, and MakeCallsManagerStatus ties a plain number to the shared category. A new
 * code belongs in both the enum and this table.
 */
#include "CallsManagerCategory.h"

namespace fnk {
namespace manager_sc {

namespace {

const CLTableStatusCategory::Entry kMessages[] = {
    {-3, "Invalid FAC codecs configuration (ERR_INVALID_FAC_CODECS)"},
    {-2, "Invalid MuHG trigger configuration (ERR_MUHG_TRIGGER_CONFIG)"},
    {-1, "Invalid OCP configuration (ERR_INVALID_OCP_CONFIG)"},
    {1, "No monitorable queues found (WARN_NO_QUEUES_FOUND)"},
};

} // namespace

CallsManagerCategory::CallsManagerCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String CallsManagerCategory::name() const
{
    return QLatin1String("calls_mngr");
}

const CallsManagerCategory *CallsManagerCategory::instance()
{
    static const CallsManagerCategory category;
    return &category;
}

} // namespace manager_sc
} // namespace fnk

CLStatusCode MakeCallsManagerStatus(int code)
{
    return makeStatusCode(code, fnk::manager_sc::CallsManagerCategory::instance());
}
