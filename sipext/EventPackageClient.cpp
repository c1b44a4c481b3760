// The shared client side of the program's event packages.

#include "EventPackageClient.h"

#include "EventBodyLimits.h"
#include "ReceivedBody.h"

#include <pjlib.h>
#include <pjsip-simple/errno.h>

namespace sipext {

namespace {

// Runs client subscriptions for several event packages through one set of framework callbacks. A
// package is registered first, then createEventClient attaches a ClientRecord to each new
// subscription, and the callbacks find that record again to reach the package and the
// application's own handlers. An incoming NOTIFY passes the body, type and size checks and the
// package's reader before the application sees it. Its state is provisional until the final answer
// is known to be 2xx, and getEventClientState serves whichever of the two states applies.
const char kSender[] = "EventPackageClient";

// Zero-allocated from the dialog's pool, so it needs no freeing and starts with both valid flags
// clear. The tmp pair belongs to the NOTIFY in process, the other pair to the last accepted one;
// user is a copy of the application's callback table.
struct ClientRecord
{
    EventPackageClient *package;
    pjsip_evsub *sub;
    pjsip_dialog *dlg;
    int status;
    bool statusValid;
    int tmpStatus;
    bool tmpValid;
    pjsip_evsub_user user;
};

// The packages registered so far; written at stack start-up only.
constexpr int kMaxPackages = 4;
EventPackageClient *g_packages[kMaxPackages] = {};

// The callbacks are shared and get no hint of the package, so each registered module's data slot
// on the subscription is tried until one is filled. An id below 0 must be skipped because it is
// used as an index into that data.
ClientRecord *recordOf(pjsip_evsub *sub)
{
    for (EventPackageClient *package : g_packages) {
        if (package && package->module.id >= 0) {
            if (auto *record = static_cast<ClientRecord *>(pjsip_evsub_get_mod_data(sub, package->module.id)))
                return record;
        }
    }
    return nullptr;
}

void onState(pjsip_evsub *sub, pjsip_event *event)
{
    ClientRecord *record = recordOf(sub);
    if (record && record->user.on_evsub_state)
        record->user.on_evsub_state(sub, event);
}

void onTsxState(pjsip_evsub *sub, pjsip_transaction *tsx, pjsip_event *event)
{
    ClientRecord *record = recordOf(sub);
    if (record && record->user.on_tsx_state)
        record->user.on_tsx_state(sub, tsx, event);
}

void onRxRefresh(
    pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **text, pjsip_hdr *headers, pjsip_msg_body **body)
{
    ClientRecord *record = recordOf(sub);
    if (record && record->user.on_rx_refresh)
        record->user.on_rx_refresh(sub, rdata, code, text, headers, body);
}

// Splits each Accept entry at its slash and compares both halves ignoring case. For
// "application/dialog-info+xml" the slash is at offset 11, which leaves a subtype of 27 - 12 = 15
// characters. An entry without a slash matches nothing.
bool accepted(const EventPackageClient *package, const pjsip_media_type &type)
{
    for (unsigned i = 0; i < package->acceptCount; ++i) {
        const pj_str_t &accept = package->accept[i];
        const char *slash = static_cast<const char *>(pj_memchr(accept.ptr, '/', accept.slen));
        if (!slash)
            continue;
        pj_str_t acceptType = {accept.ptr, slash - accept.ptr};
        pj_str_t acceptSubtype = {const_cast<char *>(slash + 1), accept.slen - (slash + 1 - accept.ptr)};
        if (pj_stricmp(&type.type, &acceptType) == 0 && pj_stricmp(&type.subtype, &acceptSubtype) == 0)
            return true;
    }
    return false;
}

// Answers 488 and tells the notifier which types would have been accepted, plus a Warning made
// from status. The headers come from the received message's pool and are appended to the list the
// framework passed in.
void refuseContent(ClientRecord *record, pjsip_rx_data *rdata, int *code, pjsip_hdr *headers, pj_status_t status)
{
    *code = PJSIP_SC_NOT_ACCEPTABLE_HERE;
    auto *accept = pjsip_accept_hdr_create(rdata->tp_info.pool);
    for (unsigned i = 0; i < record->package->acceptCount; ++i)
        accept->values[accept->count++] = record->package->accept[i];
    pj_list_push_back(headers, accept);
    pjsip_warning_hdr *warning
        = pjsip_warning_hdr_create_from_status(rdata->tp_info.pool, pjsip_endpt_name(record->dlg->endpt), status);
    if (warning)
        pj_list_push_back(headers, warning);
}

// The NOTIFY checks before the application sees it.
void onRxNotify(pjsip_evsub *sub, pjsip_rx_data *rdata, int *code, pj_str_t **text, pjsip_hdr *headers,
    pjsip_msg_body **responseBody)
{
    ClientRecord *record = recordOf(sub);
    if (!record)
        return;
    const char *bodyText = nullptr;
    size_t bodyLength = 0;
    if (!receivedBodyText(rdata, &bodyText, &bodyLength)) {
        *code = PJSIP_SC_OK; // a NOTIFY that only carries the subscription state
        return;
    }
    // Has to come before the type check, which dereferences msg_info.ctype.
    if (refuseUntypedBody(rdata, record->dlg->endpt, code, headers))
        return;
    if (!accepted(record->package, rdata->msg_info.ctype->media)) {
        refuseContent(record, rdata, code, headers, PJSIP_SIMPLE_EBADCONTENT);
        return;
    }
    // Cleared up front so that a package without a reader, or a body without a state, cannot
    // commit anything below.
    record->tmpValid = false;
    if (record->package->readBody) {
        bool valid = false;
        int tmpState = 0;
        // The size limit is tested before the reader runs: 65536 bytes still reach it, 65537 are
        // answered 488.
        pj_status_t status = bodyLength > kMaxEventBodyBytes
            ? PJSIP_SIMPLE_EBADCONTENT
            : record->package->readBody(rdata->tp_info.pool, bodyText, bodyLength, &tmpState, &valid);
        if (status != PJ_SUCCESS) {
            // Returning here leaves status and statusValid as they were, so the last accepted
            // state survives a bad body.
            refuseContent(record, rdata, code, headers, status);
            return;
        }
        record->tmpStatus = tmpState;
        record->tmpValid = valid;
    }
    // The application runs while tmpValid is set, so getEventClientState called from inside this
    // callback already returns the new state. It may also change *code, which decides whether that
    // state is kept.
    if (record->user.on_rx_notify)
        record->user.on_rx_notify(sub, rdata, code, text, headers, responseBody);
    // Integer division picks the class of the answer: 200 / 100 is 2 and commits, 488 / 100 is 4
    // and drops the state.
    if (*code / 100 == 2 && record->tmpValid) {
        record->status = record->tmpStatus;
        record->statusValid = true;
        if (record->package->keepBody)
            record->package->keepBody(sub, rdata->tp_info.pool, bodyText, bodyLength);
    }
    // From here on lookups fall back to the committed state.
    record->tmpValid = false;
}

void onClientRefresh(pjsip_evsub *sub)
{
    ClientRecord *record = recordOf(sub);
    if (!record)
        return;
    if (record->user.on_client_refresh) {
        record->user.on_client_refresh(sub);
        return;
    }
    // Without an application handler the subscription renews itself with the package's default
    // expiry. A failure is only logged, as this callback has no way to return it.
    pjsip_tx_data *tdata = nullptr;
    pj_status_t status = pjsip_evsub_initiate(sub, nullptr, record->package->defaultExpires, &tdata);
    if (status == PJ_SUCCESS)
        status = pjsip_evsub_send_request(sub, tdata);
    if (status != PJ_SUCCESS)
        PJ_PERROR(1, (kSender, status, "Unable to create refresh SUBSCRIBE"));
}

void onServerTimeout(pjsip_evsub *sub)
{
    ClientRecord *record = recordOf(sub);
    if (record && record->user.on_server_timeout)
        record->user.on_server_timeout(sub);
}

pjsip_evsub_user g_callbacks = {&onState, &onTsxState, &onRxRefresh, &onRxNotify, &onClientRefresh, &onServerTimeout};

} // namespace

pj_status_t initEventPackage(EventPackageClient *package, pjsip_endpoint *endpoint, pjsip_module *evsubModule)
{
    PJ_ASSERT_RETURN(package && endpoint && evsubModule, PJ_EINVAL);
    if (package->module.id != -1)
        return PJ_EINVALIDOP;
    pj_status_t status = pjsip_endpt_register_module(endpoint, &package->module);
    if (status != PJ_SUCCESS)
        return status;
    pj_str_t event = pj_str(const_cast<char *>(package->eventName));
    status = pjsip_evsub_register_pkg(
        &package->module, &event, package->defaultExpires, package->acceptCount, package->accept);
    if (status != PJ_SUCCESS) {
        // Undoes the module registration, which puts the id back to -1 so that a later attempt
        // passes the check above.
        pjsip_endpt_unregister_module(endpoint, &package->module);
        return status;
    }
    // Slots fill from the front and are not emptied, so a package registered again after a stack
    // restart meets its old slot before a free one and is not entered twice.
    for (EventPackageClient *&slot : g_packages) {
        if (slot == package || !slot) {
            slot = package;
            break;
        }
    }
    return PJ_SUCCESS;
}

pj_status_t createEventClient(
    EventPackageClient *package, pjsip_dialog *dlg, const pjsip_evsub_user *user, unsigned options, pjsip_evsub **out)
{
    PJ_ASSERT_RETURN(package && dlg && out, PJ_EINVAL);
    if (package->module.id < 0)
        return PJ_EINVALIDOP;
    // The lock is held until the record is attached, so no callback under the dialog lock can meet
    // the subscription without its record.
    pjsip_dlg_inc_lock(dlg);
    pj_str_t event = pj_str(const_cast<char *>(package->eventName));
    pjsip_evsub *sub = nullptr;
    pj_status_t status = pjsip_evsub_create_uac(dlg, &g_callbacks, &event, options, &sub);
    if (status == PJ_SUCCESS) {
        auto *record = PJ_POOL_ZALLOC_T(dlg->pool, ClientRecord);
        record->package = package;
        record->sub = sub;
        record->dlg = dlg;
        // With no user the zeroed callback table stays, and the handlers test each pointer before
        // calling it.
        if (user)
            record->user = *user;
        pjsip_evsub_set_mod_data(sub, package->module.id, record);
        *out = sub;
    }
    pjsip_dlg_dec_lock(dlg);
    return status;
}

pj_status_t initiateEventClient(pjsip_evsub *sub, int expires, pjsip_tx_data **out)
{
    PJ_ASSERT_RETURN(sub && out, PJ_EINVAL);
    // A negative value becomes the framework's "not specified" marker, which selects the package
    // default; 0 passes through and ends the subscription.
    pj_uint32_t value = expires < 0 ? PJSIP_EXPIRES_NOT_SPECIFIED : static_cast<pj_uint32_t>(expires);
    return pjsip_evsub_initiate(sub, nullptr, value, out);
}

pj_status_t getEventClientState(EventPackageClient *package, pjsip_evsub *sub, int *state)
{
    PJ_ASSERT_RETURN(package && sub && state, PJ_EINVAL);
    if (package->module.id < 0)
        return PJSIP_SIMPLE_ENOPRESENCE;
    auto *record = static_cast<ClientRecord *>(pjsip_evsub_get_mod_data(sub, package->module.id));
    if (!record)
        return PJSIP_SIMPLE_ENOPRESENCE;
    // The provisional state goes first; it is set only while onRxNotify is running.
    if (record->tmpValid) {
        *state = record->tmpStatus;
        return PJ_SUCCESS;
    }
    if (record->statusValid) {
        *state = record->status;
        return PJ_SUCCESS;
    }
    return PJSIP_SIMPLE_ENOPRESENCE;
}

} // namespace sipext
