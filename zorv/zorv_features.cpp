// Operator features: do-not-disturb and call forwarding through the account's
// "as-feature-event" subscription, and the NOTIFY hook that hands the subscription's
// bodies part by part to the object side.

#include "zorv_p.h"

#include "NotifyBodyParts.h"
#include "PresenceWatch.h"
#include "ReceivedBody.h"
#include "RegisteredFlows.h"
#include "pjsip_winfo.h"
#include "pjsua_ipcentrex.h"
#include "pjsua_orbl_ftev.h"
#include "pjsua_orbl_presence.h"
#include "x_blf.h"

#include <pjsip-simple/evsub.h>

#include <vector>

using namespace zorv_internal;

namespace {

// Carries feature changes and feature notifications between API callers and the account's feature
// subscription, and starts and ends the event-package modules around it. Going out, an API
// function takes apiLock, tests isReady, registers its thread, passes the change to a pjsua_ftev
// call and turns the status into a zorv code. Coming in, initEventPackages installs
// onFeatureNotify, which splits a NOTIFY body and queues the pieces through postPart for the event
// thread. initEventPackages has to succeed before the API functions have a subscription module to
// talk to.
void postPart(const std::string &text, bool last)
{
    // An empty part is still posted, as a null body, because its flag matters: an empty final part
    // arrives as (nullptr, 1), so the receiver can tell that the body is complete.
    if (text.empty()) {
        postNotify(nullptr, last ? 1 : 0);
        return;
    }
    // The wide string may end with this function, since postNotify copies the text into its queue
    // node before it returns.
    std::u16string wide = toUtf16(text.data(), text.size());
    postNotify(wide.c_str(), last ? 1 : 0);
}

int forwardingResult(pj_status_t status, const char *failure)
{
    // Pending is sorted out before mapStatus so that a caller can tell a change that is accepted
    // but not yet sent from a failed one; it is logged at level 3, not as an error.
    if (status == PJ_EPENDING) {
        zorvLog(3, "%s: the feature subscription is starting, the change is sent once it runs", failure);
        return ZORV_REQUEST_PENDING;
    }
    if (status != PJ_SUCCESS)
        zorvLog(1, "%s (error_code=%d)", failure, status);
    return mapStatus(status);
}

} // namespace

namespace zorv_internal {

// The account is an output and is overwritten even when the check fails, so callers may use it
// only after a true result. Takes no lock itself; its caller here holds apiLock.
bool checkZorvAccount(const char *operation, pjsua_acc_id &account)
{
    account = state().accountId;
    if (account == PJSUA_INVALID_ID || !pjsua_acc_is_valid(account)) {
        zorvLog(1, "%s: invalid account", operation);
        return false;
    }
    // The info is fetched only to learn whether the stack can supply it; its contents are not
    // used.
    pjsua_acc_info info;
    if (pjsua_acc_get_info(account, &info) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to get account info", operation);
        return false;
    }
    return true;
}

// Stack thread, the subscription's dialog locked; only queues events (kind 4).
void onFeatureNotify(pjsip_rx_data *rdata)
{
    if (!isReady())
        return;
    const char *body = nullptr;
    size_t length = 0;
    if (!sipext::receivedBodyText(rdata, &body, &length))
        return;
    // Checked before the body is copied and widened, so an oversized NOTIFY costs no memory. A
    // body of exactly kMaxNotifyBodyBytes still passes.
    if (length > static_cast<size_t>(kMaxNotifyBodyBytes)) {
        zorvLog(2, "on_notify: NOTIFY body too large, dropped");
        return;
    }

    pjsip_ctype_hdr *type = rdata->msg_info.ctype;
    // A body without a Content-Type, or of another type, is handed on whole as a single part that
    // is also the last one, value 1.
    if (!type || pj_strcmp2(&type->media.type, "multipart") != 0) {
        postPart(std::string(body, length), true);
        return;
    }
    pj_str_t boundaryName = pj_str(const_cast<char *>("boundary"));
    const pjsip_param *boundaryParam = pjsip_param_find(&type->media.param, &boundaryName);
    if (!boundaryParam)
        return;
    std::string boundary = multipartBoundary(std::string(boundaryParam->value.ptr, boundaryParam->value.slen));
    std::vector<NotifyBodyPart> parts;
    // Two outcomes differ here: without a delimiter nothing is posted, while with a missing
    // close-delimiter the parts found so far still go out, in body order, and the warning follows.
    NotifyBodySplit split = splitMultipartBody(boundary, body, length, parts);
    if (split == NotifyBodySplit::NoDelimiter) {
        zorvLog(2, "Received NOTIFY with invalid multipart body");
        return;
    }
    for (const NotifyBodyPart &part : parts)
        postPart(part.text, part.last);
    if (split == NotifyBodySplit::MissingClose)
        zorvLog(2, "on_notify: invalid or missing close-delimiter");
}

// Needs the pjsip endpoint to exist, as modules are registered on it. The first failure ends the
// sequence and returns its status; packages started before it are left running, not rolled back
// here.
pj_status_t initEventPackages()
{
    pj_status_t status = sipext::registerRegisteredFlowsModule(pjsua_get_pjsip_endpt());
    if (status != PJ_SUCCESS)
        return status;
    status = pjsua_ftev_init(&onFeatureNotify);
    if (status != PJ_SUCCESS)
        return status;
    status = x_blf_init_module(pjsua_get_pjsip_endpt(), pjsip_evsub_instance());
    if (status != PJ_SUCCESS) {
        zorvLog(1, "Unable to init zorv BLF module");
        return status;
    }
    resetBlfSlots();
    status = pjsip_winfo_init_module(pjsua_get_pjsip_endpt(), pjsip_evsub_instance());
    if (status != PJ_SUCCESS)
        return status;
    pjsua_ipcentrex_callbacks ipCentrex {&zorv_ipcentrex_state_hook};
    status = pjsip_ipcentrex_init_module(pjsua_get_pjsip_endpt(), pjsip_evsub_instance(), &ipCentrex);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "Unable to init IP Centrex module");
        return status;
    }
    // The empty braces null the hooks that are not assigned below.
    pjsua_centrex_callbacks centrex {};
    centrex.on_mycalls_state = &zorv_mycalls_state_hook;
    centrex.on_calls_queue_state = &zorv_queue_state_hook;
    centrex.on_callpark_state = &zorv_callpark_state_hook;
    return pjsua_centrex_init(&centrex);
}

// The unsubscribe flag goes unchanged to all five packages, so they end in the same manner.
void shutdownEventPackages(bool unsubscribe)
{
    sipext::presenceWatchShutdown(unsubscribe); // presence subscriptions end with the stack
    shutdownBlfSlots(unsubscribe);
    pjsua_ipcentrex_shutdown(unsubscribe);
    pjsua_centrex_shutdown(unsubscribe);
    pjsua_ftev_shutdown(unsubscribe);
}

} // namespace zorv_internal

// Answers with ZORV_DND codes, not the general error codes: not ready and a refused change both
// give ZORV_DND_NOT_APPLIED, and only the log tells them apart.
int zorv_set_dnd(int on)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_DND_NOT_APPLIED;
    // pjlib accepts calls only from threads it knows, and an API caller may be a foreign thread,
    // so this comes before the first pjsua call.
    registerThread();
    pj_status_t status = pjsua_ftev_set_dnd(s.accountId, on ? PJ_TRUE : PJ_FALSE);
    if (status == PJ_SUCCESS)
        return ZORV_DND_APPLIED;
    if (status == PJ_EPENDING) {
        zorvLog(3, "zorv_set_dnd: the feature subscription is starting, the change is sent once it runs");
        return ZORV_DND_PENDING;
    }
    zorvLog(1, "Failed to change DND state (error_code=%d)", status);
    return ZORV_DND_NOT_APPLIED;
}

int zorv_enable_call_forwarding(int forwardingType, const char16_t *target, int ringCount)
{
    if (!target || !*target)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    // Counts UTF-16 units before trimming: surrounding blanks use up the limit, and a character
    // outside the basic plane counts as two.
    if (std::char_traits<char16_t>::length(target) > ZORV_FORWARD_TARGET_MAX_CHARS) {
        zorvLog(1, "zorv_enable_call_forwarding: target too long");
        return ZORV_ERR_INVALID_PARAMS;
    }
    registerThread();
    std::string text = toUtf8(target);
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // Trims both ends. For " 201 " first is 1 and the last non-blank is at 3, so the length is 3 -
    // 1 + 1 = 3 and "201" remains; a target of blanks alone becomes an empty string.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // The value points into text without copying, so text must stay unchanged and alive until the
    // call below returns.
    pj_str_t value = pj_str(text.data());
    return forwardingResult(pjsua_ftev_enable_forwarding(s.accountId, forwardingType, &value, ringCount),
        "Failed to enable call forwarding");
}

// Needs only the type, and reports a subscription that is still starting as pending, just as
// enabling does.
int zorv_disable_call_forwarding(int forwardingType)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    return forwardingResult(
        pjsua_ftev_disable_forwarding(s.accountId, forwardingType), "Failed to disable call forwarding");
}

int zorv_monitor_as_feature_events(int on)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pjsua_acc_id account = PJSUA_INVALID_ID;
    // The account is tested first here, so a missing one gives ZORV_ERR_NOT_FOUND instead of
    // whatever code mapStatus would make of the stack's status.
    if (!checkZorvAccount("zorv_monitor_as_feature_events", account))
        return ZORV_ERR_NOT_FOUND;
    return mapStatus(pjsua_ftev_monitor(account, on ? PJ_TRUE : PJ_FALSE));
}
