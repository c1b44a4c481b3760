// Ends the finished transactions that still hold a closed SIP transport.
//
// A UDP transaction that has its final answer stays for timer K (5 s, 32 s for the
// server side and refused INVITEs) to absorb retransmissions, and keeps a reference
// on its transport the whole time; a closed transport, and its socket, only goes
// with the last of them. Quick sign-in / sign-out cycles would pile up those
// sockets until the stack's I/O handles run out. Once the line's transport is
// closed nothing can arrive on it any more, so its finished transactions end there
// and then.

#include "zorv_p.h"

#include <deque>
#include <mutex>

using namespace zorv_internal;

namespace {

// Keys of the transactions seen lately; the oldest go first beyond the cap.
constexpr size_t kMaxKeys = 256;
std::mutex g_keysLock;
std::deque<std::string> g_keys; // g_keysLock

void rememberKey(pjsip_rx_data *rdata, pjsip_role_e role, const pjsip_method &method)
{
    pj_str_t key;
    if (pjsip_tsx_create_key(rdata->tp_info.pool, &key, role, &method, rdata) != PJ_SUCCESS)
        return;
    std::lock_guard<std::mutex> lock(g_keysLock);
    g_keys.emplace_back(key.ptr, static_cast<size_t>(key.slen));
    if (g_keys.size() > kMaxKeys)
        g_keys.pop_front();
}

pj_bool_t onRequest(pjsip_rx_data *rdata)
{
    const pjsip_method &method = rdata->msg_info.msg->line.req.method;
    if (method.id != PJSIP_ACK_METHOD)
        rememberKey(rdata, PJSIP_ROLE_UAS, method);
    return PJ_FALSE;
}

pj_bool_t onResponse(pjsip_rx_data *rdata)
{
    if (rdata->msg_info.cseq && rdata->msg_info.msg->line.status.code >= 200)
        rememberKey(rdata, PJSIP_ROLE_UAC, rdata->msg_info.cseq->method);
    return PJ_FALSE;
}

pjsip_module g_transportReleaseModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-transport-release"), 26},
    -1,
    PJSIP_MOD_PRIORITY_TSX_LAYER - 1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onRequest,
    &onResponse,
    nullptr,
    nullptr,
    nullptr,
};

// Stack timer, no other lock held: the transaction whose answer closed the
// transport has finished its own state change by now.
void endFinishedTransactions(void *)
{
    std::deque<std::string> keys;
    {
        std::lock_guard<std::mutex> lock(g_keysLock);
        keys.swap(g_keys);
    }
    std::deque<std::string> kept;
    int ended = 0;
    for (std::string &text : keys) {
        pj_str_t key = pj_str(&text[0]);
        pjsip_transaction *tsx = pjsip_tsx_layer_find_tsx(&key, PJ_TRUE);
        if (!tsx)
            continue;
        const bool closedTransport = tsx->transport && tsx->transport->is_shutdown;
        if (closedTransport && tsx->state == PJSIP_TSX_STATE_COMPLETED) {
            pjsip_tsx_terminate(tsx, tsx->status_code);
            ++ended;
        } else {
            kept.push_back(std::move(text));
        }
        pj_grp_lock_release(tsx->grp_lock);
    }
    if (ended > 0)
        zorvLog(4, "released the closed transport from %d finished transaction(s)", ended);
    std::lock_guard<std::mutex> lock(g_keysLock);
    for (auto it = kept.rbegin(); it != kept.rend() && g_keys.size() < kMaxKeys; ++it)
        g_keys.push_front(std::move(*it));
}

} // namespace

namespace zorv_internal {

pj_status_t registerTransportReleaseModule()
{
    {
        std::lock_guard<std::mutex> lock(g_keysLock);
        g_keys.clear();
    }
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_transportReleaseModule);
}

void releaseClosedTransport()
{
    if (pjsua_schedule_timer2(&endFinishedTransactions, nullptr, 0) != PJ_SUCCESS)
        zorvLog(2, "unable to schedule the release of the closed transport");
}

} // namespace zorv_internal
