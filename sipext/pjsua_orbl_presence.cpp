// The Centrex monitoring subscriptions on the stack's presence package.

#include "pjsua_orbl_presence.h"

#include "AccountSubscription.h"
#include "ReceivedBody.h"
#include "StackDialogLock.h"

#include <pjsip-simple/presence.h>
#include <pjsua-lib/pjsua_internal.h>

#include <cstring>
#include <string>

using namespace sipext;

namespace {

// Keeps the wanted and the actual state of each monitored address in a slot, and the calls last
// reported for it in a row that points to the slot by index. The public operations change the
// slot's wishes under the global lock, then refreshSlot compares them with the live subscription
// and starts or ends one. From there the stack drives it: onRxNotify rebuilds a row, onState
// passes state changes to the application, and onClientRefresh renews or ends the subscription.
// Run pjsua_centrex_init first, since it sets the callbacks and clears both tables.
const char kSender[] = "pjsua_orbl_presence";

// Global lock.
struct CentrexSlot
{
    // Account id for MyCalls and CallPark, queue index for Queue; it selects the row and is what
    // the state hook receives.
    int owner = 0;
    int service = kCentrexOther;
    std::string uri; // empty: free
    // The wanted state. It stays set when the subscription terminates, so a later refreshSlot
    // subscribes again.
    bool monitor = false;
    // Ends the subscription at its next refresh rather than now; a monitor call before then takes
    // it back.
    bool stop = false;
    // Set by startSubscription together with sub; onState clears both once the subscription has
    // terminated.
    pjsip_dialog *dlg = nullptr;
    pjsip_evsub *sub = nullptr;
    std::string termReason;
};

// The calls of one account or queue. Entries from count onwards are leftovers and must not be
// read.
template <typename Entry> struct Row
{
    // Index into g_slots; -1 marks the row as unused, so a zeroed row would wrongly claim slot 0.
    int slot = -1;
    int count = 0;
    Entry entries[kCentrexMaxEntries] {};
    bool operatorMonitoringRequired = false;
};

// A row in use owns one slot: 16 queues + 2 MyCalls + 2 CallPark accounts = 20, so raising one of
// the limits means raising the slot count too.
CentrexSlot g_slots[PJSUA_CENTREX_MAX_SLOTS];
Row<MyCallsEntry> g_myCalls[PJSUA_CENTREX_MAX_ACCOUNTS];
Row<QueueEntry> g_queues[PJSUA_CENTREX_MAX_QUEUES];
Row<CallParkEntry> g_callPark[PJSUA_CENTREX_MAX_ACCOUNTS];
pjsua_centrex_callbacks g_callbacks {}; // written at start-up

// Finds the slot of a subscription by its pointer. Null once the slot was wiped or reused, which
// is how late callbacks of a dropped subscription end up doing nothing. Global lock held.
CentrexSlot *slotOf(pjsip_evsub *sub)
{
    for (CentrexSlot &slot : g_slots) {
        if (slot.sub == sub && !slot.uri.empty())
            return &slot;
    }
    return nullptr;
}

std::string headerValue(const pjsip_msg *msg, const char *name, const void *start = nullptr)
{
    pj_str_t headerName = pj_str(const_cast<char *>(name));
    // The cast relies on pjsip storing a header it has no parser for as a generic string header.
    auto *header = static_cast<const pjsip_generic_string_hdr *>(pjsip_msg_find_hdr_by_name(msg, &headerName, start));
    return header ? std::string(header->hvalue.ptr, static_cast<size_t>(header->hvalue.slen)) : std::string();
}

// Needed beside headerValue, which returns an empty string both for a missing header and for an
// empty one.
bool hasHeader(const pjsip_msg *msg, const char *name)
{
    pj_str_t headerName = pj_str(const_cast<char *>(name));
    return pjsip_msg_find_hdr_by_name(msg, &headerName, nullptr) != nullptr;
}

// Calls a row's entries from every Terminal-Status field, in message order.
template <typename Entry, typename Read> void rebuildRow(Row<Entry> &row, const pjsip_msg *msg, Read read)
{
    // A NOTIFY without Terminal-Status fields therefore empties the row.
    row.count = 0;
    pj_str_t name = pj_str(const_cast<char *>("Terminal-Status"));
    const pjsip_hdr *header = nullptr;
    const void *start = nullptr;
    while ((header = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(msg, &name, start))) != nullptr) {
        // Searching on from the found header itself would return it again.
        start = header->next;
        if (row.count >= kCentrexMaxEntries)
            break; // the row holds 16 calls at the most
        auto *field = reinterpret_cast<const pjsip_generic_string_hdr *>(header);
        std::string value(field->hvalue.ptr, static_cast<size_t>(field->hvalue.slen));
        // A refused field leaves count alone, so the next field overwrites its entry: of three
        // fields with the second refused, the first and third end up in entries 0 and 1.
        if (read(value, row.entries[row.count]))
            ++row.count;
        // The header list is circular: after the last header, next is the list head, which is no
        // header.
        if (start == &msg->hdr)
            break;
    }
}

// Stack callback for a state change. The hook and the owner are picked under the global lock but
// called after its release, so the application can take locks of its own and read the rows.
void onState(pjsip_evsub *sub, pjsip_event *)
{
    void (*hook)(int) = nullptr;
    int owner = 0;
    PJSUA_LOCK();
    if (CentrexSlot *slot = slotOf(sub)) {
        PJ_LOG(4,
            (kSender, "Presence subscription to %.*s is %s", static_cast<int>(slot->uri.size()), slot->uri.c_str(),
                pjsip_evsub_get_state_name(sub)));
        pjsip_evsub_state state = pjsip_evsub_get_state(sub);
        slot->termReason.clear();
        if (state == PJSIP_EVSUB_STATE_TERMINATED) {
            const pj_str_t *reason = pjsip_evsub_get_termination_reason(sub);
            if (reason && reason->slen > 0)
                slot->termReason.assign(reason->ptr, static_cast<size_t>(std::min<pj_ssize_t>(reason->slen, 32)));
        }
        // Other states, such as pending, are not passed on.
        if (state == PJSIP_EVSUB_STATE_ACTIVE || state == PJSIP_EVSUB_STATE_TERMINATED) {
            owner = slot->owner;
            hook = slot->service == kCentrexMyCalls ? g_callbacks.on_mycalls_state
                : slot->service == kCentrexQueue    ? g_callbacks.on_calls_queue_state
                                                    : g_callbacks.on_callpark_state;
        }
        // The subscription object does not outlive this state for us, so the slot must let go of
        // it; otherwise refreshSlot would take it for live and not subscribe again.
        if (state == PJSIP_EVSUB_STATE_TERMINATED) {
            slot->sub = nullptr;
            slot->dlg = nullptr;
        }
    }
    PJSUA_UNLOCK();
    if (hook)
        hook(owner);
}

// Stack callback for a NOTIFY. The code it sets is the answer to the server; 200 is also given
// when the subscription no longer has a slot, and the content is then dropped.
void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **, pjsip_hdr *headers, pjsip_msg_body **)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    if (refuseUntypedBody(rdata, pjsua_get_pjsip_endpt(), code, headers))
        return;
    if (!hasHeader(msg, "Centrex-Service")) {
        // Without a body it only carries the subscription's state: the package takes it.
        if (!msg->body) {
            *code = PJSIP_SC_OK;
            return;
        }
        *code = PJSIP_SC_NOT_ACCEPTABLE_HERE;
        pj_str_t host = {nullptr, 0};
        pj_str_t text = pj_str(const_cast<char *>("Missing Centrex-Service header"));
        if (pjsip_warning_hdr *warning = pjsip_warning_hdr_create(rdata->tp_info.pool, 488, &host, &text))
            pj_list_push_back(headers, warning);
        return;
    }
    int service = classifyCentrexService(headerValue(msg, "Centrex-Service"));
    // Arrival time of the packet in seconds, handed to the queue and CallPark readers.
    int64_t received = rdata->pkt_info.timestamp.sec;
    PJSUA_LOCK();
    CentrexSlot *slot = slotOf(sub);
    *code = PJSIP_SC_OK;
    if (slot && slot->dlg) {
        int owner = slot->owner;
        switch (service) {
        case kCentrexMyCalls:
            // The service comes from the NOTIFY but the owner from the slot, so the range must be
            // tested: a queue slot with owner 5 that gets a MyCalls NOTIFY would index past the
            // two account rows.
            if (owner < PJSUA_CENTREX_MAX_ACCOUNTS)
                rebuildRow(g_myCalls[owner], msg,
                    [](const std::string &value, MyCallsEntry &entry) { return readMyCallsField(value, entry); });
            break;
        case kCentrexQueue:
            if (owner < PJSUA_CENTREX_MAX_QUEUES) {
                rebuildRow(g_queues[owner], msg, [received](const std::string &value, QueueEntry &entry) {
                    // The reader's result is not used, so a queue field counts as an entry
                    // whatever it holds.
                    readQueueField(value, received, entry);
                    return true;
                });
                g_queues[owner].operatorMonitoringRequired
                    = operatorMonitoringRequired(headerValue(msg, "Operator-Monitoring"));
            }
            break;
        case kCentrexCallPark:
            if (owner < PJSUA_CENTREX_MAX_ACCOUNTS)
                rebuildRow(g_callPark[owner], msg, [received](const std::string &value, CallParkEntry &entry) {
                    return readCallParkField(value, received, entry);
                });
            break;
        default:
            *code = PJSIP_SC_NOT_IMPLEMENTED;
            break;
        }
    }
    PJSUA_UNLOCK();
}

void onClientRefresh(pjsip_evsub *sub);

// The null members are the transaction, server-side refresh and server timeout callbacks, not used
// here. Because a client refresh callback is set, pjsip leaves the renewal to it.
const pjsip_evsub_user g_subscriptionCallbacks = {&onState, nullptr, nullptr, &onRxNotify, &onClientRefresh, nullptr};

// Slot locked.
void subscribeSlot(CentrexSlot &slot)
{
    // Points into the slot's own string, so the slot must not be changed while uri is in use.
    pj_str_t uri = pj_str(slot.uri.data());
    pjsua_acc_id accountId = pjsua_acc_find_for_outgoing(&uri);
    // Without a fitting account the slot stays wanted but without a subscription, and a later
    // monitor call tries again.
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId))
        return;
    PJ_LOG(4, (kSender, "Using account %d for %s subscription", accountId, centrexServiceName(slot.service)));
    pj_pool_t *tmpPool = nullptr;
    pj_str_t contact;
    if (subscriptionContact(kSender, accountId, uri, &contact, &tmpPool) != PJ_SUCCESS)
        return;
    pj_str_t name = pj_str(const_cast<char *>("Centrex-Service"));
    pj_str_t value = pj_str(const_cast<char *>(centrexServiceName(slot.service)));
    // The list and the headers linked into it live on this stack frame and must stay in scope
    // until startSubscription returns.
    pjsip_hdr headers;
    pj_list_init(&headers);
    pjsip_generic_string_hdr service;
    pjsip_generic_string_hdr_init2(&service, &name, &value);
    pj_list_push_back(&headers, &service);
    pjsip_generic_string_hdr accept;
    pjsip_generic_string_hdr supported;
    appendPresenceListHeaders(headers, accept, supported);
    SubscriptionRequest request {
        kSender, accountId, contact, uri, &pjsip_pres_create_uac, &g_subscriptionCallbacks, -1, &headers};
    startSubscription(request, &slot.dlg, &slot.sub);
    // Released only here because contact, handed out together with the pool, is used by the
    // request above.
    if (tmpPool)
        pj_pool_release(tmpPool);
}

// Stack callback when the subscription is due for renewal. This is where a stop request takes
// effect.
void onClientRefresh(pjsip_evsub *sub)
{
    PJSUA_LOCK();
    CentrexSlot *slot = slotOf(sub);
    if (slot) {
        if (!slot->monitor || slot->stop) {
            PJ_LOG(4, (kSender, "Not refreshing subscription."));
            // Turns the stop into a lasting monitoring off, so the read-outs report it and
            // refreshSlot does not subscribe again.
            slot->monitor = false;
            stopSubscription(kSender, "Unable to unsubscribe presence", &slot->dlg, &slot->sub);
        } else {
            sendSubscribe(sub, -1);
        }
    }
    PJSUA_UNLOCK();
}

// Slot locked.
void refreshSlot(CentrexSlot &slot)
{
    // A row can still name a slot that pjsua_centrex_shutdown has wiped; there is then no address
    // to subscribe to.
    if (slot.uri.empty())
        return;
    // Acts only where wish and state differ, so repeated calls with the same wish send nothing.
    // The stop flag is not looked at here.
    if (slot.monitor && !slot.sub)
        subscribeSlot(slot);
    else if (!slot.monitor && slot.sub)
        stopSubscription(kSender, "Unable to unsubscribe presence", &slot.dlg, &slot.sub);
}

// Must be called without the global lock, as it tries the dialog lock. On failure the wish stays
// stored in the slot, and a repeated monitor call applies it.
pj_status_t refreshSlotLocked(int index, const char *operation)
{
    CentrexSlot &slot = g_slots[index];
    StackDialogLock lock(&slot.dlg, operation);
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    refreshSlot(slot);
    return PJ_SUCCESS;
}

// Global lock held.
pj_status_t addSlot(int service, int owner, const pj_str_t &uri, bool monitor, int *slotIndex)
{
    int index = -1;
    for (int i = 0; i < PJSUA_CENTREX_MAX_SLOTS && index < 0; ++i) {
        if (g_slots[i].uri.empty())
            index = i;
    }
    if (index < 0)
        return PJ_ETOOMANY;
    pj_pool_t *pool = pjsua_pool_create("centrexuri", 512, 256);
    if (!pool)
        return PJ_ENOMEM;
    std::string text(uri.ptr, static_cast<size_t>(uri.slen));
    // The parser gets a writable copy of its own; the slot keeps the untouched text.
    std::string copy = text;
    pjsip_uri *parsed = pjsip_parse_uri(pool, copy.data(), copy.size(), PJSIP_PARSE_URI_AS_NAMEADDR);
    // Read before the pool goes, as the parsed URI lives in it; afterwards the pointer is only
    // compared with null. A tel: address parses but is refused for its scheme.
    bool sip = parsed
        && (pj_stricmp2(pjsip_uri_get_scheme(parsed), "sip") == 0
            || pj_stricmp2(pjsip_uri_get_scheme(parsed), "sips") == 0);
    pj_pool_release(pool);
    if (!parsed) {
        pjsua_perror(kSender, "Unable to add data", PJSIP_EINVALIDURI);
        return PJSIP_EINVALIDURI;
    }
    if (!sip)
        return PJSIP_EINVALIDSCHEME;
    CentrexSlot &slot = g_slots[index];
    slot = CentrexSlot();
    slot.service = service;
    slot.owner = owner;
    slot.uri = text;
    slot.monitor = monitor;
    *slotIndex = index;
    return PJ_SUCCESS;
}

// The account rows of MyCalls and CallPark.
template <typename Entry>
pj_status_t monitorAccount(Row<Entry> *rows, int service, pjsua_acc_id accId, bool monitor, const char *failure)
{
    if (accId < 0 || accId >= PJSUA_CENTREX_MAX_ACCOUNTS)
        return PJ_EINVAL;
    int slotIndex = -1;
    {
        PJSUA_LOCK();
        Row<Entry> &row = rows[accId];
        pj_status_t status = PJ_SUCCESS;
        if (row.slot < 0) {
            pjsua_acc_info info;
            status = pjsua_acc_get_info(accId, &info);
            if (status != PJ_SUCCESS)
                pjsua_perror(kSender, failure, status);
            else
                status = addSlot(service, accId, info.acc_uri, monitor, &row.slot);
        } else {
            g_slots[row.slot].monitor = monitor;
            g_slots[row.slot].stop = false;
        }
        slotIndex = row.slot;
        PJSUA_UNLOCK();
        if (status != PJ_SUCCESS)
            return status;
    }
    // Outside the block above, so the global lock is free again before the dialog lock is tried.
    refreshSlotLocked(slotIndex, "pjsua_centrex_monitor()");
    return PJ_SUCCESS;
}

// Global lock held. The caller has zeroed info, so its entries past count stay zero. The copied
// monitor flag is the wish, not the live state.
template <typename Entry, typename Info> pj_status_t readRow(const Row<Entry> &row, Info *info)
{
    if (row.slot < 0)
        return PJ_ENOTFOUND;
    const CentrexSlot &slot = g_slots[row.slot];
    info->count = row.count;
    std::memcpy(info->entries, row.entries, sizeof(Entry) * static_cast<size_t>(row.count));
    info->monitor = slot.monitor;
    return PJ_SUCCESS;
}

} // namespace

pj_status_t pjsua_centrex_init(const pjsua_centrex_callbacks *callbacks)
{
    // A negative id means that the presence module is not registered with the endpoint.
    if (!pjsip_pres_instance() || pjsip_pres_instance()->id < 0)
        return PJ_EBUG;
    // Without callbacks the hooks are null and onState reports nothing, while the rows are still
    // filled.
    g_callbacks = callbacks ? *callbacks : pjsua_centrex_callbacks {};
    return pjsua_centrex_reset();
}

pj_status_t pjsua_centrex_reset()
{
    // First pass, slot by slot, because unsubscribing needs that slot's dialog lock; the tables
    // are wiped afterwards in one go, so no row is seen pointing to a freed slot.
    for (int i = 0; i < PJSUA_CENTREX_MAX_SLOTS; ++i) {
        CentrexSlot &slot = g_slots[i];
        StackDialogLock lock(&slot.dlg, "pjsua_centrex_reset()");
        if (lock.status() != PJ_SUCCESS)
            continue;
        slot.monitor = false;
        refreshSlot(slot);
    }
    PJSUA_LOCK();
    for (CentrexSlot &slot : g_slots)
        slot = CentrexSlot(); // an un-SUBSCRIBE still under way reports to nobody
    for (auto &row : g_myCalls)
        row = Row<MyCallsEntry>();
    for (auto &row : g_queues)
        row = Row<QueueEntry>();
    for (auto &row : g_callPark)
        row = Row<CallParkEntry>();
    PJSUA_UNLOCK();
    return PJ_SUCCESS;
}

void pjsua_centrex_shutdown(bool unsubscribe)
{
    for (CentrexSlot &slot : g_slots) {
        StackDialogLock lock(&slot.dlg, "pjsua_centrex_shutdown()");
        if (lock.status() != PJ_SUCCESS)
            continue;
        pjsip_evsub *sub = slot.sub;
        const bool wanted = slot.monitor; // else its un-SUBSCRIBE went already
        // Wiped before anything is sent or ended, so callbacks raised by the calls below find no
        // slot and reach no hook.
        slot = CentrexSlot();
        // Ends locally when no unsubscribing was asked for or when sending it failed. A sent
        // un-SUBSCRIBE, or one that went earlier, is left to finish with the server. PJ_FALSE
        // suppresses the state callback.
        if (sub && !(unsubscribe && (!wanted || sipext::sendUnsubscribe(kSender, sub))))
            pjsip_pres_terminate(sub, PJ_FALSE);
    }
    g_callbacks = pjsua_centrex_callbacks {};
}

pj_status_t pjsua_centrex_mycalls_monitor(pjsua_acc_id acc_id, pj_bool_t monitor)
{
    return monitorAccount(g_myCalls, kCentrexMyCalls, acc_id, monitor != PJ_FALSE, "Unable to monitor mycalls");
}

pj_status_t pjsua_centrex_mycalls_stop(pjsua_acc_id acc_id)
{
    if (acc_id < 0 || acc_id >= PJSUA_CENTREX_MAX_ACCOUNTS)
        return PJ_EINVAL;
    PJSUA_LOCK();
    int slotIndex = g_myCalls[acc_id].slot;
    if (slotIndex >= 0)
        g_slots[slotIndex].stop = true;
    PJSUA_UNLOCK();
    // Called after the unlock because the monitor call tries the dialog lock.
    return slotIndex < 0 ? pjsua_centrex_mycalls_monitor(acc_id, PJ_FALSE) : PJ_SUCCESS;
}

pj_status_t pjsua_centrex_callpark_monitor(pjsua_acc_id acc_id, pj_bool_t monitor)
{
    return monitorAccount(g_callPark, kCentrexCallPark, acc_id, monitor != PJ_FALSE, "Unable to monitor CallPark");
}

pj_status_t pjsua_centrex_mycalls_get_info(pjsua_acc_id acc_id, pjsua_centrex_mycalls_info *info)
{
    if (!info || acc_id < 0 || acc_id >= PJSUA_CENTREX_MAX_ACCOUNTS)
        return PJ_EINVAL;
    std::memset(info, 0, sizeof *info);
    info->owner = acc_id;
    PJSUA_LOCK();
    pj_status_t status = readRow(g_myCalls[acc_id], info);
    if (status == PJ_SUCCESS) {
        // Only after readRow succeeded is the row's slot index known to be valid.
        pjsip_evsub *sub = g_slots[g_myCalls[acc_id].slot].sub;
        info->state = sub ? pjsip_evsub_get_state(sub) : PJSIP_EVSUB_STATE_NULL;
    }
    PJSUA_UNLOCK();
    return status;
}

pj_status_t pjsua_centrex_callpark_get_info(pjsua_acc_id acc_id, pjsua_centrex_callpark_info *info)
{
    if (!info || acc_id < 0 || acc_id >= PJSUA_CENTREX_MAX_ACCOUNTS)
        return PJ_EINVAL;
    std::memset(info, 0, sizeof *info);
    info->owner = acc_id;
    PJSUA_LOCK();
    pj_status_t status = readRow(g_callPark[acc_id], info);
    if (status == PJ_SUCCESS) {
        pjsip_evsub *sub = g_slots[g_callPark[acc_id].slot].sub;
        info->state = sub ? pjsip_evsub_get_state(sub) : PJSIP_EVSUB_STATE_NULL;
    }
    PJSUA_UNLOCK();
    return status;
}

// Addresses are not compared, so adding the same one twice takes two rows and two subscriptions.
pj_status_t pjsua_centrex_queue_add(const pj_str_t *uri, pj_bool_t subscribe, int *queue_id)
{
    if (!uri || uri->slen <= 0 || !queue_id)
        return PJ_EINVAL;
    int queue = -1;
    PJSUA_LOCK();
    for (int i = 0; i < PJSUA_CENTREX_MAX_QUEUES && queue < 0; ++i) {
        if (g_queues[i].slot < 0)
            queue = i;
    }
    // The test for a free row comes first, so that g_queues is not indexed with -1. On success
    // addSlot fills in the row's slot, which also marks the row as taken.
    pj_status_t status
        = queue < 0 ? PJ_ETOOMANY : addSlot(kCentrexQueue, queue, *uri, subscribe != PJ_FALSE, &g_queues[queue].slot);
    int slotIndex = queue >= 0 ? g_queues[queue].slot : -1;
    PJSUA_UNLOCK();
    if (status != PJ_SUCCESS)
        return status;
    *queue_id = queue;
    // The id is stored before the subscription starts, so it is known when the first state hook
    // names it. The queue stays added even if the locks are not obtained here.
    refreshSlotLocked(slotIndex, "pjsua_centrex_queue_add()");
    return PJ_SUCCESS;
}

pj_status_t pjsua_centrex_queue_monitor(int queue_id, pj_bool_t monitor)
{
    if (queue_id < 0 || queue_id >= PJSUA_CENTREX_MAX_QUEUES)
        return PJ_EINVAL;
    PJSUA_LOCK();
    int slotIndex = g_queues[queue_id].slot;
    if (slotIndex >= 0) {
        // Stored before the dialog lock is tried, so the wish holds even when this call returns an
        // error.
        g_slots[slotIndex].monitor = monitor != PJ_FALSE;
        g_slots[slotIndex].stop = false;
    }
    PJSUA_UNLOCK();
    if (slotIndex < 0)
        return PJ_EINVAL;
    return refreshSlotLocked(slotIndex, "pjsua_centrex_queue_monitor()");
}

pj_status_t pjsua_centrex_queue_stop(int queue_id)
{
    if (queue_id < 0 || queue_id >= PJSUA_CENTREX_MAX_QUEUES)
        return PJ_EINVAL;
    PJSUA_LOCK();
    int slotIndex = g_queues[queue_id].slot;
    if (slotIndex >= 0)
        g_slots[slotIndex].stop = true;
    PJSUA_UNLOCK();
    return slotIndex < 0 ? PJ_EINVAL : PJ_SUCCESS;
}

pj_status_t pjsua_centrex_queue_remove(int queue_id)
{
    if (queue_id < 0 || queue_id >= PJSUA_CENTREX_MAX_QUEUES)
        return PJ_EINVAL;
    PJSUA_LOCK();
    int slotIndex = g_queues[queue_id].slot;
    PJSUA_UNLOCK();
    if (slotIndex < 0)
        return PJ_ENOTFOUND;
    CentrexSlot &slot = g_slots[slotIndex];
    StackDialogLock lock(&slot.dlg, "pjsua_centrex_queue_remove()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    // The global lock was free between reading the index and taking the locks, so the row is
    // checked once more.
    if (g_queues[queue_id].slot != slotIndex)
        return PJ_ENOTFOUND; // removed meanwhile
    slot.monitor = false;
    // Must come before the wipe, as it needs the slot's address and subscription.
    refreshSlot(slot);
    slot = CentrexSlot(); // an un-SUBSCRIBE still under way reports to nobody
    g_queues[queue_id] = Row<QueueEntry>();
    return PJ_SUCCESS;
}

pj_status_t pjsua_centrex_queue_get_info(int queue_id, pjsua_centrex_queue_info *info)
{
    if (!info || queue_id < 0 || queue_id >= PJSUA_CENTREX_MAX_QUEUES)
        return PJ_EINVAL;
    std::memset(info, 0, sizeof *info);
    info->owner = queue_id;
    PJSUA_LOCK();
    const Row<QueueEntry> &row = g_queues[queue_id];
    pj_status_t status = readRow(row, info);
    if (status == PJ_SUCCESS) {
        const CentrexSlot &slot = g_slots[row.slot];
        // The buffer was zeroed and its last byte is left alone, so the text is terminated: of a
        // 300-character address the first 255 are kept.
        std::strncpy(info->uri, slot.uri.c_str(), sizeof info->uri - 1);
        info->state = slot.sub ? pjsip_evsub_get_state(slot.sub) : PJSIP_EVSUB_STATE_TERMINATED;
        info->operator_monitoring_required = row.operatorMonitoringRequired;
    }
    PJSUA_UNLOCK();
    return status;
}
