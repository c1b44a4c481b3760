// The life of an account's client subscription.

#include "AccountSubscription.h"

#include "EventPackageClient.h"
#include "NameAddr.h"
#include "StackDialogLock.h"

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <string>

namespace sipext {

pj_status_t subscriptionContact(
    const char *sender, int accountId, const pj_str_t &uri, pj_str_t *contact, pj_pool_t **tmpPool)
{
    *tmpPool = nullptr;
    *contact = pjsua_var.acc[accountId].contact;
    // This copy shares its characters with the account's own contact, so nothing was allocated and
    // *tmpPool stays null.
    if (contact->slen > 0)
        return PJ_SUCCESS;
    *tmpPool = pjsua_pool_create("tmpsub", 512, 256);
    pj_status_t status = *tmpPool ? pjsua_acc_create_uac_contact(*tmpPool, contact, accountId, &uri) : PJ_ENOMEM;
    if (status != PJ_SUCCESS) {
        pjsua_perror(sender, "Unable to generate Contact header", status);
        // A failure releases the pool here and nulls the pointer, so the caller has a pool to
        // release only after a success that made one.
        if (*tmpPool)
            pj_pool_release(*tmpPool);
        *tmpPool = nullptr;
    }
    return status;
}

// Works in three stages: create the dialog, attach the event session to it, then build and send
// the first SUBSCRIBE. What a failure has to undo depends on the stage reached.
pj_status_t startSubscription(const SubscriptionRequest &request, pjsip_dialog **dlgSlot, pjsip_evsub **subSlot)
{
    pjsua_acc *account = &pjsua_var.acc[request.accountId];
    // The To in angle brackets keeps the URI's parameters; the Request-URI is the URI itself.
    std::string to = request.remote.slen > 0
        ? nameAddr(std::string(request.remote.ptr, static_cast<size_t>(request.remote.slen)))
        : std::string();
    pj_str_t toText = {to.data(), static_cast<pj_ssize_t>(to.size())};
    pjsip_dialog *dlg = nullptr;
    pj_status_t status
        = pjsip_dlg_create_uac(pjsip_ua_instance(), &account->cfg.id, &request.contact, &toText, &request.remote, &dlg);
    if (status != PJ_SUCCESS) {
        pjsua_perror(request.sender, "Unable to create dialog", status);
        return status;
    }
    // Held until the end so that the dialog cannot be destroyed while it is being set up, even if
    // the subscription ends during the send.
    pjsip_dlg_inc_lock(dlg);
    pjsip_evsub *sub = nullptr;
    status = request.create(dlg, request.callbacks, PJSIP_EVSUB_NO_EVENT_ID, &sub);
    if (status != PJ_SUCCESS) {
        pjsua_perror(request.sender, "Unable to create presence client", status);
        pjsip_dlg_dec_lock(dlg); // no session: the dialog goes
        return status;
    }
    // The account's settings and the extra headers must be in place before the first request is
    // built, or that request would go out without them.
    applyAccountToDialog(request.accountId, dlg);
    if (request.headers)
        pjsip_evsub_add_header(sub, request.headers);
    *dlgSlot = dlg;
    *subSlot = sub;
    pjsip_tx_data *tdata = nullptr;
    status = initiateEventClient(sub, request.expires, &tdata);
    if (status != PJ_SUCCESS) {
        pjsua_perror(request.sender, "Unable to create initial SUBSCRIBE", status);
    } else {
        pjsua_process_msg_data(tdata, nullptr);
        status = request.prepare ? request.prepare(sub, tdata) : PJ_SUCCESS;
        // A message that prepare rejects was never handed on, so its reference is dropped here.
        // pjsip_evsub_send_request takes the reference over, so a failed send must not drop it
        // again.
        if (status != PJ_SUCCESS)
            pjsip_tx_data_dec_ref(tdata);
        else
            status = pjsip_evsub_send_request(sub, tdata);
        if (status != PJ_SUCCESS)
            pjsua_perror(request.sender, "Unable to send initial SUBSCRIBE", status);
    }
    // If a callback already emptied the slot during the attempt, the subscription is not
    // terminated a second time. The slots are cleared before the terminate call so that nothing
    // can find the dying subscription through them.
    if (status != PJ_SUCCESS && *subSlot) {
        *subSlot = nullptr;
        *dlgSlot = nullptr;
        pjsip_evsub_terminate(sub, PJ_FALSE);
    }
    // The dialog may be destroyed by this call, so neither dlg nor sub may be used after it.
    pjsip_dlg_dec_lock(dlg);
    return status;
}

pj_status_t sendSubscribe(pjsip_evsub *sub, int expires)
{
    pjsip_tx_data *tdata = nullptr;
    pj_status_t status = initiateEventClient(sub, expires, &tdata);
    if (status != PJ_SUCCESS)
        return status;
    pjsua_process_msg_data(tdata, nullptr);
    return pjsip_evsub_send_request(sub, tdata);
}

bool sendUnsubscribe(const char *sender, pjsip_evsub *sub)
{
    // The null test has to come first, because the state is read through the pointer.
    if (!sub || pjsip_evsub_get_state(sub) == PJSIP_EVSUB_STATE_TERMINATED)
        return false;
    const pj_status_t status = sendSubscribe(sub, 0);
    if (status != PJ_SUCCESS)
        pjsua_perror(sender, "Unable to send the closing un-SUBSCRIBE", status);
    return status == PJ_SUCCESS;
}

// The header objects point at string literals and are linked into the list themselves, not copied.
// Both must therefore outlive the list and must not be in another list at the same time.
void appendPresenceListHeaders(pjsip_hdr &list, pjsip_generic_string_hdr &accept, pjsip_generic_string_hdr &supported)
{
    pj_str_t acceptName = pj_str(const_cast<char *>("Accept"));
    pj_str_t acceptValue = pj_str(const_cast<char *>("multipart/related, application/rlmi+xml, application/xml"));
    pj_str_t supportedName = pj_str(const_cast<char *>("Supported"));
    pj_str_t supportedValue = pj_str(const_cast<char *>("eventlist"));
    pjsip_generic_string_hdr_init2(&accept, &acceptName, &acceptValue);
    pjsip_generic_string_hdr_init2(&supported, &supportedName, &supportedValue);
    pj_list_push_back(&list, &accept);
    pj_list_push_back(&list, &supported);
}

// After a successful un-SUBSCRIBE the slots stay filled, because the subscription lives on until
// the server's answers end it. A later call that finds it terminated empties them without sending
// anything.
void stopSubscription(const char *sender, const char *failure, pjsip_dialog **dlgSlot, pjsip_evsub **subSlot)
{
    pjsip_evsub *sub = *subSlot;
    if (!sub)
        return;
    if (pjsip_evsub_get_state(sub) == PJSIP_EVSUB_STATE_TERMINATED) {
        *subSlot = nullptr;
        *dlgSlot = nullptr;
        return;
    }
    pj_status_t status = sendSubscribe(sub, 0);
    // The slots are emptied before the local end, and PJ_FALSE keeps the state callback from being
    // called for it.
    if (status != PJ_SUCCESS) {
        *subSlot = nullptr;
        *dlgSlot = nullptr;
        pjsip_evsub_terminate(sub, PJ_FALSE);
        pjsua_perror(sender, failure, status);
    }
}

} // namespace sipext
