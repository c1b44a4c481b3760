// Presence subscriptions to users and resource lists, read by the presence readers.

#include "PresenceWatch.h"

#include "AccountSubscription.h"
#include "ReceivedBody.h"
#include "StackDialogLock.h"
#include "XmlElements.h"

#include <pjsip-simple/presence.h>
#include <pjsua-lib/pjsua_internal.h>

namespace sipext {

namespace {

// Keeps presence subscriptions in a fixed table whose index is the watch id. Adding a watch claims
// a slot and sends the SUBSCRIBE; the stack then reports through callbacks that find the slot
// again by its subscription pointer. NOTIFY bodies are parsed before the global lock is taken,
// stored under it, and announced to the application's hook after it is released. A watch whose
// subscription has ended keeps its slot and last information until it is removed.
// presenceWatchInit must run first, as it resets the table and sets the hook.
const char kSender[] = "PresenceWatch";

// Global lock.
struct WatchSlot
{
    std::string uri; // empty: free
    // Set by presenceWatchStop: it suppresses further refreshes and tells presenceWatchShutdown
    // that the un-SUBSCRIBE has gone out.
    bool stopping = false;
    pjsip_dialog *dlg = nullptr;
    // Null again once the subscription has terminated, while uri keeps the slot occupied.
    pjsip_evsub *sub = nullptr;
    PresenceWatchInfo info;
};

WatchSlot g_slots[kMaxPresenceWatches];
PresenceWatchCallbacks g_callbacks {}; // written at start-up

int slotOf(pjsip_evsub *sub)
{
    for (int i = 0; i < kMaxPresenceWatches; ++i) {
        // Free slots are skipped. A subscription whose watch was removed matches nothing, and the
        // callbacks then ignore its events.
        if (g_slots[i].sub == sub && !g_slots[i].uri.empty())
            return i;
    }
    return -1;
}

std::string unquoted(const pj_str_t &value)
{
    std::string text = xmlText(value);
    // At least two characters are needed, or a lone quote would count as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::string parameter(const pjsip_media_type &type, const char *name, bool quoted)
{
    pj_str_t paramName = pj_str(const_cast<char *>(name));
    const pjsip_param *param = pjsip_param_cfind(&type.param, &paramName);
    if (!param)
        return std::string();
    // With quoted set the value stays as it was received, quotes included; otherwise one
    // surrounding pair is removed.
    return quoted ? xmlText(param->value) : unquoted(param->value);
}

bool isType(const pjsip_media_type &type, const char *main, const char *sub)
{
    return pj_stricmp2(&type.type, main) == 0 && pj_stricmp2(&type.subtype, sub) == 0;
}

// The resources a body describes; PJ_SUCCESS with nothing read for application/xml.
pj_status_t readBody(pj_pool_t *pool, const pjsip_media_type &type, const char *text, size_t length, bool *read,
    std::vector<ReceivedResource> &resources)
{
    *read = true;
    if (isType(type, "application", "pidf+xml")) {
        PidfDocument document;
        if (!readPidfDocument(pool, text, length, document))
            return PJSIP_SIMPLE_EBADPIDF;
        for (const PidfTuple &tuple : document.tuples) {
            ReceivedResource resource;
            resource.contact = tuple.contact;
            resource.main = tuple;
            resources.push_back(std::move(resource));
        }
        // The person's data belongs to the document, not to a tuple, so it goes to the first
        // resource only. A document without tuples has nowhere to put it and still succeeds with
        // an empty list.
        if (!resources.empty()) {
            ReceivedResource &first = resources.front();
            first.hasRpid = document.hasRpid;
            first.rpid = document.rpid;
            first.hasCipid = document.hasCipid;
            first.cipid = document.cipid;
            first.callState = document.callState;
        }
        return PJ_SUCCESS;
    }
    if (isType(type, "application", "xpidf+xml")) {
        ReceivedResource resource;
        if (!readXpidf(pool, text, length, resource.main))
            return PJSIP_SIMPLE_EBADXPIDF;
        resource.contact = resource.main.contact;
        resources.push_back(std::move(resource));
        return PJ_SUCCESS;
    }
    if (isType(type, "multipart", "related")) {
        // The boundary keeps any quotes it came with, while the type and start parameters are
        // passed without them.
        RelatedParameters parameters {
            parameter(type, "type", false), parameter(type, "start", false), parameter(type, "boundary", true)};
        return readRelatedBody(pool, parameters, text, length, resources);
    }
    if (isType(type, "application", "xml")) {
        *read = false;
        return PJ_SUCCESS;
    }
    return PJSIP_SIMPLE_EBADCONTENT;
}

// Answers 488 and tells the server what would be accepted, with the reason as a Warning header.
// The headers are allocated in the pool of the received message.
void refuse(pjsip_rx_data *rdata, pj_status_t status, int *code, pjsip_hdr *headers)
{
    *code = PJSIP_SC_NOT_ACCEPTABLE_HERE;
    pj_pool_t *pool = rdata->tp_info.pool;
    pj_str_t acceptName = pj_str(const_cast<char *>("Accept"));
    pj_str_t acceptValue = pj_str(const_cast<char *>("application/pidf+xml, application/xpidf+xml"));
    pj_list_push_back(headers, pjsip_generic_string_hdr_create(pool, &acceptName, &acceptValue));
    if (pjsip_warning_hdr *warning
        = pjsip_warning_hdr_create_from_status(pool, pjsip_endpt_name(pjsua_get_pjsip_endpt()), status))
        pj_list_push_back(headers, warning);
}

void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **, pjsip_hdr *headers, pjsip_msg_body **)
{
    *code = PJSIP_SC_OK;
    if (refuseUntypedBody(rdata, pjsua_get_pjsip_endpt(), code, headers))
        return;
    const pjsip_ctype_hdr *ctype = rdata->msg_info.ctype;
    const char *text = nullptr;
    size_t length = 0;
    // A NOTIFY without body keeps what the last one said.
    if (!ctype || !rdata->msg_info.msg->body || !receivedBodyText(rdata, &text, &length))
        return;
    std::vector<ReceivedResource> resources;
    bool read = false;
    // Parsed without the global lock, so a large body does not hold up the rest of the stack; the
    // results stay local until they are stored below.
    pj_status_t status = readBody(rdata->tp_info.pool, ctype->media, text, length, &read, resources);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(3, (kSender, status, "NOTIFY body refused"));
        refuse(rdata, status, code, headers);
        return;
    }
    // Plain XML is answered with 200 but changes neither the resources nor the count of accepted
    // NOTIFYs.
    if (!read)
        return;
    void (*hook)(int) = nullptr;
    PJSUA_LOCK();
    const int index = slotOf(sub);
    if (index >= 0) {
        // The list is replaced, not merged: a resource missing from this NOTIFY disappears from
        // the watch.
        g_slots[index].info.resources = std::move(resources);
        ++g_slots[index].info.acceptedNotifies;
        hook = g_callbacks.onWatchState;
    }
    // The hook and index were copied under the lock and are used only after it, so this function
    // does not hold the global lock while the application's code runs. Another thread may have
    // removed the watch by then.
    PJSUA_UNLOCK();
    if (hook)
        hook(index);
}

void onState(pjsip_evsub *sub, pjsip_event *)
{
    void (*hook)(int) = nullptr;
    PJSUA_LOCK();
    const int index = slotOf(sub);
    if (index >= 0) {
        WatchSlot &slot = g_slots[index];
        const pjsip_evsub_state state = pjsip_evsub_get_state(sub);
        // Each state is recorded for presenceWatchInfo, but the hook is called only for the
        // terminated one.
        slot.info.state = state;
        PJ_LOG(4, (kSender, "Presence subscription to %s is %s", slot.uri.c_str(), pjsip_evsub_get_state_name(sub)));
        if (state == PJSIP_EVSUB_STATE_TERMINATED) {
            const pj_str_t *reason = pjsip_evsub_get_termination_reason(sub);
            slot.info.terminationReason = reason && reason->slen > 0 ? xmlText(*reason).substr(0, 32) : std::string();
            // The stack gives up the subscription and its dialog after this event, so the pointers
            // must not be used again. The URI stays, which keeps the reason readable until the
            // watch is removed.
            slot.sub = nullptr;
            slot.dlg = nullptr;
            hook = g_callbacks.onWatchState;
        }
    }
    PJSUA_UNLOCK();
    if (hook)
        hook(index);
}

// Every refresh asks for the package's time again, not what the server granted last.
void onClientRefresh(pjsip_evsub *sub)
{
    PJSUA_LOCK();
    const int index = slotOf(sub);
    // With this callback set the stack leaves the refresh to us, so sending nothing for a stopping
    // watch means that it is not renewed.
    if (index >= 0 && !g_slots[index].stopping)
        sendSubscribe(sub, kPresenceExpires);
    PJSUA_UNLOCK();
}

// The entries go by position. The null ones are for transaction states, incoming refreshes and the
// server timeout, the last two of which concern only the notifier's side.
const pjsip_evsub_user g_subscriptionCallbacks = {&onState, nullptr, nullptr, &onRxNotify, &onClientRefresh, nullptr};

// A client of the "presence" package whose NOTIFYs reach onRxNotify as they came: the
// stack's own presence client reads the body first and refuses resource lists
// without presence documents and plain XML before the readers here see them.
pj_status_t createPresenceClient(
    pjsip_dialog *dlg, const pjsip_evsub_user *callbacks, unsigned options, pjsip_evsub **sub)
{
    // The 8 is the length of "presence" and must change with the text.
    static const pj_str_t kPresenceEvent = {const_cast<char *>("presence"), 8};
    return pjsip_evsub_create_uac(dlg, callbacks, &kPresenceEvent, options, sub);
}

// Global lock held.
pj_status_t subscribe(WatchSlot &slot)
{
    // Points into slot.uri without copying, so the slot's URI must not change until the
    // subscription has been started.
    pj_str_t uri = pj_str(slot.uri.data());
    pjsua_acc_id accountId = pjsua_acc_find_for_outgoing(&uri);
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId))
        return PJ_ENOTFOUND;
    pj_pool_t *tmpPool = nullptr;
    pj_str_t contact;
    pj_status_t status = subscriptionContact(kSender, accountId, uri, &contact, &tmpPool);
    if (status != PJ_SUCCESS)
        return status;
    // These headers live on the stack and are linked into the list, so they must last until
    // startSubscription has returned.
    pjsip_generic_string_hdr accept;
    pjsip_generic_string_hdr supported;
    pjsip_hdr headers;
    pj_list_init(&headers);
    appendPresenceListHeaders(headers, accept, supported);
    SubscriptionRequest request {
        kSender, accountId, contact, uri, &createPresenceClient, &g_subscriptionCallbacks, kPresenceExpires, &headers};
    status = startSubscription(request, &slot.dlg, &slot.sub);
    // Released only after the request was started, because the contact passed in it may lie in
    // this pool.
    if (tmpPool)
        pj_pool_release(tmpPool);
    return status;
}

bool validId(int watchId)
{
    return watchId >= 0 && watchId < kMaxPresenceWatches;
}

} // namespace

pj_status_t presenceWatchInit(const PresenceWatchCallbacks *callbacks)
{
    // The stack's presence module registers the "presence" event package, without which no
    // subscription can be created. A negative id means that the module is not registered.
    if (!pjsip_pres_instance() || pjsip_pres_instance()->id < 0)
        return PJ_EBUG;
    PJSUA_LOCK();
    g_callbacks = callbacks ? *callbacks : PresenceWatchCallbacks {};
    // Slots are reset without ending anything, so no watch may be active at this point.
    for (WatchSlot &slot : g_slots)
        slot = WatchSlot();
    PJSUA_UNLOCK();
    return PJ_SUCCESS;
}

void presenceWatchShutdown(bool unsubscribe)
{
    for (WatchSlot &slot : g_slots) {
        StackDialogLock lock(&slot.dlg, "presenceWatchShutdown()");
        if (lock.status() != PJ_SUCCESS)
            continue;
        pjsip_evsub *sub = slot.sub;
        const bool wanted = !slot.stopping; // else its un-SUBSCRIBE went already
        // Cleared before the subscription is ended, so that events caused by that find no slot and
        // do not reach the hook.
        slot = WatchSlot();
        // The subscription is left to finish by itself only if unsubscribing is wanted and the
        // un-SUBSCRIBE went out, earlier or just now. Otherwise it is terminated locally, and
        // PJ_FALSE keeps the state callback from being called.
        if (sub && !(unsubscribe && (!wanted || sendUnsubscribe(kSender, sub))))
            pjsip_evsub_terminate(sub, PJ_FALSE);
    }
    PJSUA_LOCK();
    g_callbacks = PresenceWatchCallbacks {};
    PJSUA_UNLOCK();
}

pj_status_t presenceWatchAdd(const pj_str_t *uri, int *watchId)
{
    if (!uri || uri->slen <= 0 || uri->slen > 255 || !watchId)
        return PJ_EINVAL;
    // Held until the slot is filled or given back, so two threads cannot claim the same one.
    PJSUA_LOCK();
    int index = -1;
    // Takes the lowest free index, so the id of a removed watch can be given out again.
    for (int i = 0; i < kMaxPresenceWatches && index < 0; ++i) {
        if (g_slots[i].uri.empty())
            index = i;
    }
    if (index < 0) {
        PJSUA_UNLOCK();
        return PJ_ETOOMANY;
    }
    WatchSlot &slot = g_slots[index];
    slot = WatchSlot();
    slot.uri = xmlText(*uri);
    slot.info.uri = slot.uri;
    pj_status_t status = subscribe(slot);
    // A failed start frees the slot and leaves *watchId untouched.
    if (status != PJ_SUCCESS)
        slot = WatchSlot();
    else
        *watchId = index;
    PJSUA_UNLOCK();
    return status;
}

pj_status_t presenceWatchStop(int watchId)
{
    if (!validId(watchId))
        return PJ_EINVAL;
    WatchSlot &slot = g_slots[watchId];
    StackDialogLock lock(&slot.dlg, "presenceWatchStop()");
    if (lock.status() != PJ_SUCCESS)
        return lock.status();
    // Checked only under the lock, as another thread may remove the watch before it is obtained.
    if (slot.uri.empty())
        return PJ_ENOTFOUND;
    slot.stopping = true;
    // Nothing is left to send once the subscription has terminated, and the call still succeeds.
    // The slot stays in use so that the final state can be read.
    if (slot.sub)
        stopSubscription(kSender, "Unable to unsubscribe presence", &slot.dlg, &slot.sub);
    return PJ_SUCCESS;
}

pj_status_t presenceWatchRemove(int watchId)
{
    // Stopping comes first because it needs the dialog and subscription pointers that the reset
    // below erases. An id that is invalid or free fails here.
    pj_status_t status = presenceWatchStop(watchId);
    if (status != PJ_SUCCESS)
        return status;
    PJSUA_LOCK();
    g_slots[watchId] = WatchSlot(); // an un-SUBSCRIBE under way reports to nobody
    PJSUA_UNLOCK();
    return PJ_SUCCESS;
}

pj_status_t presenceWatchInfo(int watchId, PresenceWatchInfo *info)
{
    if (!validId(watchId) || !info)
        return PJ_EINVAL;
    PJSUA_LOCK();
    const WatchSlot &slot = g_slots[watchId];
    pj_status_t status = slot.uri.empty() ? PJ_ENOTFOUND : PJ_SUCCESS;
    // Copied under the lock, so the caller gets one consistent state. This also works for stopped
    // and terminated watches, as long as they have not been removed.
    if (status == PJ_SUCCESS)
        *info = slot.info;
    PJSUA_UNLOCK();
    return status;
}

} // namespace sipext
