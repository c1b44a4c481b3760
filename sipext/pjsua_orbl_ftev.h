#pragma once

#include <pjsip-simple/evsub.h>
#include <pjsua-lib/pjsua.h>

// The per-account feature-event subscription of the user agent: one "as-feature-event"
// subscription per account to the account's own address, and the two change requests
// (SetDoNotDisturb, SetForwarding) sent as SUBSCRIBE refreshes with a body.
//
// A change asked for while the subscription is not running yet is kept (the latest
// per setting), the subscription is started, and the change is sent as soon as the
// subscription is active; the request then answers PJ_EPENDING.
//
// Threads and locks: the operations may be called from any registered thread; they
// take the stack's global lock and the subscription's dialog lock (tried, never
// waited for while the global lock is held). The state lives under the global lock.
// The NOTIFY hook runs on the stack's thread with the dialog locked.

enum { PJSUA_FTEV_MAX_ACCOUNTS = 2 };

struct pjsua_ftev_info
{
    pjsua_acc_id acc_id;
    pj_bool_t monitor;
    pjsip_evsub_state state; // PJSIP_EVSUB_STATE_NULL without a subscription
    pj_bool_t dnd_on;
};

// Receives every NOTIFY of an account subscription that the package accepted.
typedef void (*pjsua_ftev_notify_cb)(pjsip_rx_data *rdata);

// Stack start: registers the package and resets every account's state.
pj_status_t pjsua_ftev_init(pjsua_ftev_notify_cb on_notify);
// Stack end: forgets every subscription. With unsubscribe, each live one still wanted
// gets an un-SUBSCRIBE; they and those already ending end with the server's answers.
// Without it every subscription ends locally.
void pjsua_ftev_shutdown(bool unsubscribe = false);

pj_status_t pjsua_ftev_monitor(pjsua_acc_id acc_id, pj_bool_t monitor);
pj_status_t pjsua_ftev_set_dnd(pjsua_acc_id acc_id, pj_bool_t on);
pj_status_t pjsua_ftev_enable_forwarding(pjsua_acc_id acc_id, int type, const pj_str_t *target, int ring_count);
pj_status_t pjsua_ftev_disable_forwarding(pjsua_acc_id acc_id, int type);
pj_status_t pjsua_ftev_get_info(pjsua_acc_id acc_id, pjsua_ftev_info *info);
