// The calls of the user's own line: the zorv face of the Centrex "MyCalls"
// subscription, and the IP Centrex state hook.

#include "zorv_p.h"

#include "pjsua_ipcentrex.h"
#include "pjsua_orbl_presence.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zorv_internal;

namespace {

// Reads at most 64 bytes, so a text with no NUL among them is cut there instead of being read on.
// The copy comes from malloc, is null when memory runs out, and is released by freeCalls.
char16_t *wideCopy(const char *text)
{
    return duplicate(toUtf16(text, strnlen(text, 64)));
}

// Takes a null list as an empty one. The next pointer is read before its node is freed, and a text
// that is null is fine for free.
void freeCalls(zorv_mycall *call)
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

} // namespace

namespace zorv_internal {

// Carries no data: the application fetches the new list with zorv_mycalls_get_info. Nothing is
// reported while the stack is being torn down.
void zorv_mycalls_state_hook(int)
{
    const zorv_softphone_callbacks &cb = state().callbacks;
    if (isReady() && cb.on_mycalls_state_cb)
        cb.on_mycalls_state_cb();
}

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

int zorv_mycalls_monitor(int on)
{
    // Any nonzero value turns monitoring on: 2 arrives at the stack as PJ_TRUE.
    return onZorvAccount("zorv_mycalls_monitor",
        [on](pjsua_acc_id account) { return pjsua_centrex_mycalls_monitor(account, on ? PJ_TRUE : PJ_FALSE); });
}

int zorv_mycalls_stop()
{
    return onZorvAccount("zorv_mycalls_stop", &pjsua_centrex_mycalls_stop);
}

// On success the caller owns *out and hands it to zorv_mycalls_free_info; on any failure *out is
// left untouched.
int zorv_mycalls_get_info(zorv_mycalls_info **out)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pjsua_acc_id account = PJSUA_INVALID_ID;
    if (!checkZorvAccount("zorv_mycalls_get_info", account))
        return ZORV_ERR_NOT_FOUND;
    auto calls = std::make_unique<pjsua_centrex_mycalls_info>();
    if (pjsua_centrex_mycalls_get_info(account, calls.get()) != PJ_SUCCESS)
        return ZORV_ERR_NOT_FOUND;
    auto *info = static_cast<zorv_mycalls_info *>(std::calloc(1, sizeof(zorv_mycalls_info)));
    if (!info)
        return ZORV_ERR_UNKNOWN;
    info->monitoring = calls->monitor ? 1 : 0;
    info->state = calls->state;
    // Points at the link to fill next, which keeps the stack's order: the first entry goes into
    // info->calls, the second into the first one's next.
    zorv_mycall **tail = &info->calls;
    for (int i = 0; i < calls->count; ++i) {
        const sipext::MyCallsEntry &entry = calls->entries[i];
        auto *call = static_cast<zorv_mycall *>(std::calloc(1, sizeof(zorv_mycall)));
        // Out of memory ends the list early; the entries linked so far are still returned.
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
    // The list goes first, since its head is read from info.
    freeCalls(info->calls);
    std::free(info);
    return ZORV_SUCCESS;
}
