// IP Centrex monitoring subscriptions: the module, the buddy tables and the readers
// of their NOTIFYs.

#include "pjsua_ipcentrex.h"

#include "AccountSubscription.h"
#include "EventPackageSets.h"
#include "ReceivedBody.h"
#include "StackDialogLock.h"

#include <pjsip-simple/errno.h>
#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace sipext;

namespace {

// Keeps one table of watched SIP addresses per event package and runs a client subscription for
// each address that wants monitoring. An added address is parsed into a table entry, refreshBuddy
// compares the entry's wish with its subscription, and startSubscription or sendBuddySubscribe
// does the signalling. Answers arrive through g_subscriptionCallbacks, which find the entry
// through the subscription's module data and store results under the same index.
// pjsip_ipcentrex_init_module has to run first, because the module id it obtains is the key to
// that data.
const char kSender[] = "pjsua_ipcentrex";

struct Package
{
    const char *event;
    const char *accept;
};

// Indexed by the package numbers 0 to 2, so the row order has to follow the enum: row 2 must stay
// the message summary. The same event name registers a package and later creates its
// subscriptions.
const Package kPackages[PJSUA_IPCENTREX_PACKAGES] = {
    {"presence", "application/pidf+xml"},
    {"dialog", "application/dialog-info+xml"},
    {"message-summary", "application/simple-message-summary"},
};

// Global lock.
struct Buddy
{
    int index = 0;
    int package = 0;
    std::string uri; // empty: free
    // Filled by onTsxState from the first usable 2xx answer and not overwritten while the entry is
    // in use.
    std::string contact;
    // user, host and port are the parsed parts of uri that pjsua_ipcentrex_buddy_find compares, so
    // a lookup parses only the address it was given.
    std::string user;
    std::string displayName;
    std::string host;
    int port = 5060;
    // The caller's wish, which can differ from what is running; refreshBuddy brings sub into line
    // with it.
    bool monitor = false;
    void *userData = nullptr;
    // Cleared together with sub. StackDialogLock is given the address of this field to lock the
    // dialog that belongs to the entry.
    pjsip_dialog *dlg = nullptr;
    pjsip_evsub *sub = nullptr;
    std::string termReason;
};

pj_status_t unloadModule();

// The id stays -1 until the endpoint registers the module, and the functions here test it to learn
// whether they may work. The 13 is the length of the name and has to change with it.
pjsip_module g_module
    = {nullptr, nullptr, {const_cast<char *>("mod-ipcentrex"), 13}, -1, PJSIP_MOD_PRIORITY_DIALOG_USAGE, nullptr,
        nullptr, nullptr, &unloadModule, nullptr, nullptr, nullptr, nullptr, nullptr};

Buddy g_buddies[PJSUA_IPCENTREX_PACKAGES][PJSUA_IPCENTREX_MAX_BUDDIES];
// Number of entries with a non-empty uri: raised in pjsua_ipcentrex_buddy_add, lowered in
// clearBuddy.
int g_counts[PJSUA_IPCENTREX_PACKAGES] = {};
// The result tables use the buddy index, but each belongs to one package: index 5 here and index 5
// in g_dialogState describe unrelated buddies.
IpCentrexPresence g_presence[PJSUA_IPCENTREX_MAX_BUDDIES];
int g_dialogState[PJSUA_IPCENTREX_MAX_BUDDIES] = {};
MessageSummary g_summary[PJSUA_IPCENTREX_MAX_BUDDIES];
pjsua_ipcentrex_callbacks g_callbacks {}; // global lock
pj_timer_entry g_timer;
// Clearing this while a timer pass is running makes that pass the last one.
bool g_timerRunning = false;

// The stack forgets the framework's packages with the endpoint; the set does the same.
pj_status_t unloadModule()
{
    pjsip_evsub_forget_module_pkgs(&g_module);
    return PJ_SUCCESS;
}

bool validPackage(int package)
{
    return package >= 0 && package < PJSUA_IPCENTREX_PACKAGES;
}

bool validIndex(int index)
{
    return index >= 0 && index < PJSUA_IPCENTREX_MAX_BUDDIES;
}

pj_str_t eventName(int package)
{
    return pj_str(const_cast<char *>(kPackages[package].event));
}

// Null when the module is not registered, since a negative id cannot select module data, and for a
// subscription whose link to its entry was cut by storing null.
Buddy *buddyOf(pjsip_evsub *sub)
{
    if (g_module.id < 0)
        return nullptr;
    return static_cast<Buddy *>(pjsip_evsub_get_mod_data(sub, g_module.id));
}

void resetResult(int package, int index)
{
    if (package == PJSUA_IPCENTREX_PRESENCE)
        g_presence[index] = IpCentrexPresence();
    else if (package == PJSUA_IPCENTREX_DIALOG)
        g_dialogState[index] = kIpCentrexDialogNone;
    else
        g_summary[index] = MessageSummary();
}

// Frees the entry: it stops counting; its index stays.
void clearBuddy(Buddy &buddy)
{
    // Only entries in use were counted, so clearing a free one must not lower the count.
    if (!buddy.uri.empty())
        --g_counts[buddy.package];
    // The entry's place in the tables is carried over the reset, because the callbacks read index
    // and package from the entry to find its result record.
    int index = buddy.index;
    int package = buddy.package;
    buddy = Buddy();
    buddy.index = index;
    buddy.package = package;
}

// Every SUBSCRIBE of a buddy: its package's Accept type.
pj_status_t applyPackageHeaders(pjsip_evsub *sub, pjsip_tx_data *tdata)
{
    // The package is known only through the entry, so the module data must be attached before the
    // first SUBSCRIBE is prepared; createClient sees to that.
    Buddy *buddy = buddyOf(sub);
    if (!buddy)
        return PJ_ENOTFOUND;
    pj_str_t event = eventName(buddy->package);
    return pjsip_evsub_apply_pkg_headers(PJSIP_EVSUB_SET_IPCENTREX, &event, tdata);
}

// Sends one SUBSCRIBE within an existing subscription: an expiry of 600 renews it, 0 ends it.
pj_status_t sendBuddySubscribe(pjsip_evsub *sub, int expires)
{
    pjsip_tx_data *tdata = nullptr;
    pj_status_t status = pjsip_evsub_initiate(sub, nullptr, static_cast<pj_uint32_t>(expires), &tdata);
    if (status != PJ_SUCCESS)
        return status;
    pjsua_process_msg_data(tdata, nullptr);
    status = applyPackageHeaders(sub, tdata);
    if (status != PJ_SUCCESS) {
        // The request was not handed to pjsip_evsub_send_request, so its reference has to be
        // dropped here or the buffer would leak.
        pjsip_tx_data_dec_ref(tdata);
        return status;
    }
    return pjsip_evsub_send_request(sub, tdata);
}

// Global lock (and the dialog's, when there is one) held.
void unsubscribeBuddy(Buddy &buddy)
{
    pjsip_evsub *sub = buddy.sub;
    if (!sub)
        return;
    // A finished subscription can carry no further request, so only the links are dropped.
    if (pjsip_evsub_get_state(sub) == PJSIP_EVSUB_STATE_TERMINATED) {
        buddy.sub = nullptr;
        buddy.dlg = nullptr;
        return;
    }
    // On success the links stay in place: the entry remains tied to the subscription until onState
    // sees it TERMINATED and frees the entry.
    pj_status_t status = sendBuddySubscribe(sub, 0);
    if (status != PJ_SUCCESS) {
        // The entry lets go of the subscription before it is ended locally, so a callback for it
        // finds no buddy. The entry itself stays in use with its address.
        buddy.sub = nullptr;
        buddy.dlg = nullptr;
        pjsip_evsub_set_mod_data(sub, g_module.id, nullptr);
        pjsip_evsub_terminate(sub, PJ_FALSE);
        pjsua_perror(kSender, "Unable to unsubscribe presence", status);
    }
}

void onState(pjsip_evsub *sub, pjsip_event *event);
void onTsxState(pjsip_evsub *sub, pjsip_transaction *tsx, pjsip_event *event);
void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **, pjsip_hdr *, pjsip_msg_body **);
void onClientRefresh(pjsip_evsub *sub);

// Positions follow the members of pjsip_evsub_user. The two null slots are notifier-side
// callbacks, which a subscriber does not need.
const pjsip_evsub_user g_subscriptionCallbacks
    = {&onState, &onTsxState, nullptr, &onRxNotify, &onClientRefresh, nullptr};

// The subscription currently being created, so its module data is set before the first
// SUBSCRIBE goes.
Buddy *g_creating = nullptr;

// Passed to startSubscription as its create function. The signature has no room for a buddy, so
// g_creating carries it in; the global lock keeps two threads from using that variable at once.
pj_status_t createClient(pjsip_dialog *dlg, const pjsip_evsub_user *user, unsigned options, pjsip_evsub **out)
{
    if (!g_creating)
        return PJ_EBUG;
    pj_str_t event = eventName(g_creating->package);
    pj_status_t status = pjsip_evsub_create_uac(dlg, user, &event, options, out);
    if (status == PJ_SUCCESS)
        pjsip_evsub_set_mod_data(*out, g_module.id, g_creating);
    return status;
}

// Global lock and the buddy's dialog lock (none yet) held.
void subscribeBuddy(Buddy &buddy)
{
    // Borrows the text of buddy.uri without copying, so the string must not change until
    // startSubscription has returned.
    pj_str_t uri = pj_str(buddy.uri.data());
    pjsua_acc_id accountId = pjsua_acc_find_for_outgoing(&uri);
    // This and the later failures leave sub null while monitor stays true, so a running timer
    // tries the buddy again on its next pass.
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId))
        return;
    PJ_LOG(4, (kSender, "Using account %d for ipcentrex_buddy %d subscription", accountId, buddy.index));
    pj_pool_t *tmpPool = nullptr;
    pj_str_t contact;
    if (subscriptionContact(kSender, accountId, uri, &contact, &tmpPool) != PJ_SUCCESS)
        return;
    SubscriptionRequest request {
        kSender, accountId, contact, uri, &createClient, &g_subscriptionCallbacks, PJSUA_IPCENTREX_EXPIRES};
    request.prepare = &applyPackageHeaders;
    g_creating = &buddy;
    startSubscription(request, &buddy.dlg, &buddy.sub);
    g_creating = nullptr;
    // Released only after the start, because the request's contact may still refer to memory in
    // this pool.
    if (tmpPool)
        pj_pool_release(tmpPool);
}

// Global lock and the buddy's dialog lock held.
void refreshBuddy(Buddy &buddy)
{
    if (buddy.uri.empty())
        return;
    // When wish and state already agree nothing is sent. A running subscription is not renewed
    // here; onClientRefresh does that.
    if (buddy.monitor && !buddy.sub)
        subscribeBuddy(buddy);
    else if (!buddy.monitor && buddy.sub)
        unsubscribeBuddy(buddy);
}

// For callers that hold no lock. If the locks cannot be had, the buddy is left unchanged and the
// status is returned.
pj_status_t refreshLocked(int package, int index, const char *operation)
{
    Buddy &buddy = g_buddies[package][index];
    StackDialogLock lock(&buddy.dlg, operation);
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    refreshBuddy(buddy);
    return PJ_SUCCESS;
}

void refreshAll(const char *operation)
{
    // Locks are taken per buddy, 3 * 64 = 192 times a pass, so other threads get their turn in
    // between. A buddy whose lock fails is passed over until the next pass.
    for (int package = 0; package < PJSUA_IPCENTREX_PACKAGES; ++package) {
        for (int index = 0; index < PJSUA_IPCENTREX_MAX_BUDDIES; ++index)
            refreshLocked(package, index, operation);
    }
}

void onState(pjsip_evsub *sub, pjsip_event *)
{
    PJSUA_LOCK();
    Buddy *buddy = buddyOf(sub);
    // A subscription the entry has already let go of must not touch it, because the entry may hold
    // another address by now.
    if (!buddy || buddy->sub != sub) {
        PJSUA_UNLOCK();
        return;
    }
    PJ_LOG(4,
        (kSender, "Presence subscription to %.*s is %s", static_cast<int>(buddy->uri.size()), buddy->uri.c_str(),
            pjsip_evsub_get_state_name(sub)));
    bool terminated = pjsip_evsub_get_state(sub) == PJSIP_EVSUB_STATE_TERMINATED;
    buddy->termReason.clear();
    if (terminated) {
        // The reason is cut to 32 characters, which with the terminator fills the 33-byte status
        // field of pjsua_ipcentrex_buddy_info.
        const pj_str_t *reason = pjsip_evsub_get_termination_reason(sub);
        if (reason && reason->slen > 0)
            buddy->termReason.assign(
                reason->ptr, static_cast<size_t>(std::min<pj_ssize_t>(reason->slen, PJSUA_IPCENTREX_REASON_CHARS)));
    }
    // Taken while locked, so the call below uses one consistent set of values even if
    // pjsua_ipcentrex_set_callbacks replaces the hook meanwhile.
    int package = buddy->package;
    int index = buddy->index;
    void (*hook)(int, int) = g_callbacks.on_ipcentrex_buddy_state;
    PJSUA_UNLOCK();
    // The dialog lock stays held: the entry cannot be reused while the hook reads it.
    if (hook)
        hook(package, index);
    if (!terminated)
        return;
    PJSUA_LOCK();
    // Compared again because the entry may have changed while the global lock was released, for
    // instance when the hook deleted the buddy. Clearing it blindly could then wipe an entry that
    // no longer belongs to this subscription.
    if (buddy->sub == sub) {
        clearBuddy(*buddy);
        resetResult(package, index);
    }
    pjsip_evsub_set_mod_data(sub, g_module.id, nullptr);
    PJSUA_UNLOCK();
}

void onTsxState(pjsip_evsub *sub, pjsip_transaction *tsx, pjsip_event *event)
{
    // Lets through only a received 2xx answer to our own SUBSCRIBE: 202 / 100 is 2, while 481 /
    // 100 is 4. The RX_MSG test is also what makes src.rdata the valid member of the event's
    // union; a timeout has no message to read.
    if (tsx->role != PJSIP_ROLE_UAC || pjsip_method_cmp(&tsx->method, &pjsip_subscribe_method) != 0
        || event->type != PJSIP_EVENT_TSX_STATE || event->body.tsx_state.type != PJSIP_EVENT_RX_MSG
        || tsx->status_code / 100 != 2)
        return;
    const pjsip_msg *msg = event->body.tsx_state.src.rdata->msg_info.msg;
    auto *contact = static_cast<const pjsip_contact_hdr *>(pjsip_msg_find_hdr(msg, PJSIP_H_CONTACT, nullptr));
    if (!contact || !contact->uri)
        return;
    char text[256];
    // The printed text is not relied on to be terminated, so the length is used below. A URI that
    // does not fit in 256 bytes gives a negative length, and the contact stays empty.
    int length = pjsip_uri_print(PJSIP_URI_IN_CONTACT_HDR, contact->uri, text, sizeof text);
    PJSUA_LOCK();
    Buddy *buddy = buddyOf(sub);
    if (buddy && buddy->contact.empty() && length > 0)
        buddy->contact.assign(text, static_cast<size_t>(length));
    PJSUA_UNLOCK();
}

// Answers 200 whatever follows, also when the entry is gone or the body cannot be used.
void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **, pjsip_hdr *, pjsip_msg_body **)
{
    *code = PJSIP_SC_OK;
    const char *body = nullptr;
    size_t length = 0;
    bool hasBody = receivedBodyText(rdata, &body, &length);
    PJSUA_LOCK();
    Buddy *buddy = buddyOf(sub);
    if (buddy && buddy->sub == sub) {
        int index = buddy->index;
        switch (buddy->package) {
        // Without a body the presence and dialog records keep their previous values, whereas the
        // message summary is read even then, as text of length 0.
        case PJSUA_IPCENTREX_PRESENCE:
            if (hasBody)
                readIpCentrexPresence(rdata->tp_info.pool, body, length, &g_presence[index]);
            break;
        case PJSUA_IPCENTREX_DIALOG:
            if (hasBody)
                readIpCentrexDialogState(rdata->tp_info.pool, body, length, &g_dialogState[index]);
            break;
        default:
            readMessageSummary(hasBody ? body : "", hasBody ? length : 0, &g_summary[index]);
            break;
        }
    }
    PJSUA_UNLOCK();
}

void onClientRefresh(pjsip_evsub *sub)
{
    PJSUA_LOCK();
    Buddy *buddy = buddyOf(sub);
    if (buddy && buddy->sub == sub) {
        // monitor can be off while the subscription still runs, and then the renewal turns into an
        // un-SUBSCRIBE. A renewal that cannot be sent is logged and the entry keeps its
        // subscription.
        if (buddy->monitor) {
            pj_status_t status = sendBuddySubscribe(sub, PJSUA_IPCENTREX_EXPIRES);
            if (status != PJ_SUCCESS)
                pjsua_perror(kSender, "Unable to refresh subscription", status);
        } else {
            unsubscribeBuddy(*buddy);
        }
    }
    PJSUA_UNLOCK();
}

void onTimer(pj_timer_heap_t *, pj_timer_entry *)
{
    PJSUA_LOCK();
    bool running = g_timerRunning;
    PJSUA_UNLOCK();
    if (!running)
        return;
    // Runs without the global lock because each buddy is locked on its own. The flag is therefore
    // read again afterwards: a shutdown during the pass clears it and the timer is not armed
    // again. The 300 seconds count from the end of the pass.
    refreshAll("pjsua_ipcentrex_timer()");
    PJSUA_LOCK();
    if (g_timerRunning) {
        pj_time_val delay = {PJSUA_IPCENTREX_REFRESH_SECONDS, 0};
        if (pjsua_schedule_timer(&g_timer, &delay) != PJ_SUCCESS)
            g_timerRunning = false;
    }
    PJSUA_UNLOCK();
}

struct ParsedUri
{
    std::string user, displayName, host;
    int port = 5060;
};

// PJSIP_EINVALIDURI or PJSIP_EINVALIDSCHEME for what is no SIP name-address.
pj_status_t parseBuddyUri(const std::string &text, ParsedUri *out)
{
    pj_pool_t *pool = pjsua_pool_create("ipcentrex_buddy", 512, 512);
    if (!pool)
        return PJ_ENOMEM;
    // The parser needs a writable buffer and its result points into that buffer, so it works on a
    // copy that lives until the parts have been copied out.
    std::string copy = text;
    pjsip_uri *uri = pjsip_parse_uri(pool, copy.data(), copy.size(), PJSIP_PARSE_URI_AS_NAMEADDR);
    pj_status_t status = PJ_SUCCESS;
    if (!uri) {
        status = PJSIP_EINVALIDURI;
    } else if (!PJSIP_URI_SCHEME_IS_SIP(uri) && !PJSIP_URI_SCHEME_IS_SIPS(uri)) {
        status = PJSIP_EINVALIDSCHEME;
    } else {
        // The cast holds because PJSIP_PARSE_URI_AS_NAMEADDR wraps even a bare URI in a
        // name-address; its display name is then empty.
        auto *nameAddr = reinterpret_cast<pjsip_name_addr *>(uri);
        auto *sip = static_cast<pjsip_sip_uri *>(pjsip_uri_get_uri(uri));
        out->user = std::string(sip->user.ptr, static_cast<size_t>(sip->user.slen));
        out->host = std::string(sip->host.ptr, static_cast<size_t>(sip->host.slen));
        // Port 0 means the address named none. Storing 5060 lets an address without a port match
        // one that spells it out.
        out->port = sip->port ? sip->port : 5060;
        out->displayName = std::string(nameAddr->display.ptr, static_cast<size_t>(nameAddr->display.slen));
    }
    pj_pool_release(pool);
    return status;
}

bool sameText(const std::string &a, const std::string &b)
{
    // The sizes must agree first, since the comparison covers only a.size() characters: "10" would
    // otherwise equal "100".
    return a.size() == b.size() && pj_ansi_strnicmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

pj_status_t pjsip_ipcentrex_init_module(
    pjsip_endpoint *endpt, pjsip_module *mod_evsub, const pjsua_ipcentrex_callbacks *callbacks)
{
    PJ_ASSERT_RETURN(endpt && mod_evsub, PJ_EINVAL);
    if (g_module.id != -1)
        return PJ_EINVALIDOP;
    // Comes before the packages and tables because registration assigns the module id, and a
    // failure here leaves the tables untouched.
    pj_status_t status = pjsip_endpt_register_module(endpt, &g_module);
    if (status != PJ_SUCCESS)
        return status;
    for (int package = 0; package < PJSUA_IPCENTREX_PACKAGES; ++package) {
        g_counts[package] = 0;
        for (int index = 0; index < PJSUA_IPCENTREX_MAX_BUDDIES; ++index) {
            g_buddies[package][index] = Buddy();
            g_buddies[package][index].index = index;
            g_buddies[package][index].package = package;
            resetResult(package, index);
        }
    }
    for (int package = 0; package < PJSUA_IPCENTREX_PACKAGES && status == PJ_SUCCESS; ++package) {
        pj_str_t event = eventName(package);
        pj_str_t accept = pj_str(const_cast<char *>(kPackages[package].accept));
        status = pjsip_evsub_register_pkg_in_set(
            &g_module, &event, PJSUA_IPCENTREX_EXPIRES, 1, &accept, 0, nullptr, PJSIP_EVSUB_SET_IPCENTREX);
    }
    if (status != PJ_SUCCESS) {
        // Unregistering runs unloadModule, which forgets the packages registered before the
        // failure, and sets the id back to -1 so that the call can be repeated.
        pjsip_endpt_unregister_module(endpt, &g_module);
        return status;
    }
    g_callbacks = callbacks ? *callbacks : pjsua_ipcentrex_callbacks {};
    pj_timer_entry_init(&g_timer, 0, nullptr, &onTimer);
    g_timerRunning = false;
    return PJ_SUCCESS;
}

void pjsua_ipcentrex_set_callbacks(const pjsua_ipcentrex_callbacks *callbacks)
{
    PJSUA_LOCK();
    g_callbacks = callbacks ? *callbacks : pjsua_ipcentrex_callbacks {};
    PJSUA_UNLOCK();
}

pj_status_t pjsua_ipcentrex_start_timer()
{
    PJSUA_LOCK();
    pj_status_t status = PJ_SUCCESS;
    // A second start gives PJ_SUCCESS without scheduling, because an entry that is already in the
    // timer heap must not be added again.
    if (!g_timerRunning) {
        pj_time_val delay = {PJSUA_IPCENTREX_REFRESH_SECONDS, 0};
        status = pjsua_schedule_timer(&g_timer, &delay);
        g_timerRunning = status == PJ_SUCCESS;
    }
    PJSUA_UNLOCK();
    return status;
}

void pjsua_ipcentrex_shutdown(bool unsubscribe)
{
    if (g_module.id < 0)
        return;
    PJSUA_LOCK();
    if (g_timerRunning)
        pjsua_cancel_timer(&g_timer);
    g_timerRunning = false;
    PJSUA_UNLOCK();
    for (auto &buddies : g_buddies) {
        for (Buddy &buddy : buddies) {
            StackDialogLock lock(&buddy.dlg, "pjsua_ipcentrex_shutdown()");
            if (lock.status() != PJ_SUCCESS)
                continue;
            // sub and monitor are read first, because clearBuddy resets both.
            pjsip_evsub *sub = buddy.sub;
            const bool wanted = buddy.monitor; // else its un-SUBSCRIBE went already
            if (!buddy.uri.empty())
                clearBuddy(buddy);
            if (sub) {
                pjsip_evsub_set_mod_data(sub, g_module.id, nullptr);
                // The local end is left out only if unsubscribe is set and an un-SUBSCRIBE is on
                // its way, sent earlier or just now. With unsubscribe false, sendUnsubscribe is
                // not even called; with it true and the send failing, the subscription is ended
                // locally after all.
                if (!(unsubscribe && (!wanted || sipext::sendUnsubscribe(kSender, sub))))
                    pjsip_evsub_terminate(sub, PJ_FALSE);
            }
        }
    }
    pjsua_ipcentrex_set_callbacks(nullptr);
}

pj_status_t pjsua_ipcentrex_buddy_add(int package, const pjsua_buddy_config *config, int *index)
{
    if (!validPackage(package) || !config || !index || config->uri.slen <= 0)
        return PJ_EINVAL;
    if (g_module.id < 0)
        return PJ_EINVALIDOP;
    std::string uri(config->uri.ptr, static_cast<size_t>(config->uri.slen));
    ParsedUri parsed;
    pj_status_t status = parseBuddyUri(uri, &parsed);
    if (status != PJ_SUCCESS) {
        if (status == PJSIP_EINVALIDURI)
            pjsua_perror(kSender, "Unable to add ipcentrex_buddy", status);
        return status;
    }
    PJSUA_LOCK();
    int free = -1;
    // The lowest free index is taken. Duplicates are not looked for, so adding the same address
    // twice gives two entries, and pjsua_ipcentrex_buddy_find returns the lower one.
    for (int i = 0; i < PJSUA_IPCENTREX_MAX_BUDDIES && free < 0; ++i) {
        if (g_buddies[package][i].uri.empty())
            free = i;
    }
    if (free < 0) {
        PJSUA_UNLOCK();
        return PJ_ETOOMANY;
    }
    Buddy &buddy = g_buddies[package][free];
    clearBuddy(buddy);
    buddy.uri = uri;
    buddy.user = parsed.user;
    buddy.displayName = parsed.displayName;
    buddy.host = parsed.host;
    buddy.port = parsed.port;
    buddy.monitor = config->subscribe != PJ_FALSE;
    buddy.userData = config->user_data;
    ++g_counts[package];
    resetResult(package, free);
    *index = free;
    PJSUA_UNLOCK();
    // Called after the global lock is released, since refreshLocked does its own locking. The
    // result is not passed on: PJ_SUCCESS means the buddy exists, not that its subscription has
    // started.
    refreshLocked(package, free, "pjsua_ipcentrex_buddy_add()");
    return PJ_SUCCESS;
}

pj_status_t pjsua_ipcentrex_buddy_del(int package, int index)
{
    if (!validPackage(package) || !validIndex(index))
        return PJ_EINVAL;
    Buddy &buddy = g_buddies[package][index];
    StackDialogLock lock(&buddy.dlg, "pjsua_ipcentrex_buddy_del()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    if (buddy.uri.empty())
        return PJ_SUCCESS;
    buddy.monitor = false;
    // Remembered because unsubscribeBuddy nulls buddy.sub when the subscription had already ended
    // or the request failed. Only if both are still set is an un-SUBSCRIBE in progress.
    pjsip_evsub *sub = buddy.sub;
    unsubscribeBuddy(buddy);
    // An un-SUBSCRIBE under way reports to nobody.
    if (sub && buddy.sub)
        pjsip_evsub_set_mod_data(sub, g_module.id, nullptr);
    clearBuddy(buddy);
    resetResult(package, index);
    return PJ_SUCCESS;
}

int pjsua_ipcentrex_buddy_find(int package, const pj_str_t *uri)
{
    if (!validPackage(package) || !uri || uri->slen <= 0)
        return -1;
    ParsedUri wanted;
    if (parseBuddyUri(std::string(uri->ptr, static_cast<size_t>(uri->slen)), &wanted) != PJ_SUCCESS)
        return -1;
    int found = -1;
    PJSUA_LOCK();
    for (const Buddy &buddy : g_buddies[package]) {
        // Display name and URI parameters are not compared: sip:100@pbx finds a buddy added as
        // "Desk" <sip:100@PBX:5060>.
        if (!buddy.uri.empty() && sameText(buddy.user, wanted.user) && sameText(buddy.host, wanted.host)
            && buddy.port == wanted.port) {
            found = buddy.index;
            break;
        }
    }
    PJSUA_UNLOCK();
    return found;
}

pj_status_t pjsua_ipcentrex_buddy_get_info(int package, int index, pjsua_ipcentrex_buddy_info *info)
{
    if (!validPackage(package) || !validIndex(index) || !info)
        return PJ_EINVAL;
    std::memset(info, 0, sizeof *info);
    info->index = index;
    info->package = package;
    PJSUA_LOCK();
    const Buddy &buddy = g_buddies[package][index];
    pj_status_t status = buddy.uri.empty() ? PJ_ENOTFOUND : PJ_SUCCESS;
    if (status == PJ_SUCCESS) {
        // info was zeroed above, so copying at most one byte less than the field keeps it
        // terminated; a longer address is cut to 255 characters.
        pj_ansi_strncpy(info->uri, buddy.uri.c_str(), sizeof info->uri - 1);
        pj_ansi_strncpy(info->contact, buddy.contact.c_str(), sizeof info->contact - 1);
        info->monitor = buddy.monitor;
        info->state = buddy.sub ? pjsip_evsub_get_state(buddy.sub) : PJSIP_EVSUB_STATE_NULL;
        // onState stores the reason before it calls the hook and clearBuddy wipes it afterwards,
        // so the hook is the place to read it.
        pj_ansi_strncpy(info->status, buddy.termReason.c_str(), sizeof info->status - 1);
    }
    PJSUA_UNLOCK();
    return status;
}

void *pjsua_ipcentrex_buddy_get_user_data(int package, int index)
{
    if (!validPackage(package) || !validIndex(index))
        return nullptr;
    PJSUA_LOCK();
    // Null for a free entry too, so the result does not tell a free entry from a buddy stored with
    // null data.
    void *data = g_buddies[package][index].userData;
    PJSUA_UNLOCK();
    return data;
}

pj_status_t pjsua_ipcentrex_buddy_set_user_data(int package, int index, void *user_data)
{
    if (!validPackage(package) || !validIndex(index))
        return PJ_EINVAL;
    PJSUA_LOCK();
    Buddy &buddy = g_buddies[package][index];
    pj_status_t status = buddy.uri.empty() ? PJ_ENOTFOUND : PJ_SUCCESS;
    if (status == PJ_SUCCESS)
        buddy.userData = user_data;
    PJSUA_UNLOCK();
    return status;
}

pj_status_t pjsua_ipcentrex_buddy_subscribe(int package, int index, pj_bool_t monitor)
{
    if (!validPackage(package) || !validIndex(index))
        return PJ_EINVAL;
    Buddy &buddy = g_buddies[package][index];
    StackDialogLock lock(&buddy.dlg, "pjsua_ipcentrex_buddy_subscribe()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    if (buddy.uri.empty())
        return PJ_ENOTFOUND;
    buddy.monitor = monitor != PJ_FALSE;
    // PJ_SUCCESS below means the wish was stored; whether a SUBSCRIBE went out shows in the state
    // from pjsua_ipcentrex_buddy_get_info.
    refreshBuddy(buddy);
    return PJ_SUCCESS;
}

pj_status_t pjsua_ipcentrex_buddy_update(int package, int index)
{
    if (!validPackage(package) || !validIndex(index))
        return PJ_EINVAL;
    Buddy &buddy = g_buddies[package][index];
    StackDialogLock lock(&buddy.dlg, "pjsua_ipcentrex_buddy_update()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    if (buddy.uri.empty())
        return PJ_ENOTFOUND;
    if (!buddy.monitor)
        return PJ_EINVALIDOP;
    if (!buddy.sub)
        subscribeBuddy(buddy);
    return PJ_SUCCESS;
}

pj_status_t pjsua_ipcentrex_enum_buddies(int package, int ids[], unsigned *count)
{
    if (!validPackage(package) || !ids || !count)
        return PJ_EINVAL;
    // On entry *count is the capacity of ids, on return the number written. With buddies 0, 3 and
    // 5 and a capacity of 2, ids holds 0 and 3 and *count is 2.
    unsigned found = 0;
    PJSUA_LOCK();
    for (const Buddy &buddy : g_buddies[package]) {
        if (found < *count && !buddy.uri.empty())
            ids[found++] = buddy.index;
    }
    PJSUA_UNLOCK();
    *count = found;
    return PJ_SUCCESS;
}

unsigned pjsua_ipcentrex_get_buddy_count(int package)
{
    if (!validPackage(package))
        return 0;
    PJSUA_LOCK();
    unsigned count = static_cast<unsigned>(g_counts[package]);
    PJSUA_UNLOCK();
    return count;
}

pj_bool_t pjsua_ipcentrex_is_buddy_valid(int package, int index)
{
    if (!validPackage(package) || !validIndex(index))
        return PJ_FALSE;
    PJSUA_LOCK();
    bool valid = !g_buddies[package][index].uri.empty();
    PJSUA_UNLOCK();
    return valid ? PJ_TRUE : PJ_FALSE;
}

pj_bool_t pjsua_ipcentrex_get_presence(int index, IpCentrexPresence *out)
{
    // Only the index range is checked, not whether the entry is in use. Before the first NOTIFY
    // the copy holds the defaults set by resetResult.
    if (!validIndex(index) || !out)
        return PJ_FALSE;
    PJSUA_LOCK();
    *out = g_presence[index];
    PJSUA_UNLOCK();
    return PJ_TRUE;
}

pj_bool_t pjsua_ipcentrex_get_dialog_state(int index, int *out)
{
    if (!validIndex(index) || !out)
        return PJ_FALSE;
    PJSUA_LOCK();
    *out = g_dialogState[index];
    PJSUA_UNLOCK();
    return PJ_TRUE;
}

pj_bool_t pjsua_ipcentrex_get_message_summary(int index, MessageSummary *out)
{
    if (!validIndex(index) || !out)
        return PJ_FALSE;
    PJSUA_LOCK();
    *out = g_summary[index];
    PJSUA_UNLOCK();
    return PJ_TRUE;
}
