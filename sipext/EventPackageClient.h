#pragma once

#include <pjsip-simple/evsub.h>
#include <pjsip.h>

#include <cstddef>

// The client side of a SIP event package on the stack's event-subscription framework,
// built the way the stack's own presence package is: a module, the package
// registration, a per-subscription record and its own NOTIFY checks before the
// application sees the NOTIFY. The feature-event and dialog packages are two
// instances of it.
//
// Threads and locks: every function is called with the subscription's dialog locked
// (the framework's callbacks are); the record lives in the dialog's pool.
namespace sipext {

// Reads the body of an accepted NOTIFY into a state; PJ_SUCCESS with *valid set when a
// state was read, PJ_SUCCESS with *valid clear when the body holds none, an error for
// bad content (the NOTIFY is then answered 488).
using EventBodyReader = pj_status_t (*)(pj_pool_t *pool, const char *text, size_t length, int *state, bool *valid);
// Told of each body whose state was read and accepted (a 2xx answer), for packages
// that keep more of it than the state; dialog locked.
using EventBodyKeeper = void (*)(pjsip_evsub *sub, pj_pool_t *pool, const char *text, size_t length);

struct EventPackageClient
{
    pjsip_module module; // name and priority set by the owner, id -1 until registered
    const char *eventName;
    unsigned defaultExpires;
    unsigned acceptCount;
    pj_str_t accept[2];
    EventBodyReader readBody;
    EventBodyKeeper keepBody = nullptr;
};

// Registers the module and the package; PJ_EINVALIDOP when already registered; a
// package that cannot be registered unregisters the module again.
pj_status_t initEventPackage(EventPackageClient *package, pjsip_endpoint *endpoint, pjsip_module *evsubModule);
// The client subscription of the package in dlg, with the application's callbacks.
pj_status_t createEventClient(
    EventPackageClient *package, pjsip_dialog *dlg, const pjsip_evsub_user *user, unsigned options, pjsip_evsub **out);
// A SUBSCRIBE with that Expires (-1: the package default, 0 ends the subscription).
pj_status_t initiateEventClient(pjsip_evsub *sub, int expires, pjsip_tx_data **out);
// The state being read from the NOTIFY in process, else the last accepted one;
// PJSIP_SIMPLE_ENOPRESENCE for a subscription of another package or with no state.
pj_status_t getEventClientState(EventPackageClient *package, pjsip_evsub *sub, int *state);

} // namespace sipext
