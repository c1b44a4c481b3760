#pragma once

// A media transport adapter that feeds a call's trace: it sits between the call's
// audio stream and the stack's own transport (UDP, or SRTP over it), sees every RTP
// packet the stream sends and receives in the clear and every RTCP report it
// receives, and hands a record of each to call_trace_cb for the call's line. The
// packets themselves pass unchanged.
//
// Created by the stack's media-transport hook while reports are on; closing it
// closes the transport below when closeBase is set. Callbacks run on the media
// threads.

#include <pjmedia.h>

pj_status_t call_trace_transport_create(
    pjmedia_endpt *endpoint, int call, pjmedia_transport *base, bool closeBase, pjmedia_transport **adapter);
