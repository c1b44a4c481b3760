#pragma once

#include "IpCentrexBodies.h"

#include <pjsua-lib/pjsua.h>

// IP Centrex monitoring: per event package ("presence", "dialog", "message-summary",
// registered in the IP Centrex package set, module "mod-ipcentrex") a table of up to
// 64 watched addresses ("buddies"), each with its subscription and the result record
// its NOTIFYs fill. Subscriptions run with expiry 600 and the package's own Accept
// type; a refresh pass every 300 seconds (once the timer runs) subscribes the buddies
// that want monitoring and unsubscribes the others. A subscription that ends (refused,
// 481, timed out, terminated by the server) is reported and its entry freed.
//
// Threads and locks: tables and result records live under the stack's global lock.
// The operations may be called from any registered thread; they try the global lock
// and the buddy's dialog lock (never waiting while holding the global one). The state
// callback runs on a stack thread with the buddy's dialog locked and no global lock
// held; it may call the read-out functions.

enum {
    PJSUA_IPCENTREX_PRESENCE = 0,
    PJSUA_IPCENTREX_DIALOG = 1,
    PJSUA_IPCENTREX_MESSAGE_SUMMARY = 2,
    PJSUA_IPCENTREX_PACKAGES = 3,
    PJSUA_IPCENTREX_MAX_BUDDIES = 64,
    PJSUA_IPCENTREX_EXPIRES = 600,
    PJSUA_IPCENTREX_REFRESH_SECONDS = 300,
    PJSUA_IPCENTREX_REASON_CHARS = 32,
};

struct pjsua_ipcentrex_callbacks
{
    // Every subscription state change; on TERMINATED the entry is still readable
    // during the call and free afterwards.
    void (*on_ipcentrex_buddy_state)(int package, int buddy);
};

struct pjsua_ipcentrex_buddy_info
{
    int index;
    int package;
    char uri[256];
    char contact[256]; // the server's Contact from the first 2xx to SUBSCRIBE
    pj_bool_t monitor;
    int state; // pjsip_evsub_state, PJSIP_EVSUB_STATE_NULL without subscription
    char status[PJSUA_IPCENTREX_REASON_CHARS + 1]; // termination reason once ended
};

// Stack start (after the stack's presence and watcher-info modules): registers the
// module and its three packages; PJ_EINVALIDOP when already registered.
pj_status_t pjsip_ipcentrex_init_module(
    pjsip_endpoint *endpt, pjsip_module *mod_evsub, const pjsua_ipcentrex_callbacks *callbacks);
// Replaces the state callback (null: none).
void pjsua_ipcentrex_set_callbacks(const pjsua_ipcentrex_callbacks *callbacks);
// Stack end: cancels the timer and forgets every subscription. With unsubscribe, each
// live one still wanted gets an un-SUBSCRIBE; they and those already ending end with
// the server's answers. Without it every subscription ends locally.
void pjsua_ipcentrex_shutdown(bool unsubscribe = false);
pj_status_t pjsua_ipcentrex_start_timer();

// package 0 to 2 (else PJ_EINVAL); uri a SIP name-address. PJ_ETOOMANY when the
// package has 64 buddies; PJSIP_EINVALIDURI, PJSIP_EINVALIDSCHEME.
pj_status_t pjsua_ipcentrex_buddy_add(int package, const pjsua_buddy_config *config, int *index);
// Unsubscribes and frees the entry; a free entry gives PJ_SUCCESS.
pj_status_t pjsua_ipcentrex_buddy_del(int package, int index);
// The buddy with the same user, host (case ignored) and port (none: 5060); -1 when none.
int pjsua_ipcentrex_buddy_find(int package, const pj_str_t *uri);
pj_status_t pjsua_ipcentrex_buddy_get_info(int package, int index, pjsua_ipcentrex_buddy_info *info);
void *pjsua_ipcentrex_buddy_get_user_data(int package, int index);
pj_status_t pjsua_ipcentrex_buddy_set_user_data(int package, int index, void *user_data);
// Stores the wish and subscribes or unsubscribes accordingly.
pj_status_t pjsua_ipcentrex_buddy_subscribe(int package, int index, pj_bool_t monitor);
// Subscribes when monitoring is wanted and no subscription runs; PJ_EINVALIDOP when
// monitoring is not wanted.
pj_status_t pjsua_ipcentrex_buddy_update(int package, int index);
pj_status_t pjsua_ipcentrex_enum_buddies(int package, int ids[], unsigned *count);
unsigned pjsua_ipcentrex_get_buddy_count(int package);
pj_bool_t pjsua_ipcentrex_is_buddy_valid(int package, int index);

// Copies of a buddy's result record; false for an index of 64 or more.
pj_bool_t pjsua_ipcentrex_get_presence(int index, sipext::IpCentrexPresence *out);
pj_bool_t pjsua_ipcentrex_get_dialog_state(int index, int *out);
pj_bool_t pjsua_ipcentrex_get_message_summary(int index, sipext::MessageSummary *out);
