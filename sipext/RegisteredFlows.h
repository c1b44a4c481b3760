#pragma once

#include <pjsip.h>

// The addresses from which registrars answered a REGISTER with 2xx: requests from
// there arrive over a flow the registrar (or the outbound proxy in front of it) has
// authenticated. A stack module notes them as the answers pass.
namespace sipext {

pj_status_t registerRegisteredFlowsModule(pjsip_endpoint *endpoint);
void forgetRegisteredFlows();
// True when the request came from an address that answered a REGISTER with 2xx.
bool cameOverRegisteredFlow(const pjsip_rx_data *rdata);

} // namespace sipext
