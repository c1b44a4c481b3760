// Queues, parked calls and the calls of the user's own line: the zorv face of the
// Centrex monitoring subscriptions, and the hooks through which the stack reports their
// changes.

#include "zorv_p.h"

#include "pjsua_ipcentrex.h"
#include "pjsua_orbl_presence.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zorv_internal;

namespace {

// Turns the Centrex data held by the pjsua stack into C structs that the application owns, and
// passes the stack's change reports on to its callbacks. A get_info function reads a snapshot into
// a temporary row, then builds a zeroed block with a linked list of entries and copied strings;
// the matching free_info function walks that list and releases it with the block. The state hooks
// carry at most an id, so a callback is the cue to fetch a new snapshot. Functions that call the
// stack directly for the application check isReady() and register the calling thread first.
char16_t *wideCopy(const char *text)
{
    return duplicate(toUtf16(text, std::strlen(text)));
}

void freeQueueCalls(zorv_queue_call *call)
{
    while (call) {
        // The link is read before the node goes, since call->next is gone once the node is freed.
        // A null list skips the loop, and std::free accepts a string that is null.
        zorv_queue_call *next = call->next;
        std::free(call->callId);
        std::free(call->number);
        std::free(call);
        call = next;
    }
}

// Releases the three strings made by wideCopy. The fields kind, first and number are assigned
// straight from the stack's entry and have nothing to release.
void freeMyCalls(zorv_mycall *call)
{
    while (call) {
        zorv_mycall *next = call->next;
        std::free(call->party);
        std::free(call->state);
        std::free(call->tail);
        std::free(call);
        call = next;
    }
}

// The stack's read-out of the zorv account's row into *row; a ZORV code.
template <typename Info, typename Read> int readAccountRow(const char *name, Read read, std::unique_ptr<Info> &row)
{
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pjsua_acc_id account = PJSUA_INVALID_ID;
    if (!checkZorvAccount(name, account))
        return ZORV_ERR_NOT_FOUND;
    // The caller's unique_ptr owns the row, so it is released on every return path there,
    // including a failed allocation of the result.
    row = std::make_unique<Info>();
    // Whatever error the reader gives becomes ZORV_ERR_NOT_FOUND. The row exists by then even on
    // failure, so callers go by the code and not by the pointer.
    return read(account, row.get()) == PJ_SUCCESS ? ZORV_SUCCESS : ZORV_ERR_NOT_FOUND;
}

void freeParkedCalls(zorv_parked_call *call)
{
    while (call) {
        zorv_parked_call *next = call->next;
        std::free(call->parkedId);
        std::free(call->label);
        std::free(call->number);
        std::free(call->code);
        std::free(call);
        call = next;
    }
}

} // namespace

namespace zorv_internal {

void zorv_queue_state_hook(int queueId)
{
    const zorv_softphone_callbacks &cb = state().callbacks;
    if (!isReady() || !cb.on_calls_queue_state)
        return;
    // Without queue_feature_events the callback runs right here, on the thread that delivered the
    // stack's report, so it holds up that thread until it returns.
    if (cb.queue_feature_events)
        postQueueState(queueId);
    else
        cb.on_calls_queue_state(queueId);
}

void zorv_callpark_state_hook(int)
{
    const zorv_softphone_callbacks &cb = state().callbacks;
    if (!isReady() || !cb.on_callpark_state_cb)
        return;
    if (cb.queue_feature_events)
        postCallParkState();
    else
        cb.on_callpark_state_cb();
}

// Calls the application directly whatever queue_feature_events says, unlike the queue and call
// park hooks. The argument is dropped, so the application learns what changed through
// zorv_mycalls_get_info.
void zorv_mycalls_state_hook(int)
{
    const zorv_softphone_callbacks &cb = state().callbacks;
    if (isReady() && cb.on_mycalls_state_cb)
        cb.on_mycalls_state_cb();
}

// Writes the log only: no application callback is told of these subscriptions. The end of one is
// logged at level 3, other states at the more detailed level 4.
void zorv_ipcentrex_state_hook(int package, int buddy)
{
    pjsua_ipcentrex_buddy_info info;
    if (pjsua_ipcentrex_buddy_get_info(package, buddy, &info) != PJ_SUCCESS)
        return;
    if (info.state == PJSIP_EVSUB_STATE_TERMINATED)
        zorvLog(3, "IP Centrex subscription to %s ended (%s)", info.uri, info.status);
    else
        zorvLog(4, "IP Centrex subscription to %s is in state %d", info.uri, info.state);
}

} // namespace zorv_internal

int calls_queue_add(const char16_t *address, int subscribe, int *queueId)
{
    if (!address || !*address || !queueId)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    // Counts UTF-16 units, a first limit only. An address of 253 units without "sip:" passes here
    // but needs at least 257 bytes once the prefix is added, which the check after normalizing
    // catches.
    if (std::char_traits<char16_t>::length(address) > 255) {
        zorvLog(1, "calls_queue_add: buffer too small to hold address");
        return ZORV_ERR_INVALID_PARAMS;
    }
    // "sip:" in front when missing, the account's domain when there is no "@".
    char buffer[256];
    int length = normalize_zorv_uri(buffer, sizeof buffer, address);
    if (length < 0)
        return ZORV_ERR_NOT_FOUND;
    // The largest length that fits is 255, as one byte of the 256 is for the terminator.
    if (length >= static_cast<int>(sizeof buffer)) {
        zorvLog(1, "calls_queue_add: buffer too small to hold address");
        return ZORV_ERR_INVALID_PARAMS;
    }
    std::string uri(buffer, static_cast<size_t>(length));
    zorvLog(3, "calls_queue_add: Adding queue");
    // pj_str only points at the text and wants it writable and terminated, so uri has to stay
    // alive and unchanged during the call below.
    pj_str_t value = pj_str(uri.data());
    // Starts negative so that a success status without an id is still noticed. The caller's
    // queueId is written only after that check.
    int id = -1;
    if (pjsua_centrex_queue_add(&value, subscribe ? PJ_TRUE : PJ_FALSE, &id) != PJ_SUCCESS) {
        zorvLog(1, "calls_queue_add: Failed to add queue");
        return ZORV_ERR_SENDING_REQ;
    }
    if (id < 0)
        return ZORV_ERR_UNKNOWN;
    *queueId = id;
    return ZORV_SUCCESS;
}

int calls_queue_monitor(int queueId, int on)
{
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    return pjsua_centrex_queue_monitor(queueId, on ? PJ_TRUE : PJ_FALSE) == PJ_SUCCESS ? ZORV_SUCCESS
                                                                                       : ZORV_ERR_UNKNOWN;
}

int calls_queue_remove(int queueId)
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pj_status_t status = pjsua_centrex_queue_remove(queueId);
    if (status == PJ_SUCCESS)
        return ZORV_SUCCESS;
    // A timeout means the queue could not be locked, so it may still exist and the id may still be
    // good. Other failures are reported as an unknown queue.
    if (status == PJ_ETIMEDOUT) {
        zorvLog(1, "calls_queue_remove: unable to lock queue %d", queueId);
        return ZORV_ERR_UNKNOWN;
    }
    zorvLog(2, "calls_queue_remove: no queue %d to remove", queueId);
    return ZORV_ERR_NOT_FOUND;
}

int calls_queue_get_info(int queueId, zorv_queue_info **out)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    auto queue = std::make_unique<pjsua_centrex_queue_info>();
    if (pjsua_centrex_queue_get_info(queueId, queue.get()) != PJ_SUCCESS)
        return ZORV_ERR_NOT_FOUND;
    // Zeroed memory gives a null list head and null links, so the list is properly ended at any
    // moment while it is being built.
    auto *info = static_cast<zorv_queue_info *>(std::calloc(1, sizeof(zorv_queue_info)));
    if (!info)
        return ZORV_ERR_UNKNOWN;
    info->uri = wideCopy(queue->uri);
    bool running = queue->state != PJSIP_EVSUB_STATE_TERMINATED;
    info->monitoring = queue->monitor && running ? 1 : 0;
    // With monitor set and the subscription alive, monitoring is 1 and code tells whether operator
    // monitoring is required. With monitor set but the subscription terminated, monitoring is 0
    // and code is 1. With monitor off both are 0.
    info->code = info->monitoring ? (queue->operator_monitoring_required ? 1 : 0) : (queue->monitor ? 1 : 0);
    // Points at the link to fill next, first the head and then the last node's next, so entries
    // keep the stack's order and the first needs no special case.
    zorv_queue_call **tail = &info->calls;
    for (int i = 0; i < queue->count; ++i) {
        const sipext::QueueEntry &entry = queue->entries[i];
        auto *call = static_cast<zorv_queue_call *>(std::calloc(1, sizeof(zorv_queue_call)));
        if (!call)
            break;
        call->callId = wideCopy(entry.callId);
        call->state = QUEUED;
        call->number = wideCopy(entry.number);
        call->startTime = static_cast<int>(entry.startTime);
        call->priority = static_cast<int>(entry.priority);
        *tail = call;
        tail = &call->next;
    }
    *out = info;
    return ZORV_SUCCESS;
}

int calls_queue_free_info(zorv_queue_info *info)
{
    if (!info)
        return ZORV_ERR_INVALID_PARAMS;
    // The calls and the uri go before the block, because the block holds the only pointers to
    // them.
    freeQueueCalls(info->calls);
    std::free(info->uri);
    std::free(info);
    return ZORV_SUCCESS;
}

int zorv_callpark_monitor(int on)
{
    return onZorvAccount("zorv_callpark_monitor",
        [on](pjsua_acc_id account) { return pjsua_centrex_callpark_monitor(account, on ? PJ_TRUE : PJ_FALSE); });
}

int zorv_callpark_get_info(zorv_callpark_info **out)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    std::unique_ptr<pjsua_centrex_callpark_info> parked;
    int result = readAccountRow("zorv_callpark_get_info", &pjsua_centrex_callpark_get_info, parked);
    if (result != ZORV_SUCCESS)
        return result;
    auto *info = static_cast<zorv_callpark_info *>(std::calloc(1, sizeof(zorv_callpark_info)));
    if (!info)
        return ZORV_ERR_UNKNOWN;
    zorv_parked_call **tail = &info->calls;
    for (int i = 0; i < parked->count; ++i) {
        const sipext::CallParkEntry &entry = parked->entries[i];
        auto *call = static_cast<zorv_parked_call *>(std::calloc(1, sizeof(zorv_parked_call)));
        if (!call)
            break;
        call->parkedId = wideCopy(entry.parkedId);
        // Two values come out: stateDigit 1 gives 10, and any other digit, such as 0 or 2, gives
        // 9.
        call->state = entry.stateDigit == 1 ? 10 : 9;
        call->label = wideCopy(entry.secondText);
        call->number = wideCopy(entry.thirdText);
        call->startTime = static_cast<int>(entry.startTime);
        call->code = wideCopy(entry.slotDigits);
        *tail = call;
        tail = &call->next;
    }
    *out = info;
    return ZORV_SUCCESS;
}

int zorv_callpark_free_info(zorv_callpark_info *info)
{
    if (!info)
        return ZORV_ERR_INVALID_PARAMS;
    freeParkedCalls(info->calls);
    std::free(info);
    return ZORV_SUCCESS;
}

int zorv_mycalls_monitor(int on)
{
    return onZorvAccount("zorv_mycalls_monitor",
        [on](pjsua_acc_id account) { return pjsua_centrex_mycalls_monitor(account, on ? PJ_TRUE : PJ_FALSE); });
}

int zorv_mycalls_stop()
{
    return onZorvAccount("zorv_mycalls_stop", &pjsua_centrex_mycalls_stop);
}

int zorv_mycalls_get_info(zorv_mycalls_info **out)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    std::unique_ptr<pjsua_centrex_mycalls_info> calls;
    int result = readAccountRow("zorv_mycalls_get_info", &pjsua_centrex_mycalls_get_info, calls);
    if (result != ZORV_SUCCESS)
        return result;
    auto *info = static_cast<zorv_mycalls_info *>(std::calloc(1, sizeof(zorv_mycalls_info)));
    if (!info)
        return ZORV_ERR_UNKNOWN;
    // Mirrors the monitor switch alone and leaves the subscription state to the next field. In
    // calls_queue_get_info, by contrast, a terminated subscription turns monitoring to 0.
    info->monitoring = calls->monitor ? 1 : 0;
    info->state = calls->state;
    zorv_mycall **tail = &info->calls;
    for (int i = 0; i < calls->count; ++i) {
        const sipext::MyCallsEntry &entry = calls->entries[i];
        auto *call = static_cast<zorv_mycall *>(std::calloc(1, sizeof(zorv_mycall)));
        // When memory runs out the list ends with the entries copied so far, and the caller still
        // gets a valid block to free.
        if (!call)
            break;
        call->kind = entry.kindA;
        call->first = entry.numberB;
        call->party = wideCopy(entry.textC);
        call->number = entry.numberD;
        call->state = wideCopy(entry.textE);
        call->tail = wideCopy(entry.tailF);
        *tail = call;
        tail = &call->next;
    }
    *out = info;
    return ZORV_SUCCESS;
}

int zorv_mycalls_free_info(zorv_mycalls_info *info)
{
    if (!info)
        return ZORV_ERR_INVALID_PARAMS;
    // Takes a block from zorv_mycalls_get_info, once. The list goes first, since its head is
    // stored in the block.
    freeMyCalls(info->calls);
    std::free(info);
    return ZORV_SUCCESS;
}
