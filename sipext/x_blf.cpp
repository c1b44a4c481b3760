// The "dialog" event package on the shared event-package client.

#include "x_blf.h"

#include "DialogInfoBody.h"
#include "EventPackageClient.h"

#include <pjsip-simple/errno.h>

using namespace sipext;

namespace {

// Turns one NOTIFY body into a state for the shared client. The return value says whether the body
// was readable, and *valid whether it gave a state.
pj_status_t readDialogState(pj_pool_t *pool, const char *text, size_t length, int *state, bool *valid)
{
    switch (readDialogInfo(pool, text, length, state)) {
    case DialogInfoReading::State:
        *valid = true;
        return PJ_SUCCESS;
    case DialogInfoReading::Idle:
        // No dialog on the watched line: it is idle, not still in its last state.
        *state = kDialogTerminated;
        *valid = true;
        return PJ_SUCCESS;
    case DialogInfoReading::NoState:
        *valid = false;
        // A readable body without a state is no error: *valid is false, and this function leaves
        // *state alone.
        return PJ_SUCCESS;
    case DialogInfoReading::Bad:
        break;
    }
    // Reached for Bad only; *valid is not written here, so callers must check the status first.
    return PJSIP_SIMPLE_EBADCONTENT;
}

// Initialised by position, so the order must follow the struct. The name lengths are counted by
// hand (9 and 27) and must change with their strings.
EventPackageClient g_package = {
    {nullptr, nullptr, {const_cast<char *>("mod-x_blf"), 9}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    "dialog",
    X_BLF_DEFAULT_EXPIRES,
    1,
    {{const_cast<char *>("application/dialog-info+xml"), 27}, {nullptr, 0}},
    &readDialogState,
};

} // namespace

pj_status_t x_blf_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub)
{
    return initEventPackage(&g_package, endpt, mod_evsub);
}

pjsip_module *x_blf_instance()
{
    return &g_package.module;
}

pj_status_t x_blf_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub)
{
    return createEventClient(&g_package, dlg, user_cb, options, p_evsub);
}

// Only hands back the request in *p_tdata; it goes out through x_blf_send_request.
pj_status_t x_blf_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata)
{
    return initiateEventClient(sub, expires, p_tdata);
}

pj_status_t x_blf_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata)
{
    return pjsip_evsub_send_request(sub, tdata);
}

// Ends the subscription locally without a SUBSCRIBE; notify decides whether the state callback
// runs.
pj_status_t x_blf_terminate(pjsip_evsub *sub, pj_bool_t notify)
{
    return pjsip_evsub_terminate(sub, notify);
}

pj_status_t x_blf_get_status(pjsip_evsub *sub, int *state)
{
    return getEventClientState(&g_package, sub, state);
}
