#pragma once

#include <pjsip-simple/evsub.h>
#include <pjsip.h>

// Starting and ending the client subscriptions an account makes (feature events,
// busy lamps): the dialog with the account's settings, the first SUBSCRIBE, the
// refresh and the un-SUBSCRIBE. The stack's global lock is held by the caller.
namespace sipext {

using CreateEventClient = pj_status_t (*)(pjsip_dialog *, const pjsip_evsub_user *, unsigned, pjsip_evsub **);

struct SubscriptionRequest
{
    const char *sender; // log sender
    int accountId;
    pj_str_t contact;
    pj_str_t remote; // remote URI and request target
    CreateEventClient create;
    const pjsip_evsub_user *callbacks;
    int expires; // -1: the package default
    const pjsip_hdr *headers = nullptr; // a list added to every request of the subscription
    // Completes the first SUBSCRIBE before it goes (package headers); may be null.
    pj_status_t (*prepare)(pjsip_evsub *sub, pjsip_tx_data *tdata) = nullptr;
};

// The Contact for a subscription of the account to uri: the account's own, or one the
// stack makes in a temporary pool (*tmpPool, to be released once the dialog exists).
pj_status_t subscriptionContact(
    const char *sender, int accountId, const pj_str_t &uri, pj_str_t *contact, pj_pool_t **tmpPool);

// Creates the dialog and the subscription, stores them in *dlgSlot and *subSlot before
// the first SUBSCRIBE goes (its callbacks look the subscription up there) and sends
// it. On failure both slots are null again and the reason is logged.
pj_status_t startSubscription(const SubscriptionRequest &request, pjsip_dialog **dlgSlot, pjsip_evsub **subSlot);

// A SUBSCRIBE in the subscription with that Expires (0 ends it), the account's message
// data applied.
pj_status_t sendSubscribe(pjsip_evsub *sub, int expires);

// An un-SUBSCRIBE for a subscription that is not terminated yet and that its owner
// forgets: true when sent (the subscription then ends with the server's answers, which
// reach nobody), false when there is nothing to send or it failed (logged): the owner
// ends it locally.
bool sendUnsubscribe(const char *sender, pjsip_evsub *sub);

// Appends to list the headers every SUBSCRIBE of the presence package carries besides
// the stack's own Accept: the resource-list types and "eventlist" (the package reads
// resource lists). The headers live in accept and supported.
void appendPresenceListHeaders(pjsip_hdr &list, pjsip_generic_string_hdr &accept, pjsip_generic_string_hdr &supported);

// Ends the subscription in the slots: forgotten when already terminated, else an
// un-SUBSCRIBE; when that cannot be sent, ended locally and forgotten.
void stopSubscription(const char *sender, const char *failure, pjsip_dialog **dlgSlot, pjsip_evsub **subSlot);

} // namespace sipext
