#pragma once

#include "ResourceList.h"

#include <pjsua-lib/pjsua.h>

#include <string>
#include <vector>

// Presence subscriptions of the account to a user or a resource list, on the stack's
// presence package: every SUBSCRIBE asks for kPresenceExpires seconds (refreshes
// too), accepts rich PIDF, XPIDF and resource lists ("eventlist"), and every accepted
// NOTIFY is read from its wire text by the presence readers: PIDF (one resource per
// tuple, the person's rich presence in the first), XPIDF, or multipart/related with
// an RLMI root (quoted boundaries too). A body the readers refuse is answered 488
// with an Accept header and a Warning, and the last accepted state stays.
//
// Threads and locks: the slots live under the stack's global lock. The operations may
// be called from any registered thread (they try the global lock and the
// subscription's dialog lock, never waiting while holding the global one). The
// callback runs on the stack's thread with the subscription's dialog locked and no
// global lock held; it may call presenceWatchInfo.
namespace sipext {

enum { kPresenceExpires = 300, kMaxPresenceWatches = 8 };

struct PresenceWatchCallbacks
{
    // After an accepted NOTIFY with a body, and when the subscription ends.
    void (*onWatchState)(int watchId);
};

struct PresenceWatchInfo
{
    std::string uri;
    int state = PJSIP_EVSUB_STATE_NULL; // pjsip_evsub_state
    std::string terminationReason;
    unsigned acceptedNotifies = 0; // with a body read
    std::vector<ReceivedResource> resources; // from the last accepted NOTIFY
};

// Stack start: keeps the callbacks and forgets every watch.
pj_status_t presenceWatchInit(const PresenceWatchCallbacks *callbacks);
// Stack end: forgets every subscription. With unsubscribe, each live one still wanted
// gets an un-SUBSCRIBE; they and those already ending end with the server's answers.
// Without it every subscription ends locally.
void presenceWatchShutdown(bool unsubscribe = false);

// Subscribes the account that suits the URI (a SIP name-address); PJ_ETOOMANY when
// every slot is taken.
pj_status_t presenceWatchAdd(const pj_str_t *uri, int *watchId);
// Sends the un-SUBSCRIBE; the slot stays readable until presenceWatchRemove.
pj_status_t presenceWatchStop(int watchId);
pj_status_t presenceWatchRemove(int watchId);
pj_status_t presenceWatchInfo(int watchId, PresenceWatchInfo *info);

} // namespace sipext
