#pragma once

// The moment the SIP stack hands an INVITE to its transport: a module just
// above the transport layer stamps every outgoing INVITE (the message is
// printed by then). Register it once the stack runs.

#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <chrono>

namespace invitestamp {

inline long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The last INVITE's stamp in nowNs() time; 0 until one is sent after a reset.
inline std::atomic<long long> &sentAt()
{
    static std::atomic<long long> stamp {0};
    return stamp;
}

inline pj_status_t onTxRequest(pjsip_tx_data *tdata)
{
    if (tdata->msg->line.req.method.id == PJSIP_INVITE_METHOD)
        sentAt() = nowNs();
    return PJ_SUCCESS;
}

inline bool registerModule()
{
    static pjsip_module stamp
        = {nullptr, nullptr, {const_cast<char *>("mod-invite-stamp"), 16}, -1, PJSIP_MOD_PRIORITY_TRANSPORT_LAYER - 1,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &onTxRequest, nullptr, nullptr};
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &stamp) == PJ_SUCCESS;
}

} // namespace invitestamp
