// The stack's side of call reports: each call made while reports are on gets a trace
// context, its media the trace adapter, and the context leaves the call when its
// INVITE session ends (zorv_call_report.cpp takes it from there).

#include "zorv_p.h"

#include "call_trace.h"
#include "call_trace_transport.h"

using namespace zorv_internal;

namespace zorv_internal {

pjmedia_transport *wrapMediaForTrace(pjsua_call_id line, unsigned index, pjmedia_transport *base, unsigned flags)
{
    if (!call_trace_enabled() || !isLineIndex(line))
        return base; // nothing in the media path while reports are off
    if (index == 0) {
        // A new call: a context left by a call the stack freed without an end state
        // goes first.
        call_trace_ctx_destroy(call_trace_slot_take(line, false));
        call_trace_ctx *ctx = call_trace_ctx_create();
        if (!ctx || !call_trace_slot_put(line, ctx)) {
            call_trace_ctx_destroy(ctx);
            zorvLog(1, "on_create_media_transport: unable to create the trace of line %d", line);
            return base;
        }
    }
    if (!call_trace_slot_has(line))
        return base;
    pjmedia_transport *adapter = nullptr;
    if (call_trace_transport_create(
            pjsua_get_pjmedia_endpt(), line, base, (flags & PJSUA_MED_TP_CLOSE_MEMBER) != 0, &adapter)
        != PJ_SUCCESS) {
        zorvLog(1, "on_create_media_transport: unable to trace the media of line %d", line);
        return base;
    }
    return adapter;
}

void onStreamCreated(pjsua_call_id line, pjsua_on_stream_created_param *param)
{
    if (!isLineIndex(line) || !param || !param->stream)
        return;
    call_trace_slot_with(line, [param](call_trace_ctx *ctx) {
        pjmedia_stream_info info;
        if (pjmedia_stream_get_info(param->stream, &info) != PJ_SUCCESS)
            return;
        pjmedia_transport_info transport;
        pjmedia_transport_info_init(&transport);
        pjmedia_transport *tp = pjmedia_stream_get_transport(param->stream);
        bool haveTransport = tp && pjmedia_transport_get_info(tp, &transport) == PJ_SUCCESS;
        call_trace_set_media(ctx, info, haveTransport ? &transport : nullptr);
    });
}

} // namespace zorv_internal
