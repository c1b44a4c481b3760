// Two package sets over the framework's single package list.

#include "EventPackageSets.h"

#include <pjlib.h>
#include <pjsip-simple/errno.h>

#include <string>
#include <vector>

namespace {

// Keeps, per set, a table of event packages with their own expiry, Accept types and option tags,
// next to the framework's single list. Registration checks the table, brings in the framework and
// then stores a copy. Later lookups by event name supply the expiry or rewrite the headers of a
// request already built. A name wanted in both sets has to be registered in set 0 first: set 1
// tolerates a name the framework knows, while set 0 passes that error on.
const char kSender[] = "EventPackageSets";

// The strings are copies, so callers' buffers may go away after registration. The module is only
// pointed to and must outlive the entry, since its id is read to tell whether the entry is still
// live.
struct SetPackage
{
    pjsip_module *module;
    std::string event;
    unsigned expires;
    std::vector<std::string> accept;
    std::vector<std::string> tags;
};

// Written at start-up, read afterwards (see the header).
std::vector<SetPackage> g_sets[PJSIP_EVSUB_SET_COUNT];
pjsip_generic_array_hdr g_ipCentrexAllowEvents;
// Backing storage for the header above: its values are pj_str_t pointers into these strings, so
// both must be rebuilt together.
std::string g_ipCentrexNames[PJSIP_EVSUB_SET_MAX_VALUES];

// Packages of a stack that has been destroyed (their module is no longer registered)
// are forgotten.
void dropStale(std::vector<SetPackage> &set)
{
    // Runs from the back so that an erase shifts only entries already looked at.
    for (size_t i = set.size(); i-- > 0;) {
        if (set[i].module->id < 0)
            set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

SetPackage *find(unsigned set, const pj_str_t &event)
{
    if (set >= PJSIP_EVSUB_SET_COUNT)
        return nullptr;
    for (SetPackage &package : g_sets[set]) {
        // The lengths must agree first, because the comparison covers only the stored name's
        // length; otherwise "dialog" would match "dialog-info". Stale entries are passed over.
        if (package.module->id >= 0 && package.event.size() == static_cast<size_t>(event.slen)
            && pj_ansi_strnicmp(package.event.data(), event.ptr, package.event.size()) == 0)
            return &package;
    }
    return nullptr;
}

void rebuildIpCentrexAllowEvents()
{
    // The init call resets count to 0, so the list is rebuilt whole and not appended to.
    pjsip_generic_array_hdr_init(nullptr, &g_ipCentrexAllowEvents, nullptr);
    g_ipCentrexAllowEvents.type = PJSIP_H_OTHER;
    g_ipCentrexAllowEvents.name = g_ipCentrexAllowEvents.sname = pj_str(const_cast<char *>("Allow-Events"));
    const std::vector<SetPackage> &set = g_sets[PJSIP_EVSUB_SET_IPCENTREX];
    for (size_t i = 0; i < set.size() && i < PJSIP_EVSUB_SET_MAX_VALUES; ++i) {
        g_ipCentrexNames[i] = set[i].event;
        g_ipCentrexAllowEvents.values[g_ipCentrexAllowEvents.count++] = pj_str(g_ipCentrexNames[i].data());
    }
}

// The framework adds every package it learns to its Allow-Events header; a set-1
// package it only learned for routing comes out again.
void removeFromFrameworkAllowEvents(const pj_str_t &event)
{
    auto *allow = const_cast<pjsip_generic_array_hdr *>(
        reinterpret_cast<const pjsip_generic_array_hdr *>(pjsip_evsub_get_allow_events_hdr(nullptr)));
    if (!allow)
        return;
    for (unsigned i = 0; i < allow->count; ++i) {
        if (pj_stricmp(&allow->values[i], &event) == 0) {
            // Closes the gap in place and keeps the order: removing b from a, b, c leaves a, c
            // with count 2.
            for (unsigned j = i + 1; j < allow->count; ++j)
                allow->values[j - 1] = allow->values[j];
            --allow->count;
            return;
        }
    }
}

} // namespace

pj_status_t pjsip_evsub_register_pkg_in_set(pjsip_module *pkg_mod, const pj_str_t *event_name, unsigned expires,
    unsigned accept_cnt, const pj_str_t accept[], unsigned tag_cnt, const pj_str_t tags[], unsigned set)
{
    PJ_ASSERT_RETURN(pkg_mod && event_name && event_name->slen > 0, PJ_EINVAL);
    if (set >= PJSIP_EVSUB_SET_COUNT)
        return PJ_EINVALIDOP;
    // At most 31 values pass, so the 32-place arrays filled in pjsip_evsub_apply_pkg_headers
    // cannot overflow.
    if (accept_cnt >= PJSIP_EVSUB_SET_MAX_VALUES || tag_cnt >= PJSIP_EVSUB_SET_MAX_VALUES)
        return PJ_ETOOMANY;
    // Entries of a destroyed stack would otherwise still count towards the 32 packages a set may
    // hold.
    dropStale(g_sets[set]);
    if (find(set, *event_name))
        return PJSIP_SIMPLE_EPKGEXISTS;
    if (g_sets[set].size() >= PJSIP_EVSUB_SET_MAX_VALUES)
        return PJ_ETOOMANY;
    if (set == PJSIP_EVSUB_SET_STANDARD) {
        pj_status_t status = pjsip_evsub_register_pkg(pkg_mod, event_name, expires, accept_cnt, accept);
        if (status != PJ_SUCCESS)
            return status;
    } else {
        pj_status_t status = pjsip_evsub_register_pkg(pkg_mod, event_name, expires, accept_cnt, accept);
        // The name is taken out of Allow-Events only if this call put it there. When the framework
        // already had it, it belongs to a standard package and must stay advertised.
        if (status == PJ_SUCCESS) {
            removeFromFrameworkAllowEvents(*event_name);
            PJ_LOG(4,
                (kSender, "Event package %.*s is known to the framework through set 1 only",
                    static_cast<int>(event_name->slen), event_name->ptr));
        } else if (status != PJSIP_SIMPLE_EPKGEXISTS) {
            return status;
        }
    }
    SetPackage package {pkg_mod, std::string(event_name->ptr, static_cast<size_t>(event_name->slen)), expires, {}, {}};
    for (unsigned i = 0; i < accept_cnt; ++i)
        package.accept.emplace_back(accept[i].ptr, static_cast<size_t>(accept[i].slen));
    for (unsigned i = 0; i < tag_cnt; ++i)
        package.tags.emplace_back(tags[i].ptr, static_cast<size_t>(tags[i].slen));
    g_sets[set].push_back(std::move(package));
    if (set == PJSIP_EVSUB_SET_IPCENTREX)
        rebuildIpCentrexAllowEvents();
    return PJ_SUCCESS;
}

// Only the tables change here; the set 1 header follows at the next pjsip_evsub_set_allow_events
// call.
void pjsip_evsub_forget_module_pkgs(pjsip_module *pkg_mod)
{
    for (std::vector<SetPackage> &set : g_sets) {
        for (size_t i = set.size(); i-- > 0;) {
            if (set[i].module == pkg_mod)
                set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

const pjsip_generic_array_hdr *pjsip_evsub_set_allow_events(unsigned set)
{
    if (set == PJSIP_EVSUB_SET_STANDARD)
        return reinterpret_cast<const pjsip_generic_array_hdr *>(pjsip_evsub_get_allow_events_hdr(nullptr));
    // Returns the same static header each time, refreshed in place, so a caller that needs a
    // lasting list must copy it.
    if (set == PJSIP_EVSUB_SET_IPCENTREX) {
        dropStale(g_sets[set]);
        rebuildIpCentrexAllowEvents();
        return &g_ipCentrexAllowEvents;
    }
    return nullptr;
}

unsigned pjsip_evsub_set_pkg_expires(unsigned set, const pj_str_t *event_name)
{
    const SetPackage *package = event_name ? find(set, *event_name) : nullptr;
    return package ? package->expires : 0;
}

pj_status_t pjsip_evsub_apply_pkg_headers(unsigned set, const pj_str_t *event_name, pjsip_tx_data *tdata)
{
    PJ_ASSERT_RETURN(event_name && tdata && tdata->msg, PJ_EINVAL);
    const SetPackage *package = find(set, *event_name);
    if (!package)
        return PJ_ENOTFOUND;
    pjsip_msg *msg = tdata->msg;
    // Searches from the start again after each erase until no Accept header is left, so the
    // package's list is the only one sent.
    while (pjsip_hdr *old = static_cast<pjsip_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_ACCEPT, nullptr)))
        pj_list_erase(old);
    pjsip_accept_hdr *accept = pjsip_accept_hdr_create(tdata->pool);
    // Values are duplicated into the request's pool, so the message does not depend on the table
    // afterwards.
    for (const std::string &type : package->accept)
        pj_strdup2(tdata->pool, &accept->values[accept->count++], type.c_str());
    pjsip_msg_add_hdr(msg, reinterpret_cast<pjsip_hdr *>(accept));
    if (!package->tags.empty()) {
        pjsip_supported_hdr *supported = pjsip_supported_hdr_create(tdata->pool);
        for (const std::string &tag : package->tags)
            pj_strdup2(tdata->pool, &supported->values[supported->count++], tag.c_str());
        pjsip_msg_add_hdr(msg, reinterpret_cast<pjsip_hdr *>(supported));
    }
    return PJ_SUCCESS;
}
