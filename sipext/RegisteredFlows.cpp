// Noting the addresses of registrars that accepted a REGISTER.

#include "RegisteredFlows.h"

#include <mutex>
#include <set>
#include <string>

namespace sipext {

namespace {

// Watches incoming responses for 2xx answers to REGISTER and keeps their source addresses, so a
// later message can be matched by its own source.
std::mutex g_lock;
std::set<std::string> g_flows; // g_lock; "address:port" of each accepting registrar

std::string flowOf(const pjsip_rx_data *rdata)
{
    return std::string(rdata->pkt_info.src_name) + ":" + std::to_string(rdata->pkt_info.src_port);
}

pj_bool_t onResponse(pjsip_rx_data *rdata)
{
    const pjsip_msg *msg = rdata->msg_info.msg;
    if (rdata->msg_info.cseq && pjsip_method_cmp(&rdata->msg_info.cseq->method, &pjsip_register_method) == 0
        && msg->line.status.code / 100 == 2) {
        std::lock_guard<std::mutex> lock(g_lock);
        // Once 16 addresses are held, further ones are not noted until forgetRegisteredFlows
        // empties the set.
        if (g_flows.size() < 16)
            g_flows.insert(flowOf(rdata));
    }
    return PJ_FALSE; // only watching
}

// The priority places this module just ahead of the transaction layer on receipt; behind it,
// responses belonging to a transaction would be consumed before onResponse saw them.
pjsip_module g_module
    = {nullptr, nullptr, {const_cast<char *>("mod-registered-flows"), 20}, -1, PJSIP_MOD_PRIORITY_TRANSPORT_LAYER + 1,
        nullptr, nullptr, nullptr, nullptr, nullptr, &onResponse, nullptr, nullptr, nullptr};

} // namespace

pj_status_t registerRegisteredFlowsModule(pjsip_endpoint *endpoint)
{
    // Addresses from an earlier stack run must not count for the new one.
    forgetRegisteredFlows();
    return pjsip_endpt_register_module(endpoint, &g_module);
}

void forgetRegisteredFlows()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_flows.clear();
}

bool cameOverRegisteredFlow(const pjsip_rx_data *rdata)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_flows.count(flowOf(rdata)) != 0;
}

} // namespace sipext
