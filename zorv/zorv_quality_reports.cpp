// The voice-quality module follows the stack's accounts: every account zorv adds is
// added to it, every account zorv deletes is removed from it first.

#include "zorv_p.h"

#include "pjsua_perf_metrics.h"

#include <mutex>

namespace {

const char kSender[] = "pjsua_acc.c";

std::mutex g_collectorLock;
std::string g_collector;

} // namespace

namespace zorv_internal {

void setQualityCollector(const std::string &uri)
{
    std::lock_guard<std::mutex> lock(g_collectorLock);
    g_collector = uri;
}

pj_status_t addStackAccount(const pjsua_acc_config &config, pjsua_acc_id *accountId)
{
    pj_status_t status = pjsua_acc_add(&config, PJ_TRUE, accountId);
    if (status != PJ_SUCCESS)
        return status;
    // The account stays added whatever the module answers.
    pj_status_t quality = pjsua_perf_metrics_start();
    if (quality != PJ_SUCCESS) {
        pjsua_perror(kSender, "Error initiating QoE module", quality);
        return PJ_SUCCESS;
    }
    std::string collector;
    {
        std::lock_guard<std::mutex> lock(g_collectorLock);
        collector = g_collector;
    }
    pj_str_t uri = pj_str(const_cast<char *>(collector.c_str()));
    quality = pjsua_perf_metrics_set_collector(*accountId, &uri);
    if (quality == PJ_SUCCESS)
        quality = pjsua_perf_metrics_add_acc(*accountId);
    if (quality != PJ_SUCCESS)
        pjsua_perror(kSender, "Error adding QoE account", quality);
    return PJ_SUCCESS;
}

void deleteStackAccount(pjsua_acc_id accountId)
{
    pjsua_perf_metrics_del_acc(accountId);
    pjsua_acc_del(accountId);
}

} // namespace zorv_internal
