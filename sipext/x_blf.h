#pragma once

#include <pjsip-simple/evsub.h>

// The "dialog" event package (RFC 4235) for busy-lamp fields, module "mod-x_blf": the
// client side and the reading of application/dialog-info+xml NOTIFY bodies. The state
// of a subscription is the watched line's dialog state: 0 none, 1 trying, 2
// proceeding, 3 early, 4 confirmed, 5 terminated (also for a document without dialog
// element, which describes an idle line).

enum { X_BLF_DEFAULT_EXPIRES = 600 };

pj_status_t x_blf_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub);
pjsip_module *x_blf_instance();
pj_status_t x_blf_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub);
// expires -1: the package default; 0 ends the subscription.
pj_status_t x_blf_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata);
pj_status_t x_blf_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata);
pj_status_t x_blf_terminate(pjsip_evsub *sub, pj_bool_t notify);
pj_status_t x_blf_get_status(pjsip_evsub *sub, int *state);
