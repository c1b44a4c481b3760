#pragma once

#include <pjsip-simple/evsub.h>

// The "as-feature-event" event package (module "mod-centrexftev"): the client side of
// the application server's do-not-disturb and forwarding subscription. The state of a
// subscription is the do-not-disturb flag of the last accepted NOTIFY.

struct pjsip_ftev_status
{
    pj_bool_t dnd_on;
    pj_bool_t valid;
};

pj_status_t pjsip_ftev_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub);
pjsip_module *pjsip_ftev_instance();
pj_status_t pjsip_ftev_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub);
// expires -1: the package default (150 seconds).
pj_status_t pjsip_ftev_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata);
pj_status_t pjsip_ftev_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata);
pj_status_t pjsip_ftev_terminate(pjsip_evsub *sub, pj_bool_t notify);
pj_status_t pjsip_ftev_get_status(pjsip_evsub *sub, pjsip_ftev_status *status);

enum { PJSIP_FTEV_DEFAULT_EXPIRES = 150 };
