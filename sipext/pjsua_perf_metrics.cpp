// The voice-quality PUBLISH sessions of the accounts and the publish operation.

#include "pjsua_perf_metrics.h"

#include "pjsua_perf_metrics_p.h"

#include <pjsip-simple/publish.h>
#include <pjsua-lib/pjsua_internal.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

using namespace sipext;

namespace {

const char kSender[] = "pjsua_perf_metrics";

const pj_str_t kEventNames[PJSUA_PERF_METRICS_EVENTS] = {
    {const_cast<char *>("vq-rtcpxr"), 9},
    {const_cast<char *>("x-registrationMetrics"), 21},
};
const char kDefaultType[] = "application";
const char kDefaultSubtype[] = "vq-rtcpxr";

// Handed to the PUBLISH client; from the account's pool.
struct SessionToken
{
    pjsua_acc_id acc_id;
    int event_index;
};

// From the account's pool; in g_accounts.
struct AccountEntry
{
    PJ_DECL_LIST_MEMBER(AccountEntry);
    pjsip_publishc *sessions[PJSUA_PERF_METRICS_EVENTS];
    pjsua_acc_id acc_id;
};

// One report handed to publish.
struct Report
{
    std::string body;
    std::string type;
    std::string subtype;
    bool retried = false; // after a 412 or 423, once
};

// A session's reports in the order they were handed over: the first one is on its
// way (or waits to go again after a 412 or 423), the others wait for its outcome,
// so that each gets its own outcome and a refused one is the one sent again.
struct SessionReports
{
    std::deque<Report> queue;
    bool inFlight = false; // the first one's PUBLISH awaits its answer
    bool retryPending = false;
    int retryCode = 0;
    pj_uint32_t minExpires = 0;
    // Sends the first one from the stack's timer, where the stack's lock can be taken
    // before the module's.
    pj_timer_entry timer {};
};

// An outcome to report once the module's mutex is released.
struct Outcome
{
    pjsua_acc_id acc_id;
    int index;
    pj_status_t status;
    int code;
};

// Module state: g_mutex guards everything below it.
std::atomic<bool> g_initialized {false};
std::atomic<pjsua_perf_metrics_response_cb> g_responseCb {nullptr};
pj_mutex_t *g_mutex = nullptr;
AccountEntry g_accounts;
std::string g_collectors[PJSUA_MAX_ACC];
pjsua_transport_id g_transports[PJSUA_MAX_ACC];
SessionReports g_reports[PJSUA_MAX_ACC][PJSUA_PERF_METRICS_EVENTS];

pj_status_t onUnload();

pjsip_module g_module = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-pjsua-perf-metrics"), 22},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION,
    nullptr,
    nullptr,
    nullptr,
    &onUnload,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class ModuleLock
{
public:
    ModuleLock() { pj_mutex_lock(g_mutex); }
    ~ModuleLock() { pj_mutex_unlock(g_mutex); }
};

// The stack's global lock, taken before the module's.
class StackLock
{
public:
    StackLock() { PJSUA_LOCK(); }
    ~StackLock() { PJSUA_UNLOCK(); }
};

bool validAccountId(pjsua_acc_id acc_id)
{
    return acc_id >= 0 && acc_id < static_cast<int>(PJSUA_MAX_ACC);
}

AccountEntry *findEntry(pjsua_acc_id acc_id)
{
    for (AccountEntry *entry = g_accounts.next; entry != &g_accounts; entry = entry->next) {
        if (entry->acc_id == acc_id)
            return entry;
    }
    return nullptr;
}

void forgetReport(pjsua_acc_id acc_id, int index)
{
    SessionReports &reports = g_reports[acc_id][index];
    if (reports.timer.id) {
        pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &reports.timer);
        reports.timer.id = 0;
    }
    reports.queue.clear();
    reports.inFlight = reports.retryPending = false;
}

void onResponse(struct pjsip_publishc_cbparam *param);

// Steps 2 to 4 of adding an account, for one event; under both locks.
pj_status_t createSession(pjsua_acc *acc, pjsua_acc_id acc_id, AccountEntry *entry, int index)
{
    auto *token = PJ_POOL_ZALLOC_T(acc->pool, SessionToken);
    token->acc_id = acc_id;
    token->event_index = index;
    pjsip_publishc_opt options;
    pjsip_publishc_opt_default(&options);
    options.queue_request = PJ_TRUE;
    pjsip_publishc *session = nullptr;
    pj_status_t status = pjsip_publishc_create(pjsua_var.endpt, &options, token, &onResponse, &session);
    if (status != PJ_SUCCESS) {
        entry->sessions[index] = nullptr;
        return status;
    }
    pj_str_t collector = pj_str(const_cast<char *>(g_collectors[acc_id].c_str()));
    status = pjsip_publishc_init(
        session, &kEventNames[index], &collector, &acc->cfg.id, &acc->cfg.id, PJSIP_PUBC_EXPIRATION_NOT_SPECIFIED);
    if (status != PJ_SUCCESS) {
        pjsip_publishc_destroy(session);
        entry->sessions[index] = nullptr;
        return status;
    }
    if (acc->cred_cnt)
        pjsip_publishc_set_credentials(session, static_cast<int>(acc->cred_cnt), acc->cred);
    pjsip_publishc_set_route_set(session, &acc->route_set);
    entry->sessions[index] = session;
    return PJ_SUCCESS;
}

// Builds and sends one PUBLISH with the session's first report; under the module lock.
pj_status_t sendReport(pjsua_acc_id acc_id, int index, pjsip_publishc *session)
{
    const Report &report = g_reports[acc_id][index].queue.front();
    pjsip_tx_data *tdata = nullptr;
    pj_status_t status = pjsip_publishc_publish(session, PJ_TRUE, &tdata);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kSender, "Error creating PUBLISH request", status);
        return status;
    }
    if (g_transports[acc_id] != PJSUA_INVALID_ID) {
        pjsip_tpselector selector;
        pjsua_init_tpselector(g_transports[acc_id], &selector);
        pjsip_tx_data_set_transport(tdata, &selector);
    }
    if (pjsua_var.ua_cfg.user_agent.slen) {
        static const pj_str_t userAgent = {const_cast<char *>("User-Agent"), 10};
        pjsip_msg_add_hdr(tdata->msg,
            reinterpret_cast<pjsip_hdr *>(
                pjsip_generic_string_hdr_create(tdata->pool, &userAgent, &pjsua_var.ua_cfg.user_agent)));
    }
    pj_str_t type, subtype, text;
    pj_strdup2(tdata->pool, &type, report.type.c_str());
    pj_strdup2(tdata->pool, &subtype, report.subtype.c_str());
    pj_strdup2(tdata->pool, &text, report.body.c_str());
    tdata->msg->body = pjsip_msg_body_create(tdata->pool, &type, &subtype, &text);
    status = pjsip_publishc_send(session, tdata);
    if (status == PJ_EPENDING)
        return PJ_SUCCESS; // queued behind the request in progress
    if (status != PJ_SUCCESS)
        pjsua_perror(kSender, "Error sending PUBLISH request", status);
    return status;
}

// Splits "type/subtype"; empty: the default type.
bool splitContentType(const pj_str_t *text, std::string &type, std::string &subtype)
{
    if (!text || text->slen <= 0) {
        type = kDefaultType;
        subtype = kDefaultSubtype;
        return true;
    }
    std::string whole(text->ptr, static_cast<size_t>(text->slen));
    size_t slash = whole.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == whole.size())
        return false;
    for (unsigned char c : whole) {
        if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',')
            return false;
    }
    type = whole.substr(0, slash);
    subtype = whole.substr(slash + 1);
    return subtype.find('/') == std::string::npos;
}

void reportOutcome(pjsua_acc_id acc_id, int index, pj_status_t status, int code)
{
    if (status == PJ_SUCCESS && code / 100 != 2)
        status = PJSIP_ERRNO_FROM_SIP_STATUS(code); // a refusal or a timeout is no success
    if (status != PJ_SUCCESS)
        PJ_LOG(1,
            (kSender, "PUBLISH of %.*s for account %d failed (%d)", static_cast<int>(kEventNames[index].slen),
                kEventNames[index].ptr, acc_id, code));
    if (pjsua_perf_metrics_response_cb cb = g_responseCb)
        cb(acc_id, index, status, code);
}

void onSessionTimer(pj_timer_heap_t *, pj_timer_entry *entry);

// Lets the stack's timer send the session's first report; under the module lock.
// False when it cannot be scheduled.
bool scheduleSend(pjsua_acc_id acc_id, int index)
{
    SessionReports &reports = g_reports[acc_id][index];
    if (reports.timer.id)
        return true;
    pj_timer_entry_init(&reports.timer, 1,
        reinterpret_cast<void *>(static_cast<pj_ssize_t>(acc_id * PJSUA_PERF_METRICS_EVENTS + index)), &onSessionTimer);
    pj_time_val now = {0, 0};
    if (pjsip_endpt_schedule_timer(pjsua_var.endpt, &reports.timer, &now) == PJ_SUCCESS)
        return true;
    reports.timer.id = 0;
    return false;
}

// Ends the session's first report with its outcome and lets the next one go; under
// the module lock.
void finishFirst(pjsua_acc_id acc_id, int index, pj_status_t status, int code, std::vector<Outcome> &outcomes)
{
    SessionReports &reports = g_reports[acc_id][index];
    reports.inFlight = reports.retryPending = false;
    reports.queue.pop_front();
    outcomes.push_back({acc_id, index, status, code});
    if (!reports.queue.empty() && !scheduleSend(acc_id, index)) {
        // No timer to send them: the waiting reports fail here.
        for (size_t i = 0; i < reports.queue.size(); ++i)
            outcomes.push_back({acc_id, index, PJ_ENOMEM, 0});
        reports.queue.clear();
    }
}

// Sends the session's first report unless it is on its way; a send that fails at
// once without reaching the response callback ends it. Under the module lock.
pj_status_t sendFirst(pjsua_acc_id acc_id, int index, pjsip_publishc *session, std::vector<Outcome> &outcomes)
{
    SessionReports &reports = g_reports[acc_id][index];
    if (reports.inFlight || reports.queue.empty())
        return PJ_SUCCESS;
    reports.inFlight = true;
    const pj_status_t status = session ? sendReport(acc_id, index, session) : PJ_EINVALIDOP;
    // Otherwise the response callback, called within the send, has ended it.
    if (status != PJ_SUCCESS && reports.inFlight)
        finishFirst(acc_id, index, status, 0, outcomes);
    return status;
}

void reportOutcomes(const std::vector<Outcome> &outcomes)
{
    for (const Outcome &outcome : outcomes)
        reportOutcome(outcome.acc_id, outcome.index, outcome.status, outcome.code);
}

// The session's first report goes from the stack's timer: again after a 412 (on a
// new session) or a 423 (with the collector's Min-Expires), or once the reports
// before it have their outcome.
void onSessionTimer(pj_timer_heap_t *, pj_timer_entry *entry)
{
    auto key = reinterpret_cast<pj_ssize_t>(entry->user_data);
    auto acc_id = static_cast<pjsua_acc_id>(key / PJSUA_PERF_METRICS_EVENTS);
    int index = static_cast<int>(key % PJSUA_PERF_METRICS_EVENTS);
    if (!g_initialized)
        return;
    std::vector<Outcome> outcomes;
    {
        StackLock stackLock;
        ModuleLock lock;
        entry->id = 0;
        SessionReports &reports = g_reports[acc_id][index];
        AccountEntry *accountEntry = findEntry(acc_id);
        if (!accountEntry || reports.queue.empty() || reports.inFlight || !pjsua_acc_is_valid(acc_id))
            return;
        pj_status_t status = PJ_SUCCESS;
        const int code = reports.retryPending ? reports.retryCode : 0;
        if (reports.retryPending) {
            reports.retryPending = false;
            if (code == PJSIP_SC_CONDITIONAL_REQUEST_FAILED) {
                // The collector has forgotten the publication: a new session starts a
                // new one, without the stale entity tag.
                if (accountEntry->sessions[index])
                    pjsip_publishc_destroy(accountEntry->sessions[index]);
                accountEntry->sessions[index] = nullptr;
                status = createSession(&pjsua_var.acc[acc_id], acc_id, accountEntry, index);
            } else if (accountEntry->sessions[index]) {
                pjsip_publishc_update_expires(accountEntry->sessions[index], reports.minExpires);
            }
        }
        if (status == PJ_SUCCESS && accountEntry->sessions[index])
            sendFirst(acc_id, index, accountEntry->sessions[index], outcomes);
        else
            finishFirst(acc_id, index, status == PJ_SUCCESS ? PJ_EINVALIDOP : status, code, outcomes);
    }
    reportOutcomes(outcomes);
}

void onResponse(struct pjsip_publishc_cbparam *param)
{
    auto *token = static_cast<SessionToken *>(param->token);
    if (!g_initialized || !token)
        return;
    const pjsua_acc_id acc_id = token->acc_id;
    const int index = token->event_index;
    std::vector<Outcome> outcomes;
    {
        ModuleLock lock;
        AccountEntry *entry = findEntry(acc_id);
        if (!entry || entry->sessions[index] != param->pubc)
            return; // a session already replaced or removed
        SessionReports &reports = g_reports[acc_id][index];
        if (!reports.inFlight || reports.queue.empty())
            return; // no report of ours
        reports.inFlight = false;
        Report &report = reports.queue.front();
        pj_uint32_t minExpires = 0;
        if (param->code == PJSIP_SC_INTERVAL_TOO_BRIEF && param->rdata) {
            auto *header = static_cast<pjsip_min_expires_hdr *>(
                pjsip_msg_find_hdr(param->rdata->msg_info.msg, PJSIP_H_MIN_EXPIRES, nullptr));
            minExpires = header ? header->ivalue : 0;
        }
        const bool retry = param->status == PJ_SUCCESS && !report.retried
            && (param->code == PJSIP_SC_CONDITIONAL_REQUEST_FAILED
                || (param->code == PJSIP_SC_INTERVAL_TOO_BRIEF && minExpires));
        if (retry) {
            report.retried = true;
            reports.retryPending = true;
            reports.retryCode = param->code;
            reports.minExpires = minExpires;
            if (scheduleSend(acc_id, index))
                return;
        }
        finishFirst(acc_id, index, param->status, param->code, outcomes);
    }
    reportOutcomes(outcomes);
}

pj_status_t onUnload()
{
    if (g_mutex) {
        pj_mutex_lock(g_mutex);
        for (AccountEntry *entry = g_accounts.next; entry != &g_accounts; entry = entry->next) {
            for (pjsip_publishc *&session : entry->sessions) {
                if (session)
                    pjsip_publishc_destroy(session);
                session = nullptr;
            }
        }
        pj_list_init(&g_accounts);
        for (int acc = 0; acc < static_cast<int>(PJSUA_MAX_ACC); ++acc) {
            g_collectors[acc].clear();
            for (int index = 0; index < PJSUA_PERF_METRICS_EVENTS; ++index)
                forgetReport(acc, index);
        }
        resetCallRecords();
        g_initialized = false;
        pj_mutex_unlock(g_mutex);
        pj_mutex_destroy(g_mutex);
        g_mutex = nullptr;
    }
    g_module.id = -1;
    return PJ_SUCCESS;
}

} // namespace

namespace sipext {

bool perfMetricsLock()
{
    if (!g_initialized || !g_mutex)
        return false;
    pj_mutex_lock(g_mutex);
    return true;
}

void perfMetricsUnlock()
{
    pj_mutex_unlock(g_mutex);
}

bool perfMetricsHasSession(pjsua_acc_id acc_id, int event_index)
{
    AccountEntry *entry = findEntry(acc_id);
    return entry && event_index >= 0 && event_index < PJSUA_PERF_METRICS_EVENTS && entry->sessions[event_index];
}

} // namespace sipext

pj_status_t pjsua_perf_metrics_start(void)
{
    if (g_initialized)
        return PJ_SUCCESS;
    if (!pjsua_var.endpt || !pjsua_var.pool)
        return PJ_EINVALIDOP;
    pj_list_init(&g_accounts);
    for (pjsua_transport_id &transport : g_transports)
        transport = PJSUA_INVALID_ID;
    pj_status_t status = pj_mutex_create_recursive(pjsua_var.pool, "pjsip_perf_metrics_mutex", &g_mutex);
    if (status != PJ_SUCCESS)
        return status;
    // Its unload, when the stack's endpoint goes, ends every session.
    status = pjsip_endpt_register_module(pjsua_var.endpt, &g_module);
    if (status != PJ_SUCCESS) {
        pj_mutex_destroy(g_mutex);
        g_mutex = nullptr;
        return status;
    }
    g_initialized = true;
    return PJ_SUCCESS;
}

pj_status_t pjsua_perf_metrics_set_collector(pjsua_acc_id acc_id, const pj_str_t *uri)
{
    if (!validAccountId(acc_id))
        return PJ_EINVAL;
    std::string value = uri && uri->slen > 0 ? std::string(uri->ptr, static_cast<size_t>(uri->slen)) : std::string();
    if (g_initialized) {
        ModuleLock lock;
        g_collectors[acc_id] = value;
    } else {
        g_collectors[acc_id] = value;
    }
    return PJ_SUCCESS;
}

pj_status_t pjsua_perf_metrics_add_acc(pjsua_acc_id acc_id)
{
    if (!g_initialized)
        return PJ_EINVALIDOP;
    if (!validAccountId(acc_id) || !pjsua_acc_is_valid(acc_id))
        return PJ_EINVAL;
    pj_status_t status = PJ_SUCCESS;
    {
        StackLock stackLock;
        ModuleLock lock;
        if (g_collectors[acc_id].empty())
            return PJ_SUCCESS;
        pjsua_acc *acc = &pjsua_var.acc[acc_id];
        g_transports[acc_id] = acc->cfg.transport_id;
        for (int index = 0; index < PJSUA_PERF_METRICS_EVENTS && status == PJ_SUCCESS; ++index) {
            AccountEntry *entry = findEntry(acc_id);
            if (!entry) {
                entry = PJ_POOL_ZALLOC_T(acc->pool, AccountEntry);
                entry->acc_id = acc_id;
                pj_list_push_back(&g_accounts, entry);
            }
            status = createSession(acc, acc_id, entry, index);
        }
        if (status == PJ_SUCCESS)
            return PJ_SUCCESS;
    }
    pjsua_perror(kSender, "Error creating PUBLISH session", status);
    pjsua_perf_metrics_del_acc(acc_id);
    return status;
}

pj_status_t pjsua_perf_metrics_del_acc(pjsua_acc_id acc_id)
{
    if (!g_initialized) {
        PJ_LOG(1, (kSender, "Error deleting PUBLISH account: module not initialised"));
        return PJ_EINVALIDOP;
    }
    if (!validAccountId(acc_id))
        return PJ_EINVAL;
    StackLock stackLock;
    ModuleLock lock;
    AccountEntry *entry = findEntry(acc_id);
    if (!entry) {
        PJ_LOG(1, (kSender, "Error deleting PUBLISH account: event not created"));
        return PJ_EINVAL;
    }
    pj_status_t result = PJ_SUCCESS;
    for (int index = 0; index < PJSUA_PERF_METRICS_EVENTS; ++index) {
        forgetReport(acc_id, index);
        if (!entry->sessions[index])
            continue;
        if (pjsip_publishc_destroy(entry->sessions[index]) != PJ_SUCCESS) {
            PJ_LOG(1, (kSender, "Error deleting PUBLISH account: session not destroyed"));
            result = PJ_EINVAL;
        }
        entry->sessions[index] = nullptr;
    }
    pj_list_erase(entry);
    g_transports[acc_id] = PJSUA_INVALID_ID;
    return result;
}

pj_status_t pjsua_perf_metrics_publish(
    pjsua_acc_id acc_id, int event_index, const pj_str_t *body, const pj_str_t *content_type)
{
    if (!g_initialized) {
        PJ_LOG(1, (kSender, "Error creating PUBLISH request: module not initialised"));
        return PJ_EINVALIDOP;
    }
    ModuleLock lock;
    if (!validAccountId(acc_id) || !perfMetricsHasSession(acc_id, event_index)) {
        PJ_LOG(1, (kSender, "Error creating PUBLISH request: event not created"));
        return PJ_EINVAL;
    }
    Report report;
    if (!splitContentType(content_type, report.type, report.subtype)) {
        PJ_LOG(1, (kSender, "Error creating PUBLISH request: bad content type"));
        return PJ_EINVAL;
    }
    report.body = body && body->slen > 0 ? std::string(body->ptr, static_cast<size_t>(body->slen)) : std::string();
    SessionReports &reports = g_reports[acc_id][event_index];
    reports.queue.push_back(std::move(report));
    if (reports.queue.size() > 1)
        return PJ_SUCCESS; // goes once the reports before it have their outcome
    // A report the stack refuses at once is ended by the response callback, or here:
    // its error is returned.
    std::vector<Outcome> unreported;
    return sendFirst(acc_id, event_index, findEntry(acc_id)->sessions[event_index], unreported);
}

void pjsua_perf_metrics_set_response_cb(pjsua_perf_metrics_response_cb cb)
{
    g_responseCb = cb;
}
