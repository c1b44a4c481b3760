// Busy-lamp fields: a table of 32 subscriptions to the "dialog" event package, one
// per watched colleague, reported through on_blf_state_cb.
//
// Locks: the table lives under the stack's global lock. API functions reach a slot
// through StackDialogLock (global lock, then the slot's dialog lock, both only tried);
// the package's callbacks run with the dialog locked and take the global lock. The
// state callback is called after the global lock is released.

#include "zorv_p.h"

#include "AccountSubscription.h"
#include "StackDialogLock.h"
#include "x_blf.h"

#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace zorv_internal;
using sipext::StackDialogLock;

namespace {

const char kSender[] = "zorv_blf";

// subscribe records what the application wants, while dlg and sub record what exists now;
// refreshSlot brings the second in line with the first. Apart from index, the values belong to one
// use of the slot and go back to their defaults in resetSlot.
struct BlfSlot
{
    int index = 0;
    void *userData = nullptr;
    std::string uri; // empty: the slot is free
    std::string contact; // Contact of the first 2xx answer, at most 256 characters
    bool subscribe = false;
    pjsip_dialog *dlg = nullptr;
    pjsip_evsub *sub = nullptr;
    // Set to 200 or to a SUBSCRIBE's status code when the subscription ends, and back to 0 on a
    // later state report that is not an ending.
    int termCode = 0;
    std::string termReason; // at most 32 characters
    int dialogState = 0;
    int expires = 90;
    bool stopRefresh = false;
};

// Global lock.
BlfSlot g_slots[ZORV_BLF_MAX_SLOTS];
int g_slotCount = 0;

void resetSlot(BlfSlot &slot, int index)
{
    slot = BlfSlot();
    slot.index = index;
}

bool inUse(int id)
{
    return id >= 0 && id < ZORV_BLF_MAX_SLOTS && !g_slots[id].uri.empty();
}

// Needs the global lock. A subscription whose slot was reset, or whose end has already been
// handled in onState, matches nothing, and the callbacks use this null result to ignore its later
// events.
BlfSlot *slotOf(pjsip_evsub *sub)
{
    for (BlfSlot &slot : g_slots) {
        if (slot.sub == sub && !slot.uri.empty())
            return &slot;
    }
    return nullptr;
}

// A 404 wins over any dialog state. Otherwise the stored value moves up by one: 1 becomes 2 and 5
// becomes 6, while 0 or 6 gives ZORV_BLF_UNKNOWN.
int reportedState(const BlfSlot &slot)
{
    if (slot.termCode == 404)
        return ZORV_BLF_NULL;
    if (slot.dialogState >= 1 && slot.dialogState <= 5)
        return slot.dialogState + 1;
    return ZORV_BLF_UNKNOWN;
}

// Copies what the application needs into locals under the global lock, so the slot may already be
// reused by the time the callback runs. Events for a subscription without a slot report nothing.
void onState(pjsip_evsub *sub, pjsip_event *event)
{
    bool report = false;
    int id = 0, terminated = 0, reported = 0;
    void *userData = nullptr;
    PJSUA_LOCK();
    if (BlfSlot *slot = slotOf(sub)) {
        PJ_LOG(4,
            (kSender, "BLF subscription to %.*s is %s", static_cast<int>(slot->uri.size()), slot->uri.c_str(),
                pjsip_evsub_get_state_name(sub)));
        if (pjsip_evsub_get_state(sub) == PJSIP_EVSUB_STATE_TERMINATED) {
            terminated = 1;
            const pj_str_t *reason = pjsip_evsub_get_termination_reason(sub);
            slot->termReason = reason && reason->slen > 0
                ? std::string(reason->ptr, static_cast<size_t>(std::min<pj_ssize_t>(reason->slen, 32)))
                : std::string();
            // 200 stands when the end was not brought by a SUBSCRIBE transaction, for example when
            // a NOTIFY brought it; otherwise that transaction's status replaces it, such as 404
            // for an unknown address.
            slot->termCode = 200;
            if (event && event->type == PJSIP_EVENT_TSX_STATE
                && pjsip_method_cmp(&event->body.tsx_state.tsx->method, &pjsip_subscribe_method) == 0)
                slot->termCode = event->body.tsx_state.tsx->status_code;
            if (slot->subscribe)
                zorvLog(3, "blf_evsub_on_state: id=%d terminated with sc=%d", slot->index, slot->termCode);
        } else {
            slot->termCode = 0;
            slot->termReason.clear();
        }
        report = true;
        id = slot->index;
        // Worked out before the clearing below, so an ending still carries the last known state:
        // unless the code is 404, a stored 3 is reported as 4 with terminated set to 1.
        reported = reportedState(*slot);
        userData = slot->userData;
        if (terminated) {
            slot->sub = nullptr;
            slot->dlg = nullptr;
            slot->dialogState = 0;
        }
    }
    PJSUA_UNLOCK();
    auto callback = state().callbacks.on_blf_state_cb;
    if (report && callback && isReady())
        callback(id, terminated, reported, userData);
}

void onTsxState(pjsip_evsub *sub, pjsip_transaction *tsx, pjsip_event *event)
{
    if (tsx->role != PJSIP_ROLE_UAC || pjsip_method_cmp(&tsx->method, &pjsip_subscribe_method) != 0
        || tsx->status_code / 100 != 2 || !event || event->type != PJSIP_EVENT_TSX_STATE
        || event->body.tsx_state.type != PJSIP_EVENT_RX_MSG)
        return;
    pjsip_msg *msg = event->body.tsx_state.src.rdata->msg_info.msg;
    auto *contact = static_cast<pjsip_contact_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CONTACT, nullptr));
    if (!contact || !contact->uri)
        return;
    char printed[257];
    int length = pjsip_uri_print(PJSIP_URI_IN_CONTACT_HDR, contact->uri, printed, sizeof printed - 1);
    PJSUA_LOCK();
    BlfSlot *slot = slotOf(sub);
    if (slot && slot->contact.empty() && length > 0)
        slot->contact.assign(printed, static_cast<size_t>(length));
    PJSUA_UNLOCK();
}

void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *, int *, pj_str_t **, pjsip_hdr *, pjsip_msg_body **)
{
    int dialogState = 0;
    // A status that cannot be read keeps the previous dialogState. The application hears nothing
    // from here; onState reads the stored value when it next reports.
    bool known = x_blf_get_status(sub, &dialogState) == PJ_SUCCESS;
    PJSUA_LOCK();
    BlfSlot *slot = slotOf(sub);
    if (slot && known)
        slot->dialogState = dialogState;
    PJSUA_UNLOCK();
}

// As the on_client_refresh callback it takes the place of the event framework's own refresh, so a
// renewal depends on the SUBSCRIBE sent here. A subscription without a slot goes out with -1.
void onClientRefresh(pjsip_evsub *sub)
{
    PJSUA_LOCK();
    BlfSlot *slot = slotOf(sub);
    int expires = -1;
    if (slot) {
        if (!slot->subscribe || slot->stopRefresh) {
            // Marks the slot as no longer wanted, so shutdownBlfSlots does not send a second
            // un-SUBSCRIBE after this one.
            slot->subscribe = false;
            expires = 0;
        } else {
            expires = slot->expires;
        }
    }
    PJSUA_UNLOCK();
    if (sipext::sendSubscribe(sub, expires) != PJ_SUCCESS)
        PJ_LOG(1, (kSender, "Unable to create refresh SUBSCRIBE"));
}

// Slot locked.
void subscribeSlot(BlfSlot &slot)
{
    pj_str_t uri = pj_str(slot.uri.data());
    pjsua_acc_id accountId = pjsua_acc_find_for_outgoing(&uri);
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId))
        return;
    pj_pool_t *tmpPool = nullptr;
    pj_str_t contact;
    if (sipext::subscriptionContact(kSender, accountId, uri, &contact, &tmpPool) != PJ_SUCCESS)
        return;
    pjsip_evsub_user callbacks {};
    callbacks.on_evsub_state = &onState;
    callbacks.on_tsx_state = &onTsxState;
    callbacks.on_rx_notify = &onRxNotify;
    callbacks.on_client_refresh = &onClientRefresh;
    sipext::SubscriptionRequest request {kSender, accountId, contact, uri, &x_blf_create_uac, &callbacks, slot.expires};
    sipext::startSubscription(request, &slot.dlg, &slot.sub);
    if (tmpPool)
        pj_pool_release(tmpPool); // the dialog keeps its own copy
}

// Slot locked.
void unsubscribeSlot(BlfSlot &slot)
{
    sipext::stopSubscription(kSender, "Unable to unsubscribe BLF", &slot.dlg, &slot.sub);
}

// Slot locked.
void refreshSlot(BlfSlot &slot)
{
    // A slot that is wanted and already has a subscription is left alone, so asking twice sends
    // nothing new.
    if (slot.subscribe && !slot.sub)
        subscribeSlot(slot);
    else if (!slot.subscribe)
        unsubscribeSlot(slot);
}

// The caller checks the range, because the slot is indexed before inUse runs. Whether the slot is
// taken is tested only once the locks are held.
int setSubscribe(int id, bool subscribe)
{
    BlfSlot &slot = g_slots[id];
    StackDialogLock lock(&slot.dlg, "blf_set_subscribe()");
    if (lock.status() != PJ_SUCCESS)
        return ZORV_ERR_UNKNOWN;
    if (!inUse(id))
        return ZORV_ERR_UNKNOWN;
    slot.subscribe = subscribe;
    slot.stopRefresh = false;
    refreshSlot(slot);
    return ZORV_SUCCESS;
}

// Global lock only (a slot being freed may keep a subscription that is ending).
void freeSlot(int id)
{
    BlfSlot &slot = g_slots[id];
    PJ_LOG(4, (kSender, "Buddy %d: deleting..", id));
    slot.subscribe = false;
    slot.stopRefresh = false;
    unsubscribeSlot(slot);
    // Has to follow unsubscribeSlot, which needs dlg and sub; after it, slotOf no longer links the
    // ending subscription to this id.
    resetSlot(slot, id);
    --g_slotCount;
}

// A slot that is already free counts as success, which lets zorv_blf_del_all go through the whole
// table.
int deleteSlot(int id)
{
    BlfSlot &slot = g_slots[id];
    StackDialogLock lock(&slot.dlg, "blf_del()");
    if (lock.status() != PJ_SUCCESS)
        return ZORV_ERR_UNKNOWN;
    if (inUse(id))
        freeSlot(id);
    return ZORV_SUCCESS;
}

} // namespace

namespace zorv_internal {

void resetBlfSlots()
{
    PJSUA_LOCK();
    g_slotCount = 0;
    for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i)
        resetSlot(g_slots[i], i);
    PJSUA_UNLOCK();
}

void shutdownBlfSlots(bool unsubscribe)
{
    for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i) {
        BlfSlot &slot = g_slots[i];
        StackDialogLock lock(&slot.dlg, "blf_shutdown()");
        if (lock.status() != PJ_SUCCESS)
            continue;
        pjsip_evsub *sub = slot.sub;
        const bool wanted = slot.subscribe; // else its un-SUBSCRIBE went already
        resetSlot(slot, i); // first, so the ending reports find no slot
        // With unsubscribe set, a wanted slot sends its un-SUBSCRIBE and is terminated here only
        // if that fails; an unwanted one is left to finish. Without it, a remaining subscription
        // is terminated directly.
        if (sub && !(unsubscribe && (!wanted || sipext::sendUnsubscribe(kSender, sub))))
            x_blf_terminate(sub, PJ_FALSE);
    }
    PJSUA_LOCK();
    g_slotCount = 0;
    PJSUA_UNLOCK();
}

} // namespace zorv_internal

// Fills the slot first and subscribes second. Once a slot is taken the result is ZORV_SUCCESS even
// if no SUBSCRIBE could be started, and outId names a slot that holds the URI until it is deleted.
int zorv_dialog_info_subscribe(const char16_t *uri, int subscribe, int expires, void *userData, int *outId)
{
    if (!uri || !*uri || expires < -1 || expires > 600)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> apiLock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    char normalized[256];
    int length = normalize_zorv_uri(normalized, sizeof normalized, uri);
    if (length < 0 || length >= static_cast<int>(sizeof normalized)) {
        zorvLog(1, "zorv_dialog_info_unsubscribe: Unable to normalize URI!");
        return ZORV_ERR_UNKNOWN;
    }

    // The URI must parse as a name-address with a SIP scheme.
    pj_pool_t *pool = pjsua_pool_create("blfuri", 512, 256);
    if (!pool)
        return ZORV_ERR_UNKNOWN;
    std::string copy(normalized, static_cast<size_t>(length));
    pjsip_uri *parsed = pjsip_parse_uri(pool, copy.data(), copy.size(), PJSIP_PARSE_URI_AS_NAMEADDR);
    // Must be read before the pool is released, as the parsed URI lives in it. Comparing three
    // characters accepts both sip and sips; after the release, parsed serves only as a null test.
    bool sip = parsed && pj_strnicmp2(pjsip_uri_get_scheme(parsed), "sip", 3) == 0;
    pj_pool_release(pool);
    if (!parsed) {
        PJ_LOG(1, (kSender, "Unable to add BLF"));
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (!sip)
        return ZORV_ERR_UNKNOWN;

    int id = -1;
    PJSUA_LOCK();
    for (int i = 0; i < ZORV_BLF_MAX_SLOTS && id < 0; ++i) {
        if (g_slots[i].uri.empty())
            id = i;
    }
    if (id < 0) {
        if (outId) {
            *outId = -1;
            // When the table is full, outId names the first slot without a subscription, or stays
            // -1. It is a hint only: that slot still holds a URI and the call still fails.
            for (int i = 0; i < ZORV_BLF_MAX_SLOTS; ++i) {
                if (!g_slots[i].sub) {
                    *outId = i;
                    break;
                }
            }
        }
        PJSUA_UNLOCK();
        return ZORV_ERR_TOO_MANY_OBJECTS;
    }
    BlfSlot &slot = g_slots[id];
    resetSlot(slot, id);
    slot.uri.assign(normalized, static_cast<size_t>(length));
    slot.userData = userData;
    slot.expires = expires;
    slot.subscribe = subscribe != 0;
    ++g_slotCount;
    if (outId)
        *outId = id;
    PJSUA_UNLOCK();

    // Runs after the global lock is released, since it takes its own locks. With subscribe 0 the
    // slot just keeps the URI until zorv_blf_set_subscribe is called.
    setSubscribe(id, subscribe != 0);
    return ZORV_SUCCESS;
}

int zorv_blf_set_subscribe(int id, int subscribe)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> apiLock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    if (id < 0 || id >= ZORV_BLF_MAX_SLOTS)
        return ZORV_ERR_UNKNOWN;
    registerThread();
    return setSubscribe(id, subscribe != 0);
}

// Sends nothing now: the subscription lives on until onClientRefresh is next called for it, and
// that sends expiry 0.
int zorv_blf_stop_refresh(int id)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> apiLock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    if (id < 0 || id >= ZORV_BLF_MAX_SLOTS)
        return ZORV_ERR_INVALID_PARAMS;
    registerThread();
    BlfSlot &slot = g_slots[id];
    StackDialogLock lock(&slot.dlg, "zorv_blf_stop_refresh()");
    if (lock.status() != PJ_SUCCESS)
        return ZORV_ERR_UNKNOWN;
    if (!inUse(id))
        return ZORV_ERR_INVALID_PARAMS;
    slot.stopRefresh = true;
    return ZORV_SUCCESS;
}

int zorv_blf_del(int id)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> apiLock(s.apiLock);
    if (id < 0 || id >= ZORV_BLF_MAX_SLOTS)
        return ZORV_ERR_INVALID_PARAMS;
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    return deleteSlot(id);
}

int zorv_blf_del_all()
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> apiLock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    int result = ZORV_SUCCESS;
    // One slot that cannot be locked does not stop the rest; the failure only shows in the result.
    for (int id = 0; id < ZORV_BLF_MAX_SLOTS; ++id) {
        if (deleteSlot(id) != ZORV_SUCCESS)
            result = ZORV_ERR_UNKNOWN;
    }
    return result;
}
