#pragma once

#include <pjsip-simple/evsub.h>
#include <pjsip.h>

// Event packages in two sets on the stack's event-subscription framework. Set 0 is the
// standard set: the framework's own package list, used to look packages up by event
// name and for the Allow-Events header of outgoing subscription requests. Set 1 holds
// the IP Centrex packages, whose names ("presence", "dialog", "message-summary") the
// standard set already uses with other Accept lists and expiries; they stay out of
// Allow-Events. The same event name may be registered once per set.
//
// Every SUBSCRIBE of a package should carry the package's Expires, Accept and, when
// it has option tags, Supported headers: applyEventPackageHeaders writes the last two
// into a request the framework built (it writes the standard set's Accept).
//
// Threads and locks: registration runs at stack start-up on the thread that starts the
// stack; the lookups read the tables on any thread afterwards.

enum {
    PJSIP_EVSUB_SET_STANDARD = 0,
    PJSIP_EVSUB_SET_IPCENTREX = 1,
    PJSIP_EVSUB_SET_COUNT = 2,
    PJSIP_EVSUB_SET_MAX_VALUES = 32, // Accept types, option tags, Allow-Events names
};

// PJSIP_SIMPLE_EPKGEXISTS for a name already in the set; PJ_ETOOMANY for 32 or more
// types or tags, or a full set; PJ_EINVALIDOP for a set of 2 or more. In set 0 the
// package is registered with the framework; in set 1 the framework learns the name
// only when no standard package has it (it needs one to build and route requests),
// and the name is kept out of Allow-Events.
pj_status_t pjsip_evsub_register_pkg_in_set(pjsip_module *pkg_mod, const pj_str_t *event_name, unsigned expires,
    unsigned accept_cnt, const pj_str_t accept[], unsigned tag_cnt, const pj_str_t tags[], unsigned set);

// Forgets every package the module registered in either set; for its unload, as the
// framework forgets its packages with the stack.
void pjsip_evsub_forget_module_pkgs(pjsip_module *pkg_mod);

// The set's Allow-Events names (set 0: the framework's header); null for a bad set.
const pjsip_generic_array_hdr *pjsip_evsub_set_allow_events(unsigned set);

// The default expiry of the package in the set; 0 when the set has no such package.
unsigned pjsip_evsub_set_pkg_expires(unsigned set, const pj_str_t *event_name);

// Replaces the request's Accept header by the package's list and adds a Supported
// header with its option tags (none without tags). PJ_ENOTFOUND when the set has no
// such package.
pj_status_t pjsip_evsub_apply_pkg_headers(unsigned set, const pj_str_t *event_name, pjsip_tx_data *tdata);
