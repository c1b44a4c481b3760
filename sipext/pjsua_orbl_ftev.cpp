// The per-account feature-event subscriptions and their change requests.

#include "pjsua_orbl_ftev.h"

#include "AccountSubscription.h"
#include "FeatureEventBody.h"
#include "StackDialogLock.h"
#include "pjsip_ftev.h"

#include <pjsua-lib/pjsua_internal.h>

#include <atomic>
#include <string>

using namespace sipext;

namespace {

// Keeps one feature-event subscription per account and sends do-not-disturb and call-forwarding
// changes as SUBSCRIBE requests within it. A change goes out at once if the subscription is
// active; otherwise it is stored in the account's entry and the subscription is started. When
// onState sees the subscription become active, it schedules a timer that sends the stored changes.
// Received NOTIFYs are handed unread to the callback given to pjsua_ftev_init, which has to run
// before the other functions.
const char kSender[] = "pjsua_orbl_ftev";

// A change waiting for the subscription to run.
struct PendingChange
{
    bool waiting = false;
    // When false the forwarding is switched off, and target is empty and ringCount 0.
    bool activate = false;
    std::string target;
    int ringCount = 0;
};

// Global lock.
struct FtevAccount
{
    bool monitor = false;
    pjsip_dialog *dlg = nullptr;
    pjsip_evsub *sub = nullptr;
    int accountIndex = -1;
    // True from the first ACTIVE state of the current subscription until it ends; changes are sent
    // directly only in that time.
    bool active = false;
    int pendingDnd = -1; // -1 none, else 0 or 1
    // One slot per forwarding type 0 to 2. A newer change of a type replaces the one still
    // waiting, so only the last is sent; pendingDnd works the same way.
    PendingChange pendingForwarding[3];
    bool flushScheduled = false;
    pj_timer_entry flushTimer {};
};

// Indexed by account id, so an id must be range-checked before it is used here.
FtevAccount g_accounts[PJSUA_FTEV_MAX_ACCOUNTS];
// Atomic because onRxNotify reads it without the global lock while init and shutdown store it.
std::atomic<pjsua_ftev_notify_cb> g_onNotify {nullptr};

// A linear search by pointer. A subscription that the entry has dropped finds nothing, so its late
// callbacks have no effect.
FtevAccount *accountOf(pjsip_evsub *sub)
{
    for (FtevAccount &account : g_accounts) {
        if (account.sub == sub)
            return &account;
    }
    return nullptr;
}

bool hasPending(const FtevAccount &account)
{
    if (account.pendingDnd >= 0)
        return true;
    for (const PendingChange &change : account.pendingForwarding) {
        if (change.waiting)
            return true;
    }
    return false;
}

void scheduleFlush(FtevAccount &account);

void onState(pjsip_evsub *sub, pjsip_event *)
{
    PJSUA_LOCK();
    FtevAccount *account = accountOf(sub);
    if (account) {
        PJ_LOG(4, (kSender, "centrex_ftev subscription is %s", pjsip_evsub_get_state_name(sub)));
        pjsip_evsub_state state = pjsip_evsub_get_state(sub);
        if (state == PJSIP_EVSUB_STATE_TERMINATED) {
            // monitor and the waiting changes are kept, so a later call for this account can
            // subscribe again and still send them.
            account->sub = nullptr;
            account->dlg = nullptr;
            account->active = false;
        } else if (state == PJSIP_EVSUB_STATE_ACTIVE && !account->active) {
            // Setting the flag makes this branch run once per subscription. The changes go out
            // from a timer rather than from inside the state callback, because flushPending takes
            // the dialog lock and the global lock itself.
            account->active = true;
            if (hasPending(*account))
                scheduleFlush(*account);
        }
    }
    PJSUA_UNLOCK();
}

void onRxNotify(pjsip_evsub *, pjsip_rx_data *rdata, int *, pj_str_t **, pjsip_hdr *, pjsip_msg_body **)
{
    if (pjsua_ftev_notify_cb hook = g_onNotify.load())
        hook(rdata);
}

pj_status_t subscribe(FtevAccount &account, pjsua_acc_id accId)
{
    PJ_LOG(4, (kSender, "Account %d dnd subscription", accId));
    pjsua_acc *acc = &pjsua_var.acc[accId];
    // An account without a contact cannot subscribe yet. A stored change stays in its slot and the
    // error goes to the caller.
    if (acc->contact.slen == 0) {
        pjsua_perror(kSender, "Unable to generate Contact header", PJ_EUNKNOWN);
        return PJ_EUNKNOWN;
    }
    pjsip_evsub_user callbacks {};
    callbacks.on_evsub_state = &onState;
    callbacks.on_rx_notify = &onRxNotify;
    // Cleared before the start so that the new subscription's first ACTIVE state is noticed and
    // triggers the flush.
    account.active = false;
    SubscriptionRequest request {kSender, accId, acc->contact, acc->cfg.id, &pjsip_ftev_create_uac, &callbacks, -1};
    return startSubscription(request, &account.dlg, &account.sub);
}

void unsubscribe(FtevAccount &account)
{
    stopSubscription(kSender, "Unable to unsubscribe presence", &account.dlg, &account.sub);
}

// Global and dialog lock held.
void update(FtevAccount &account, pjsua_acc_id accId)
{
    // Acts only where wish and subscription differ; a subscription that is wanted and present is
    // left alone, active or not.
    if (!account.monitor && account.sub)
        unsubscribe(account);
    else if (account.monitor && !account.sub)
        subscribe(account, accId);
}

// Sends one change as a SUBSCRIBE refresh carrying the body; dialog locked.
pj_status_t sendChange(FtevAccount &account, pj_xml_node *(*build)(pj_pool_t *, const void *), const void *arg)
{
    pjsip_tx_data *tdata = nullptr;
    pj_status_t status = pjsip_ftev_initiate(account.sub, -1, &tdata);
    if (status != PJ_SUCCESS)
        return status;
    // The body is built in the request's own pool, so it lives exactly as long as the message that
    // carries it.
    pj_xml_node *root = build(tdata->pool, arg);
    if (!root) {
        // Nothing was sent, so the reference from pjsip_ftev_initiate has to be given back here.
        pjsip_tx_data_dec_ref(tdata);
        return PJ_EINVAL;
    }
    tdata->msg->body = createFeatureEventBody(tdata->pool, root);
    pjsua_process_msg_data(tdata, nullptr);
    return pjsip_ftev_send_request(account.sub, tdata);
}

pj_xml_node *buildDnd(pj_pool_t *pool, const void *arg)
{
    // arg passes through an untyped pointer, so the caller must hand over a bool here and a
    // ForwardingRequest to buildForwarding; the compiler does not check the pairing.
    return buildSetDoNotDisturb(pool, *static_cast<const bool *>(arg));
}

struct ForwardingRequest
{
    int type;
    bool activate;
    pj_str_t target;
    int ringCount;
};

pj_xml_node *buildForwarding(pj_pool_t *pool, const void *arg)
{
    auto *request = static_cast<const ForwardingRequest *>(arg);
    return buildSetForwarding(pool, request->type, request->activate, &request->target, request->ringCount);
}

pj_status_t sendForwarding(FtevAccount &account, int type, bool activate, const std::string &target, int ringCount)
{
    // target only borrows the string's characters, which is enough because sendChange builds the
    // body before it returns.
    ForwardingRequest request {type, activate, pj_str(const_cast<char *>(target.c_str())), ringCount};
    return sendChange(account, &buildForwarding, &request);
}

// Timer callback on the stack's thread: sends the changes that waited for the subscription.
void flushPending(pj_timer_heap_t *, pj_timer_entry *entry)
{
    auto *account = static_cast<FtevAccount *>(entry->user_data);
    StackDialogLock lock(&account->dlg, "ftev_flush_pending()");
    if (lock.status() != PJ_SUCCESS)
        return;
    account->flushScheduled = false;
    if (!account->sub || !account->active)
        return; // sent once the next subscription runs
    if (account->pendingDnd >= 0) {
        bool on = account->pendingDnd == 1;
        // Each change is taken out of its slot before it is sent, so a failed send is logged and
        // not repeated. Do-not-disturb goes first, then forwarding types 0, 1 and 2.
        account->pendingDnd = -1;
        if (sendChange(*account, &buildDnd, &on) != PJ_SUCCESS)
            PJ_LOG(1, (kSender, "Unable to send the do-not-disturb change"));
    }
    for (int type = 0; type < 3; ++type) {
        PendingChange &change = account->pendingForwarding[type];
        if (!change.waiting)
            continue;
        change.waiting = false;
        if (sendForwarding(*account, type, change.activate, change.target, change.ringCount) != PJ_SUCCESS)
            PJ_LOG(1, (kSender, "Unable to send the forwarding change"));
    }
}

void scheduleFlush(FtevAccount &account)
{
    // Initialising an entry that still sits in the timer heap would damage the heap, so one flush
    // at a time is scheduled. The zero delay makes it due at the stack's next timer poll.
    if (account.flushScheduled)
        return;
    pj_timer_entry_init(&account.flushTimer, 0, &account, &flushPending);
    pj_time_val now = {0, 0};
    if (pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &account.flushTimer, &now) == PJ_SUCCESS)
        account.flushScheduled = true;
}

pj_status_t checkAccount(pjsua_acc_id accId)
{
    // The range test protects the g_accounts index and gives PJ_EINVAL; an id in range without an
    // account gives PJ_EINVALIDOP.
    if (accId < 0 || accId >= PJSUA_FTEV_MAX_ACCOUNTS)
        return PJ_EINVAL;
    if (!pjsua_acc_is_valid(accId))
        return PJ_EINVALIDOP;
    return PJ_SUCCESS;
}

// Global and dialog lock held: the change goes out now, or waits and the subscription
// is started.
template <typename Send, typename Keep>
pj_status_t sendOrKeep(FtevAccount &account, pjsua_acc_id accId, Send send, Keep keep)
{
    // Exactly one of send and keep is called, and before this function returns, so the callers'
    // lambdas may capture local variables by reference.
    if (account.monitor && account.sub && account.active)
        return send();
    keep();
    account.accountIndex = accId;
    // Asking for a change also switches monitoring on. PJ_EPENDING tells that the change is
    // stored, even if the subscription could not be started.
    account.monitor = true;
    update(account, accId);
    return PJ_EPENDING;
}

} // namespace

pj_status_t pjsua_ftev_init(pjsua_ftev_notify_cb on_notify)
{
    g_onNotify = on_notify;
    pj_status_t status = pjsip_ftev_init_module(pjsua_get_pjsip_endpt(), pjsip_evsub_instance());
    if (status != PJ_SUCCESS)
        return status;
    PJSUA_LOCK();
    for (FtevAccount &account : g_accounts)
        account = FtevAccount();
    PJSUA_UNLOCK();
    return PJ_SUCCESS;
}

void pjsua_ftev_shutdown(bool unsubscribe)
{
    for (FtevAccount &account : g_accounts) {
        StackDialogLock lock(&account.dlg, "pjsua_ftev_shutdown()");
        if (lock.status() != PJ_SUCCESS)
            continue;
        // The timer entry lies inside the account's entry, so it is taken out of the heap before
        // the account is given up.
        if (account.flushScheduled) {
            pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &account.flushTimer);
            account.flushScheduled = false;
        }
        const bool wanted = account.monitor; // else its un-SUBSCRIBE went already
        account.monitor = false;
        if (pjsip_evsub *sub = account.sub) {
            // With unsubscribe true and monitoring wanted, the local end is used only if
            // sendUnsubscribe fails; with unsubscribe false it is always used.
            if (!(unsubscribe && (!wanted || sipext::sendUnsubscribe(kSender, sub))))
                pjsip_ftev_terminate(sub, PJ_FALSE); // the state callback forgets it
        }
        account.sub = nullptr;
        account.dlg = nullptr;
    }
    g_onNotify = nullptr;
}

pj_status_t pjsua_ftev_monitor(pjsua_acc_id acc_id, pj_bool_t monitor)
{
    pj_status_t status = checkAccount(acc_id);
    if (status != PJ_SUCCESS)
        return status;
    FtevAccount &account = g_accounts[acc_id];
    StackDialogLock lock(&account.dlg, "pjsua_ftev_monitor()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    account.accountIndex = acc_id;
    account.monitor = monitor != PJ_FALSE;
    if (!account.monitor) {
        // Nothing waits for a subscription that is no longer wanted.
        account.pendingDnd = -1;
        for (PendingChange &change : account.pendingForwarding)
            change = PendingChange();
    }
    update(account, acc_id);
    return PJ_SUCCESS;
}

pj_status_t pjsua_ftev_set_dnd(pjsua_acc_id acc_id, pj_bool_t on)
{
    pj_status_t status = checkAccount(acc_id);
    if (status != PJ_SUCCESS)
        return status;
    FtevAccount &account = g_accounts[acc_id];
    StackDialogLock lock(&account.dlg, "pjsua_ftev_set_dnd()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    bool value = on != PJ_FALSE;
    return sendOrKeep(
        account, acc_id, [&] { return sendChange(account, &buildDnd, &value); },
        [&] { account.pendingDnd = value ? 1 : 0; });
}

pj_status_t pjsua_ftev_enable_forwarding(pjsua_acc_id acc_id, int type, const pj_str_t *target, int ring_count)
{
    pj_status_t status = checkAccount(acc_id);
    if (status != PJ_SUCCESS)
        return status;
    // type indexes the three slots of pendingForwarding, so it is checked before either path uses
    // it.
    if (!target || target->slen <= 0 || type < 0 || type > 2)
        return PJ_EINVAL;
    FtevAccount &account = g_accounts[acc_id];
    StackDialogLock lock(&account.dlg, "pjsua_ftev_enable_forwarding()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    // Copied because the change may outlive the caller's string while it waits for the
    // subscription.
    std::string text(target->ptr, static_cast<size_t>(target->slen));
    return sendOrKeep(
        account, acc_id, [&] { return sendForwarding(account, type, true, text, ring_count); },
        [&] {
            account.pendingForwarding[type] = PendingChange {true, true, text, ring_count};
        });
}

pj_status_t pjsua_ftev_disable_forwarding(pjsua_acc_id acc_id, int type)
{
    pj_status_t status = checkAccount(acc_id);
    if (status != PJ_SUCCESS)
        return status;
    if (type < 0 || type > 2)
        return PJ_EINVAL;
    FtevAccount &account = g_accounts[acc_id];
    StackDialogLock lock(&account.dlg, "pjsua_ftev_disable_forwarding()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    return sendOrKeep(
        account, acc_id, [&] { return sendForwarding(account, type, false, std::string(), 0); },
        [&] {
            account.pendingForwarding[type] = PendingChange {true, false, std::string(), 0};
        });
}

pj_status_t pjsua_ftev_get_info(pjsua_acc_id acc_id, pjsua_ftev_info *info)
{
    // Only the range is checked, not whether the account still exists, so a removed account's
    // entry can still be read.
    if (!info || acc_id < 0 || acc_id >= PJSUA_FTEV_MAX_ACCOUNTS)
        return PJ_EINVAL;
    FtevAccount &account = g_accounts[acc_id];
    StackDialogLock lock(&account.dlg, "pjsua_ftev_get_info()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    info->acc_id = acc_id;
    info->monitor = account.monitor;
    info->state = PJSIP_EVSUB_STATE_NULL;
    // Stays false without a subscription or when no status is available, so false does not prove
    // that the server has the feature off.
    info->dnd_on = PJ_FALSE;
    if (account.sub) {
        info->state = pjsip_evsub_get_state(account.sub);
        pjsip_ftev_status status {};
        if (pjsip_ftev_get_status(account.sub, &status) == PJ_SUCCESS)
            info->dnd_on = status.dnd_on;
    }
    return PJ_SUCCESS;
}
