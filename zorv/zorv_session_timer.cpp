// Require: timer on the 2xx that accepts a session timer. The stack's timer module
// puts it there only when the far end refreshes (refresher=uac), and its check of an
// existing Require looks for any value but "timer". When this side refreshes
// (refresher=uas) and the request said it supports timers, the answer requires them
// too, so that the far end knows refreshes will come and is ready for them. The
// request's Supported is noted when it arrives; the answer finds it by its Call-ID,
// CSeq and Via branch.

#include "zorv_p.h"

#include <pjsip-ua/sip_timer.h>

#include <mutex>
#include <string>

using namespace zorv_internal;

namespace {

pj_bool_t onRequest(pjsip_rx_data *rdata);
pj_status_t onResponse(pjsip_tx_data *tdata);

// After the transaction layer (retransmissions are the answer's transaction's),
// before the dialogs that answer the request; sending, before the printer.
pjsip_module g_sessionTimerModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-session-timer"), 22},
    -1,
    PJSIP_MOD_PRIORITY_UA_PROXY_LAYER - 1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onRequest,
    nullptr,
    nullptr,
    &onResponse,
    nullptr,
};

const pj_str_t kTimer = {const_cast<char *>("timer"), 5};
const pj_str_t kSessionExpires = {const_cast<char *>("Session-Expires"), 15};
const pj_str_t kSessionExpiresShort = {const_cast<char *>("x"), 1};

// The INVITEs and UPDATEs received last that offered a session timer. Answers come
// soon after their request, so a few suffice.
struct TimerRequest
{
    std::string callId;
    std::string branch;
    pj_int32_t cseq = 0;
    bool supportsTimer = false;
};
enum { kRememberedRequests = 16 };
std::mutex g_requestsLock;
TimerRequest g_requests[kRememberedRequests]; // g_requestsLock
unsigned g_nextRequest = 0; // g_requestsLock

std::string text(const pj_str_t &value)
{
    return std::string(value.ptr, static_cast<size_t>(value.slen > 0 ? value.slen : 0));
}

bool isInviteOrUpdate(const pjsip_method &method)
{
    return method.id == PJSIP_INVITE_METHOD || pj_stricmp2(&method.name, "UPDATE") == 0;
}

// Whether the message's Supported (or Require) headers name "timer".
bool namesTimer(const pjsip_msg *msg, pjsip_hdr_e type)
{
    for (auto *h = static_cast<const pjsip_generic_array_hdr *>(pjsip_msg_find_hdr(msg, type, nullptr)); h;
         h = static_cast<const pjsip_generic_array_hdr *>(pjsip_msg_find_hdr(msg, type, h->next))) {
        for (unsigned i = 0; i < h->count; ++i) {
            if (pj_stricmp(&h->values[i], &kTimer) == 0)
                return true;
        }
    }
    return false;
}

const pjsip_sess_expires_hdr *sessionExpires(const pjsip_msg *msg)
{
    return static_cast<const pjsip_sess_expires_hdr *>(
        pjsip_msg_find_hdr_by_names(msg, &kSessionExpires, &kSessionExpiresShort, nullptr));
}

pj_bool_t onRequest(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    if (!isInviteOrUpdate(msg->line.req.method) || !rdata->msg_info.cid || !rdata->msg_info.cseq || !rdata->msg_info.via
        || !sessionExpires(msg))
        return PJ_FALSE;
    TimerRequest noted;
    noted.callId = text(rdata->msg_info.cid->id);
    noted.branch = text(rdata->msg_info.via->branch_param);
    noted.cseq = rdata->msg_info.cseq->cseq;
    noted.supportsTimer = namesTimer(msg, PJSIP_H_SUPPORTED);
    std::lock_guard<std::mutex> lock(g_requestsLock);
    g_requests[g_nextRequest++ % kRememberedRequests] = noted;
    return PJ_FALSE;
}

bool requestSupportedTimer(const pjsip_msg *response)
{
    auto *callId = static_cast<const pjsip_cid_hdr *>(pjsip_msg_find_hdr(response, PJSIP_H_CALL_ID, nullptr));
    auto *cseq = static_cast<const pjsip_cseq_hdr *>(pjsip_msg_find_hdr(response, PJSIP_H_CSEQ, nullptr));
    auto *via = static_cast<const pjsip_via_hdr *>(pjsip_msg_find_hdr(response, PJSIP_H_VIA, nullptr));
    if (!callId || !cseq || !via)
        return false;
    const std::string id = text(callId->id);
    const std::string branch = text(via->branch_param);
    std::lock_guard<std::mutex> lock(g_requestsLock);
    for (const TimerRequest &request : g_requests) {
        if (request.cseq == cseq->cseq && request.callId == id && request.branch == branch)
            return request.supportsTimer;
    }
    return false;
}

pj_status_t onResponse(pjsip_tx_data *tdata)
{
    pjsip_msg *msg = tdata->msg;
    if (msg->line.status.code / 100 != 2)
        return PJ_SUCCESS;
    auto *cseq = static_cast<const pjsip_cseq_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CSEQ, nullptr));
    const pjsip_sess_expires_hdr *expires = sessionExpires(msg);
    if (!cseq || !isInviteOrUpdate(cseq->method) || !expires || namesTimer(msg, PJSIP_H_REQUIRE))
        return PJ_SUCCESS;
    const bool farEndRefreshes = pj_stricmp2(&expires->refresher, "uac") == 0;
    const bool weRefresh = pj_stricmp2(&expires->refresher, "uas") == 0;
    if (!farEndRefreshes && !(weRefresh && requestSupportedTimer(msg)))
        return PJ_SUCCESS;
    auto *require = static_cast<pjsip_require_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_REQUIRE, nullptr));
    if (!require || require->count >= PJSIP_GENERIC_ARRAY_MAX_COUNT) {
        require = pjsip_require_hdr_create(tdata->pool);
        if (!require)
            return PJ_SUCCESS;
        pjsip_msg_add_hdr(msg, reinterpret_cast<pjsip_hdr *>(require));
    }
    require->values[require->count++] = kTimer;
    // Printed again with the header (a retransmission finds it there already).
    pjsip_tx_data_invalidate_msg(tdata);
    return PJ_SUCCESS;
}

} // namespace

namespace zorv_internal {

pj_status_t registerSessionTimerModule()
{
    {
        std::lock_guard<std::mutex> lock(g_requestsLock);
        for (TimerRequest &request : g_requests)
            request = TimerRequest();
        g_nextRequest = 0;
    }
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_sessionTimerModule);
}

} // namespace zorv_internal
