// The "as-feature-event" package on the shared event-package client.

#include "pjsip_ftev.h"

#include "EventPackageClient.h"
#include "FeatureEventBody.h"

#include <pjsip-simple/errno.h>

using namespace sipext;

namespace {

// Describes one event package to the shared client and offers it under its own function names. The
// shared client is given g_package, whose reader turns the body text into a state of 1 or 0 for
// do-not-disturb, and pjsip_ftev_get_status turns that state back into flags. The module has to be
// initialised before subscriptions are created.
pj_status_t readFeatureEvent(pj_pool_t *, const char *text, size_t length, int *state, bool *valid)
{
    bool dndOn = false;
    *valid = scanDoNotDisturb(text, length, &dndOn);
    *state = dndOn ? 1 : 0;
    return PJ_SUCCESS;
}

// The numbers after the strings are their lengths and must change with them; the 2 is the count of
// body types listed. The id is -1 until the module is registered.
EventPackageClient g_package = {
    {nullptr, nullptr, {const_cast<char *>("mod-centrexftev"), 15}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    "as-feature-event",
    PJSIP_FTEV_DEFAULT_EXPIRES,
    2,
    {{const_cast<char *>("application/x-as-feature-event+xml"), 34}, {const_cast<char *>("multipart/mixed"), 15}},
    &readFeatureEvent,
};

} // namespace

pj_status_t pjsip_ftev_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub)
{
    return initEventPackage(&g_package, endpt, mod_evsub);
}

pjsip_module *pjsip_ftev_instance()
{
    return &g_package.module;
}

pj_status_t pjsip_ftev_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub)
{
    return createEventClient(&g_package, dlg, user_cb, options, p_evsub);
}

pj_status_t pjsip_ftev_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata)
{
    return initiateEventClient(sub, expires, p_tdata);
}

pj_status_t pjsip_ftev_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata)
{
    return pjsip_evsub_send_request(sub, tdata);
}

pj_status_t pjsip_ftev_terminate(pjsip_evsub *sub, pj_bool_t notify)
{
    return pjsip_evsub_terminate(sub, notify);
}

pj_status_t pjsip_ftev_get_status(pjsip_evsub *sub, pjsip_ftev_status *status)
{
    PJ_ASSERT_RETURN(sub && status, PJ_EINVAL);
    int state = 0;
    pj_status_t result = getEventClientState(&g_package, sub, &state);
    if (result != PJ_SUCCESS) {
        // A subscription of this package without any state read yet has no status.
        if (g_package.module.id < 0 || pjsip_evsub_get_mod_data(sub, g_package.module.id) == nullptr)
            return PJSIP_SIMPLE_ENOPRESENCE;
        // Subscribed but nothing read yet: this is a success too, so callers must look at valid
        // before they use dnd_on.
        status->dnd_on = PJ_FALSE;
        status->valid = PJ_FALSE;
        return PJ_SUCCESS;
    }
    status->dnd_on = state ? PJ_TRUE : PJ_FALSE;
    status->valid = PJ_TRUE;
    return PJ_SUCCESS;
}
