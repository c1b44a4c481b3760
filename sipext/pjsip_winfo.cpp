// The watcher-information package on the shared event-package client.

#include "pjsip_winfo.h"

#include "EventPackageClient.h"
#include "PresenceDocuments.h"

#include <pjsip-simple/errno.h>

#include <deque>
#include <mutex>
#include <utility>

using namespace sipext;

namespace {

// Describes the watcher package to the shared client and keeps the full watcher lists beside it.
// The client's state holds just the number of watchers; the lists are in g_lists, keyed by
// subscription and guarded by g_listsLock. pjsip_winfo_get_status needs both: it asks the client
// for the count, then looks for the kept list that matches it.
pj_status_t readWatchers(pj_pool_t *pool, const char *text, size_t length, int *state, bool *valid)
{
    WatcherInfo info;
    // A body that cannot be read leaves state and valid untouched.
    if (!readWatcherInfo(pool, text, length, info))
        return PJSIP_SIMPLE_EBADCONTENT;
    *state = static_cast<int>(info.watchers.size());
    *valid = true;
    return PJ_SUCCESS;
}

// The last accepted watcher list of each subscription, the newest last; a few
// subscriptions at most (the oldest go first).
constexpr size_t kKeptLists = 16;
std::mutex g_listsLock;
// The pointer is only compared, never followed, so an entry may outlive its subscription.
std::deque<std::pair<const pjsip_evsub *, WatcherInfo>> g_lists; // g_listsLock

void keepWatchers(pjsip_evsub *sub, pj_pool_t *pool, const char *text, size_t length)
{
    WatcherInfo info;
    // Parsed before the lock is taken, to hold it briefly. A failure keeps the earlier list.
    if (!readWatcherInfo(pool, text, length, info))
        return;
    std::lock_guard<std::mutex> lock(g_listsLock);
    // The old entry is removed rather than overwritten, so the new one goes to the end and counts
    // as the newest.
    for (auto it = g_lists.begin(); it != g_lists.end(); ++it) {
        if (it->first == sub) {
            g_lists.erase(it);
            break;
        }
    }
    g_lists.emplace_back(sub, std::move(info));
    // A 17th subscription pushes out the list that was updated longest ago.
    if (g_lists.size() > kKeptLists)
        g_lists.pop_front();
}

EventPackageClient g_package = {
    {nullptr, nullptr, {const_cast<char *>("mod-winfo"), 9}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    "presence.winfo",
    PJSIP_WINFO_DEFAULT_EXPIRES,
    1,
    {{const_cast<char *>("application/watcherinfo+xml"), 27}, {nullptr, 0}},
    &readWatchers,
    &keepWatchers,
};

} // namespace

pj_status_t pjsip_winfo_init_module(pjsip_endpoint *endpt, pjsip_module *mod_evsub)
{
    if (!endpt)
        return PJ_EINVAL;
    return initEventPackage(&g_package, endpt, mod_evsub);
}

pjsip_module *pjsip_winfo_instance()
{
    return &g_package.module;
}

pj_status_t pjsip_winfo_create_uac(
    pjsip_dialog *dlg, const pjsip_evsub_user *user_cb, unsigned options, pjsip_evsub **p_evsub)
{
    return createEventClient(&g_package, dlg, user_cb, options, p_evsub);
}

pj_status_t pjsip_winfo_initiate(pjsip_evsub *sub, int expires, pjsip_tx_data **p_tdata)
{
    return initiateEventClient(sub, expires, p_tdata);
}

pj_status_t pjsip_winfo_send_request(pjsip_evsub *sub, pjsip_tx_data *tdata)
{
    return pjsip_evsub_send_request(sub, tdata);
}

pj_status_t pjsip_winfo_terminate(pjsip_evsub *sub, pj_bool_t notify)
{
    return pjsip_evsub_terminate(sub, notify);
}

pj_status_t pjsip_winfo_get_watcher_count(pjsip_evsub *sub, int *count)
{
    return getEventClientState(&g_package, sub, count);
}

pj_status_t pjsip_winfo_get_status(pjsip_evsub *sub, WatcherInfo *info)
{
    int count = 0;
    if (!sub || !info)
        return PJ_EINVAL;
    // Only a subscription of this package with an accepted list: a list kept for an
    // ended subscription whose memory a new one reuses is not handed out.
    pj_status_t status = getEventClientState(&g_package, sub, &count);
    if (status != PJ_SUCCESS)
        return status;
    std::lock_guard<std::mutex> lock(g_listsLock);
    for (const auto &kept : g_lists) {
        // The size must agree with the client's count: with a count of 3, a kept list of 2 is
        // passed over and the result is PJSIP_SIMPLE_ENOPRESENCE, as it is for a list already
        // dropped.
        if (kept.first == sub && static_cast<int>(kept.second.watchers.size()) == count) {
            *info = kept.second;
            return PJ_SUCCESS;
        }
    }
    return PJSIP_SIMPLE_ENOPRESENCE;
}
