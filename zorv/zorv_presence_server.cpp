// The presence server's door: a presence SUBSCRIBE is accepted at once only when it
// arrives over a flow the registrar has authenticated (from the registrar or the
// outbound proxy in front of it). Any other subscriber is answered 202 and gets a
// NOTIFY "pending" without presence document, as RFC 3856 describes for subscriptions
// awaiting authorisation.

#include "zorv_p.h"

#include "RegisteredFlows.h"

#include <pjsua-lib/pjsua_internal.h>

using namespace zorv_internal;

namespace {

struct PendingNotify
{
    pj_timer_entry timer;
    pjsua_acc_id account;
    pjsua_srv_pres *subscription;
};

// Stack thread, after the 202 went out: the NOTIFY that tells the watcher to wait.
void sendPendingNotify(pj_timer_heap_t *, pj_timer_entry *entry)
{
    auto *pending = static_cast<PendingNotify *>(entry->user_data);
    // Fails harmlessly when the subscription has ended meanwhile.
    pjsua_pres_notify(
        pending->account, pending->subscription, PJSIP_EVSUB_STATE_PENDING, nullptr, nullptr, PJ_FALSE, nullptr);
    delete pending;
}

} // namespace

namespace zorv_internal {

// Stack thread, global lock held (the stack's presence server).
void onIncomingSubscribe(pjsua_acc_id account, pjsua_srv_pres *subscription, pjsua_buddy_id, const pj_str_t *from,
    pjsip_rx_data *rdata, pjsip_status_code *code, pj_str_t *, pjsua_msg_data *)
{
    if (sipext::cameOverRegisteredFlow(rdata))
        return; // stays 200: the stack answers with the current presence
    zorvLog(2, "presence subscription from %.*s held pending: not from the registered flow",
        static_cast<int>(from ? from->slen : 0), from ? from->ptr : "");
    *code = PJSIP_SC_ACCEPTED;
    auto *pending = new PendingNotify {};
    pending->account = account;
    pending->subscription = subscription;
    pj_timer_entry_init(&pending->timer, 0, pending, &sendPendingNotify);
    pj_time_val now = {0, 0};
    if (pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &pending->timer, &now) != PJ_SUCCESS)
        delete pending;
}

} // namespace zorv_internal
