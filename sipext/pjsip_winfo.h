#pragma once

#include "PresenceDocuments.h"

#include <pjsip-simple/evsub.h>

// The watcher-information package "presence.winfo" (module "mod-winfo"), client side:
// who watches the user's presence. The state of a subscription is the number of
// watchers in the last accepted document; the document's watcher list is kept beside it.

enum { PJSIP_WINFO_DEFAULT_EXPIRES = 600 };

pj_status_t pjsip_winfo_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub);
pjsip_module *pjsip_winfo_instance();
pj_status_t pjsip_winfo_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub);
pj_status_t pjsip_winfo_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata);
pj_status_t pjsip_winfo_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata);
pj_status_t pjsip_winfo_terminate(pjsip_evsub *sub, pj_bool_t notify);
pj_status_t pjsip_winfo_get_watcher_count(pjsip_evsub *sub, int *count);
// The resource and the watchers of the last accepted NOTIFY (dialog locked);
// PJSIP_SIMPLE_ENOPRESENCE without one or for a subscription of another package.
pj_status_t pjsip_winfo_get_status(pjsip_evsub *sub, sipext::WatcherInfo *info);
