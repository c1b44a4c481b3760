#pragma once

#include <pjlib-util.h>
#include <pjsip.h>

#include <cstddef>

// The bodies of the "as-feature-event" package: the do-not-disturb scan of a received
// NOTIFY and the two change requests (SetDoNotDisturb, SetForwarding) sent as the
// bodies of SUBSCRIBE refreshes.
namespace sipext {

// Forwarding types: 0 immediate, 1 busy, 2 no answer.
enum { kForwardImmediate = 0, kForwardBusy = 1, kForwardNoAnswer = 2 };

// Scans the NOTIFY text for "doNotDisturbOn": true when found (then *dndOn is true
// when a "true" follows it and a further "doNotDisturbOn", its closing tag, follows
// that). A body past the size limit is not scanned.
bool scanDoNotDisturb(const char *text, size_t length, bool *dndOn);

// The request trees, built in pool; null for a forwarding type outside 0 to 2. The
// target and ring count are only used when activating (ring count only for type 2
// with 1 to 99).
pj_xml_node *buildSetDoNotDisturb(pj_pool_t *pool, bool on);
pj_xml_node *buildSetForwarding(pj_pool_t *pool, int type, bool activate, const pj_str_t *target, int ringCount);

// A message body of type application/x-as-feature-event+xml that prints the tree
// with the XML declaration.
pjsip_msg_body *createFeatureEventBody(pj_pool_t *pool, pj_xml_node *root);

} // namespace sipext
