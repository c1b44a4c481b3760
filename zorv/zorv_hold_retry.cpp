// A hold or resume that met the far end's own re-INVITE (491 Request Pending) goes
// out once more after a random pause (RFC 3261 14.1): 2.1 to 4 s when this side
// placed the call and so owns its Call-ID, 0 to 2 s otherwise, in steps of 10 ms, so
// that the two sides do not meet again. Only a second refusal is reported.
//
// Threads: the refusal and the retry run on the stack's threads, cancellations on
// API threads; g_retryLock guards the records and is never held while the stack is
// called, except to cancel a timer.

#include "zorv_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <mutex>
#include <random>

using namespace zorv_internal;

namespace {

struct HoldRetry
{
    pj_timer_entry timer;
    bool scheduled = false;
    bool hold = false;
    // The line's hold change in flight is the retry: its refusal is final.
    bool retrying = false;
    unsigned postponements = 0;
};

// While the far end's own re-INVITE is still under way the stack sends none: the retry
// waits for it in short steps, up to a second more.
constexpr unsigned kPostponeMs = 100;
constexpr unsigned kMaxPostponements = 10;

std::mutex g_retryLock;
HoldRetry g_retries[ZORV_MAX_LINES]; // g_retryLock

std::mt19937 &generator()
{
    static std::mt19937 engine {std::random_device {}()};
    return engine;
}

void onRetryDue(pj_timer_heap_t *, pj_timer_entry *entry);

// Under g_retryLock.
bool scheduleLocked(int line, unsigned delayMs)
{
    HoldRetry &retry = g_retries[line];
    pj_timer_entry_init(&retry.timer, line, nullptr, &onRetryDue);
    pj_time_val delay = {static_cast<long>(delayMs / 1000), static_cast<long>(delayMs % 1000)};
    retry.scheduled
        = pjsip_endpt_schedule_timer_w_grp_lock(pjsua_get_pjsip_endpt(), &retry.timer, &delay, line, nullptr)
        == PJ_SUCCESS;
    return retry.scheduled;
}

void onRetryDue(pj_timer_heap_t *, pj_timer_entry *entry)
{
    const int line = entry->id;
    bool hold;
    {
        std::lock_guard<std::mutex> lock(g_retryLock);
        if (!isLineIndex(line) || !g_retries[line].scheduled || &g_retries[line].timer != entry)
            return; // cancelled meanwhile
        g_retries[line].scheduled = false;
        g_retries[line].retrying = true;
        hold = g_retries[line].hold;
    }
    const char *function = hold ? "hold_call" : "resume_call";
    if (isReady() && pjsua_call_is_active(line)) {
        zorvLog(3, "%s: sending the %s call request again on line %d", function, hold ? "hold" : "resume", line);
        if (sendHoldChange(line, hold))
            return;
        std::lock_guard<std::mutex> lock(g_retryLock);
        HoldRetry &retry = g_retries[line];
        retry.retrying = false;
        if (retry.postponements < kMaxPostponements && scheduleLocked(line, kPostponeMs)) {
            ++retry.postponements;
            return;
        }
    } else {
        std::lock_guard<std::mutex> lock(g_retryLock);
        g_retries[line].retrying = false;
        return;
    }
    zorvLog(1, "%s: unable to send the %s call request again on line %d", function, hold ? "hold" : "resume", line);
    reportLineState(line, PJSIP_SC_REQUEST_PENDING);
}

// Under g_retryLock.
bool cancelLocked(int line)
{
    HoldRetry &retry = g_retries[line];
    if (!retry.scheduled)
        return false;
    retry.scheduled = false;
    if (pjsua_get_state() != PJSUA_STATE_NULL)
        pj_timer_heap_cancel_if_active(pjsip_endpt_get_timer_heap(pjsua_get_pjsip_endpt()), &retry.timer, line);
    return true;
}

} // namespace

namespace zorv_internal {

bool retryRefusedHoldChange(int line, int status)
{
    if (!isLineIndex(line))
        return false;
    std::lock_guard<std::mutex> lock(g_retryLock);
    HoldRetry &retry = g_retries[line];
    const bool wasRetry = retry.retrying;
    retry.retrying = false;
    if (status != PJSIP_SC_REQUEST_PENDING || wasRetry || retry.scheduled)
        return false;
    // Under the call's dialog lock (the transaction callback), which guards the hold record.
    pjsua_call &call = pjsua_var.calls[line];
    if (!call.inv)
        return false;
    const bool hold = call.local_hold != PJ_FALSE;
    const bool ownsCallId = call.inv->role == PJSIP_ROLE_UAC;
    std::uniform_int_distribution<unsigned> steps(0, ownsCallId ? 190 : 200);
    const unsigned delayMs = (ownsCallId ? 2100 : 0) + 10 * steps(generator());
    if (!scheduleLocked(line, delayMs)) {
        zorvLog(1, "on_call_tsx_state_cb: unable to schedule the %s call request again on line %d",
            hold ? "hold" : "resume", line);
        return false;
    }
    retry.hold = hold;
    retry.postponements = 0;
    // Until then the call is as it was: the stack's record of the hold goes back, so
    // that a request of the far end meanwhile is answered from the call's real state.
    call.local_hold = hold ? PJ_FALSE : PJ_TRUE;
    zorvLog(3, "on_call_tsx_state_cb: %s call request of line %d met a request of the far end, sent again in %u ms",
        hold ? "hold" : "resume", line, delayMs);
    return true;
}

int cancelHoldRetry(int line)
{
    if (!isLineIndex(line))
        return -1;
    std::lock_guard<std::mutex> lock(g_retryLock);
    const bool hold = g_retries[line].hold;
    return cancelLocked(line) ? (hold ? 1 : 0) : -1;
}

void forgetHoldRetry(int line)
{
    if (!isLineIndex(line))
        return;
    std::lock_guard<std::mutex> lock(g_retryLock);
    cancelLocked(line);
    g_retries[line].retrying = false;
}

void cancelHoldRetries()
{
    for (int line = 0; line < ZORV_MAX_LINES; ++line)
        forgetHoldRetry(line);
}

} // namespace zorv_internal
