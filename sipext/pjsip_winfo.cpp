// The watcher-information package on the shared event-package client.

#include "pjsip_winfo.h"

#include "EventPackageClient.h"
#include "PresenceDocuments.h"

#include <pjsip-simple/errno.h>

using namespace sipext;

namespace {

pj_status_t readWatchers(pj_pool_t *pool, const char *text, size_t length, int *state, bool *valid)
{
    WatcherInfo info;
    if (!readWatcherInfo(pool, text, length, info))
        return PJSIP_SIMPLE_EBADCONTENT;
    *state = static_cast<int>(info.watchers.size());
    *valid = true;
    return PJ_SUCCESS;
}

EventPackageClient g_package = {
    {nullptr, nullptr, {const_cast<char *>("mod-winfo"), 9}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    "presence.winfo",
    PJSIP_WINFO_DEFAULT_EXPIRES,
    1,
    {{const_cast<char *>("application/watcherinfo+xml"), 27}, {nullptr, 0}},
    &readWatchers,
};

} // namespace

pj_status_t pjsip_winfo_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub)
{
    if (!endpt)
        return PJ_EINVAL;
    return initEventPackage(&g_package, endpt, mod_evsub);
}

pjsip_module *pjsip_winfo_instance()
{
    return &g_package.module;
}

pj_status_t pjsip_winfo_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub)
{
    return createEventClient(&g_package, dlg, user_cb, options, p_evsub);
}

pj_status_t pjsip_winfo_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata)
{
    return initiateEventClient(sub, expires, p_tdata);
}

pj_status_t pjsip_winfo_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata)
{
    return pjsip_evsub_send_request(sub, tdata);
}

pj_status_t pjsip_winfo_terminate(pjsip_evsub *sub, pj_bool_t notify)
{
    return pjsip_evsub_terminate(sub, notify);
}

pj_status_t pjsip_winfo_get_watcher_count(pjsip_evsub *sub, int *count)
{
    return getEventClientState(&g_package, sub, count);
}
