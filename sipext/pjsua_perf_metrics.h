#pragma once

#include <pjmedia/stream.h>
#include <pjsua-lib/pjsua.h>

// Voice-quality reports: per account two PUBLISH sessions towards a collector, one
// for "vq-rtcpxr" (RFC 6035 session reports) and one for "x-registrationMetrics".
// The sessions exist only for accounts that were given a collector URI before they
// were added; without one the module keeps nothing for the account.
//
// The stack's account handling drives it: after an account is added, call
// pjsua_perf_metrics_start and pjsua_perf_metrics_add_acc; before it is deleted,
// pjsua_perf_metrics_del_acc. The two call hooks feed the session reports: each
// audio stream leaves its statistics behind when it goes, and a call that ends on an
// account with a "vq-rtcpxr" session publishes one report built from them.
//
// Responses: a 412 (the collector forgot the publication) sends the report again as
// a new publication, a 423 sends it again with the collector's Min-Expires; each
// once per report. A session sends one report at a time: those handed over
// meanwhile wait, in order, for the outcome of the ones before them. The final
// outcome of each report goes to the response callback; a request that got no 2xx
// (a timeout included) is reported with a failure status, never with 0.
//
// Threads and locks: every operation takes the module's recursive mutex
// "pjsip_perf_metrics_mutex"; add and remove also take the stack's global lock
// first (never the other way round). The response callback runs on the stack's
// thread without the module's mutex, or within publish (the mutex held) when the
// request fails at once; it must not wait for another thread that publishes. The
// stack's end (its SIP endpoint) destroys every session and returns the module to
// its state before start.

enum {
    PJSUA_PERF_METRICS_VQ_RTCPXR = 0,
    PJSUA_PERF_METRICS_REGISTRATION = 1,
    PJSUA_PERF_METRICS_EVENTS = 2,
};

// Final outcome of a publish: status 0 only for a 2xx response.
typedef void (*pjsua_perf_metrics_response_cb)(pjsua_acc_id acc_id, int event_index, pj_status_t status, int code);

// Once per stack: the empty account list, the mutex; later calls return 0.
pj_status_t pjsua_perf_metrics_start(void);

// The collector URI of an account (the account configuration's addition), read by
// pjsua_perf_metrics_add_acc; empty or null: none. PJ_EINVAL for a bad account id.
pj_status_t pjsua_perf_metrics_set_collector(pjsua_acc_id acc_id, const pj_str_t *uri);

pj_status_t pjsua_perf_metrics_add_acc(pjsua_acc_id acc_id);
pj_status_t pjsua_perf_metrics_del_acc(pjsua_acc_id acc_id);

// Sends one PUBLISH of the event with a copy of body, or keeps it to send once the
// session's reports before it have their outcome. content_type "type/subtype";
// empty or null: "application/vq-rtcpxr". A report the stack refuses at once
// returns its error.
pj_status_t pjsua_perf_metrics_publish(
    pjsua_acc_id acc_id, int event_index, const pj_str_t *body, const pj_str_t *content_type);

// The stack's publish-response callback entry (null: none).
void pjsua_perf_metrics_set_response_cb(pjsua_perf_metrics_response_cb cb);

// Call hooks (the stack's on_stream_destroyed, and its call-state callback).
void pjsua_perf_metrics_on_stream_destroyed(pjsua_call_id call_id, pjmedia_stream *strm, unsigned stream_idx);
void pjsua_perf_metrics_on_call_state(pjsua_call_id call_id);
