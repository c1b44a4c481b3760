#pragma once

#include "CentrexStatus.h"

#include <pjsua-lib/pjsua.h>

// The Centrex monitoring subscriptions: presence subscriptions that carry a
// "Centrex-Service" header for the calls of the user's own line ("MyCalls"), the calls
// waiting in a call-centre queue ("Queue", up to 16) and the calls parked for the user
// ("CallPark"). The server's NOTIFYs describe one call per "Terminal-Status" field;
// each NOTIFY rebuilds its row (at most 16 entries, fixed buffers).
//
// Threads and locks: the tables live under the stack's global lock. The operations
// may be called from any registered thread (they try the global lock and the
// subscription's dialog lock, never waiting while holding the global one). The state
// callbacks run on the stack's thread with the subscription's dialog locked and no
// global lock held; they may call the read-out functions.

enum { PJSUA_CENTREX_MAX_SLOTS = 20, PJSUA_CENTREX_MAX_QUEUES = 16, PJSUA_CENTREX_MAX_ACCOUNTS = 2 };

struct pjsua_centrex_callbacks
{
    void (*on_mycalls_state)(int accountId);
    void (*on_calls_queue_state)(int queueId);
    void (*on_callpark_state)(int accountId);
};

struct pjsua_centrex_mycalls_info
{
    int owner;
    int count;
    sipext::MyCallsEntry entries[sipext::kCentrexMaxEntries];
    pj_bool_t monitor;
    int state; // pjsip_evsub_state, PJSIP_EVSUB_STATE_NULL without subscription
};

struct pjsua_centrex_queue_info
{
    int owner;
    int count;
    sipext::QueueEntry entries[sipext::kCentrexMaxEntries];
    char uri[256];
    pj_bool_t monitor;
    int state; // PJSIP_EVSUB_STATE_TERMINATED without subscription
    pj_bool_t operator_monitoring_required;
};

struct pjsua_centrex_callpark_info
{
    int owner;
    int count;
    sipext::CallParkEntry entries[sipext::kCentrexMaxEntries];
    pj_bool_t monitor;
    int state; // PJSIP_EVSUB_STATE_NULL without subscription
};

// Stack start (after the stack's presence module): keeps the callbacks, resets.
pj_status_t pjsua_centrex_init(const pjsua_centrex_callbacks *callbacks);
// Unsubscribes whatever is live and forgets every row and slot.
pj_status_t pjsua_centrex_reset();
// Stack end: forgets every subscription. With unsubscribe, each live one still wanted
// gets an un-SUBSCRIBE; they and those already ending end with the server's answers.
// Without it every subscription ends locally.
void pjsua_centrex_shutdown(bool unsubscribe = false);

pj_status_t pjsua_centrex_mycalls_monitor(pjsua_acc_id acc_id, pj_bool_t monitor);
// The MyCalls subscription ends at its next refresh instead of being renewed (without
// one yet: the same as monitoring off).
pj_status_t pjsua_centrex_mycalls_stop(pjsua_acc_id acc_id);
pj_status_t pjsua_centrex_mycalls_get_info(pjsua_acc_id acc_id, pjsua_centrex_mycalls_info *info);
pj_status_t pjsua_centrex_callpark_monitor(pjsua_acc_id acc_id, pj_bool_t monitor);
pj_status_t pjsua_centrex_callpark_get_info(pjsua_acc_id acc_id, pjsua_centrex_callpark_info *info);
// uri: a SIP name-address. PJ_ETOOMANY when no queue row or slot is free.
pj_status_t pjsua_centrex_queue_add(const pj_str_t *uri, pj_bool_t subscribe, int *queue_id);
pj_status_t pjsua_centrex_queue_monitor(int queue_id, pj_bool_t monitor);
pj_status_t pjsua_centrex_queue_stop(int queue_id);
// Unsubscribes the queue when live and frees its row and slot; PJ_ENOTFOUND for a row
// without a queue.
pj_status_t pjsua_centrex_queue_remove(int queue_id);
pj_status_t pjsua_centrex_queue_get_info(int queue_id, pjsua_centrex_queue_info *info);
