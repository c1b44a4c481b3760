// What zorv does on its own when the stack reports call events: the first answer to
// an incoming call, the call states reported to the object side, the audio bridge
// of each call, in-dialog INFO and OPTIONS, and the state reported again when the
// peer refuses a hold, resume or transfer. Everything here runs on the stack's
// threads and never takes the API lock.

#include "zorv_p.h"

#include "pjsua_perf_metrics.h"

#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace zorv_internal;

namespace {

const pj_str_t kPrivAnswerMode = {const_cast<char *>("Priv-Answer-Mode"), 16};
const pj_str_t kXInReplyTo = {const_cast<char *>("X-In-Reply-To"), 13};
const pj_str_t kInReplyTo = {const_cast<char *>("In-Reply-To"), 11};
const pj_str_t kAssertedIdentity = {const_cast<char *>("P-Asserted-Identity"), 19};

// Indexed by line and reused from call to call. The identity fields are read and written under
// identityLock; holdChange and transferDone are changed by atomic exchanges.
LineRecord g_lines[ZORV_MAX_LINES];
// The line whose hold or resume this thread is sending, set by markHoldChangeSending. The stack
// reports the new transaction from inside the sending call, so onCallTsxState can tell that
// re-INVITE from the stack's own.
thread_local int t_holdChangeLine = -1;
// The line whose REFER the stack is acting on: it places the new call on this
// thread right after accepting the request.
thread_local int t_referringLine = -1;

// The stack places the call a REFER asks for with the referring call's user data:
// the new call takes none, so that its owner sees it as a call of its own.
bool takeReferredCall(int line)
{
    const int referring = t_referringLine;
    if (referring < 0 || referring == line)
        return false;
    t_referringLine = -1;
    pjsua_call_set_user_data(line, nullptr);
    zorvLog(
        3, "on_call_state_cb: line %d holds the call asked for by the transfer request on line %d", line, referring);
    return true;
}

std::string printedHeader(const pjsip_hdr *header)
{
    char buffer[1024];
    int length = pjsip_hdr_print_on(const_cast<pjsip_hdr *>(header), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The printed header after its name and ": ".
std::string headerValue(const pjsip_hdr *header)
{
    std::string printed = printedHeader(header);
    size_t skip = static_cast<size_t>(header->name.slen) + 2;
    return printed.size() >= skip ? printed.substr(skip) : std::string();
}

// The last header of that name, or null.
const pjsip_hdr *lastHeader(const pjsip_msg *msg, const pj_str_t &name)
{
    const pjsip_hdr *found = nullptr;
    // The header list is circular with msg->hdr as its head, so reaching the head again ends the
    // walk. There is no early exit, since a later match has to win.
    for (const pjsip_hdr *h = msg->hdr.next; h != &msg->hdr; h = h->next) {
        if (pj_stricmp(&h->name, &name) == 0)
            found = h;
    }
    return found;
}

// The quotes are part of the search: a quoted display name Anonymous matches in any letter case,
// while a URI with the user anonymous does not.
bool containsQuotedAnonymous(const pj_str_t &text)
{
    std::string lower(text.ptr, static_cast<size_t>(std::max<pj_ssize_t>(text.slen, 0)));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("\"anonymous\"") != std::string::npos;
}

// The SIP identity of an incoming INVITE's P-Asserted-Identity headers (the last one
// with a sip: or sips: URI), read by the stack's parser and printed back.
std::string assertedSipIdentity(const pjsip_msg *msg)
{
    std::string identity;
    for (const pjsip_hdr *h = msg->hdr.next; h != &msg->hdr; h = h->next) {
        if (pj_stricmp(&h->name, &kAssertedIdentity) != 0 || h->type != PJSIP_H_OTHER)
            continue;
        const pj_str_t &value = reinterpret_cast<const pjsip_generic_string_hdr *>(h)->hvalue;
        for (const RemoteParty &party : parseParties(value.ptr, static_cast<size_t>(value.slen))) {
            if (party.uri.compare(0, 4, "sip:") == 0 || party.uri.compare(0, 5, "sips:") == 0)
                identity = partyText(party);
        }
    }
    return identity;
}

// -1 means the media is neither held nor up; reportState and reportRefusal then post nothing, and
// onCallMediaState has returned before it could ask.
int callStateFor(int line, pjsua_call_media_status media)
{
    bool conference = lineRecord(line).inConference;
    if (mediaHeld(media))
        return conference ? HOLD_IN_CONFERENCE : HOLD;
    if (mediaUp(media))
        return conference ? IN_CONFERENCE : CONNECTED;
    return -1;
}

void post(int line, const pjsua_call_info &info, int callState, int lastStatus)
{
    std::string shown = remotePartyOf(line, info).shown;
    postCallState(line, callState, info.role == PJSIP_ROLE_UAS, toUtf16(shown.c_str(), shown.size()), nullptr,
        lastStatus, pjsua_call_get_user_data(line));
}

// The lines in the conference other than `line`.
int otherConferenceLines(int line, int *others)
{
    int count = 0;
    for (int i = 0; i < ZORV_MAX_LINES; ++i) {
        if (i != line && lineRecord(i).inConference)
            others[count++] = i;
    }
    return count;
}

// The call-state procedure; e is null when the state is only reported again.
void reportState(int line, const pjsua_call_info &info, pjsip_event *e, int lastStatus)
{
    // Stays -1 when there is nothing to report, such as an early state with status 181 or 182, or
    // a confirmed call whose media is neither held nor up.
    int callState = -1;
    switch (info.state) {
    case PJSIP_INV_STATE_CALLING:
        callState = DIALING;
        break;
    case PJSIP_INV_STATE_EARLY: {
        // src.rdata is read only after the event is known to be a received message. With e null
        // this is false, so reporting a state again never restarts the ringback.
        bool noBody = e && e->type == PJSIP_EVENT_TSX_STATE && e->body.tsx_state.type == PJSIP_EVENT_RX_MSG
            && !e->body.tsx_state.src.rdata->msg_info.msg->body;
        // A 180 with a body may announce early media from the far end, so the local tone is played
        // only for one without a body and while the call has no media.
        if (lastStatus == 180 && info.role == PJSIP_ROLE_UAC && noBody && info.media_status == PJSUA_CALL_MEDIA_NONE) {
            std::string remote(info.remote_info.ptr, static_cast<size_t>(info.remote_info.slen));
            playRingback(line, remote.find(".co.uk") != std::string::npos);
        }
        if (lastStatus == 180 || lastStatus == 183)
            callState = CONNECTING;
        break;
    }
    case PJSIP_INV_STATE_CONNECTING:
        callState = CONNECTING;
        break;
    case PJSIP_INV_STATE_CONFIRMED:
        stopRingback(line);
        callState = callStateFor(line, info.media_status);
        break;
    case PJSIP_INV_STATE_DISCONNECTED: {
        stopRingback(line);
        LineRecord &record = lineRecord(line);
        record.inConference = false;
        record.facCall = false;
        record.holdChange = nullptr;
        forgetHoldRetry(line);
        int others[ZORV_MAX_LINES];
        if (otherConferenceLines(line, others) == 1) {
            zorvLog(3, "on_call_state_cb: no longer in conference call");
            lineRecord(others[0]).inConference = false;
            reportLineState(others[0]);
        }
        callState = DISCONNECTED;
        break;
    }
    default:
        break;
    }
    if (callState >= 0)
        post(line, info, callState, lastStatus);
    // The identity goes only after the posting above, because post reads it through remotePartyOf;
    // cleared earlier, the DISCONNECTED report would fall back to the stack's remote_info.
    if (info.state == PJSIP_INV_STATE_DISCONNECTED) {
        LineRecord &record = lineRecord(line);
        std::lock_guard<std::mutex> lock(record.identityLock);
        record.assertedIdentity.clear();
        record.remoteCallId.clear();
        record.remote = RemoteParty();
    }
}

void onCallState(pjsua_call_id line, pjsip_event *e)
{
    // Also while the stack is torn down: a trace is never left behind.
    if (isLineIndex(line))
        traceCallState(line);
    pjsua_perf_metrics_on_call_state(line); // the voice-quality report of an ended call
    if (!isReady() || !state().callbacks.on_call_state || !isLineIndex(line))
        return;
    pjsua_call_info info;
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS) {
        zorvLog(2, "on_call_state_cb: unable to get call information");
        return;
    }
    // Comes before reportState, so that the DIALING report already carries the null user data of a
    // referred call. The flag is written whether or not the call was referred, which clears what
    // an earlier call left in the line.
    if (info.state == PJSIP_INV_STATE_CALLING)
        lineRecord(line).referred = takeReferredCall(line);
    reportState(line, info, e, info.last_status);
}

void onCallMediaState(pjsua_call_id line)
{
    if (!isReady() || !state().callbacks.on_call_state || !isLineIndex(line))
        return;
    pjsua_call_info info;
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS)
        return;
    int others[ZORV_MAX_LINES];
    int otherCount = lineRecord(line).inConference ? otherConferenceLines(line, others) : 0;
    if (mediaHeld(info.media_status)) {
        for (int i = 0; i < otherCount; ++i)
            bridgeLines(line, others[i], false);
    } else if (mediaUp(info.media_status)) {
        // Port 0 of the conference bridge is the sound device. A connection carries audio one way
        // only, so the microphone and the speaker need one each.
        if (pjsua_conf_connect(0, info.conf_slot) != PJ_SUCCESS)
            zorvLog(2, "on_call_media_state_cb: unable to connect microphone to line %d", line);
        if (pjsua_conf_connect(info.conf_slot, 0) != PJ_SUCCESS)
            zorvLog(2, "on_call_media_state_cb: unable to connect line %d to speaker", line);
        connectDtmfToSpeaker(line);
        for (int i = 0; i < otherCount; ++i)
            bridgeLines(line, others[i], true);
    } else {
        return;
    }
    // Media can come up before the answer; the audio is joined then too, but the state is left to
    // onCallState until the call is confirmed.
    if (info.state == PJSIP_INV_STATE_CONFIRMED)
        post(line, info, callStateFor(line, info.media_status), info.last_status);
}

void answerIncoming(pjsua_call_id line, unsigned code)
{
    if (pjsua_call_answer(line, code, nullptr, nullptr) != PJ_SUCCESS)
        zorvLog(1, "on_incoming_call_cb: unable send %u response", code);
}

// 1 ring, 2 answer automatically, anything else reject.
int answerMode(pjsua_call_id line, const pjsip_msg *msg, int responseCode)
{
    auto evaluate = state().callbacks.eval_answermode_cb;
    auto *mode = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(msg, &kPrivAnswerMode, nullptr));
    // A prefix test with exact letter case: Auto and Auto;require pass, auto does not, and a
    // header with another value ends in the plain 1 below.
    if (mode && headerValue(mode).compare(0, 4, "Auto") == 0) {
        // Without a callback to decide, an automatic answer is refused: 0 becomes a 403 in
        // onIncomingCall.
        if (!evaluate)
            return 0;
        // X-In-Reply-To wins over In-Reply-To when both are present, and the last header of the
        // chosen name supplies the token.
        const pjsip_hdr *reference = lastHeader(msg, kXInReplyTo);
        if (!reference)
            reference = lastHeader(msg, kInReplyTo);
        std::u16string token = reference ? toUtf16(headerValue(reference).c_str(), headerValue(reference).size())
                                         : std::u16string(u"<unknown>");
        return evaluate(line, token.c_str());
    }
    if (responseCode == 3 && !mode && evaluate)
        return evaluate(line, u"");
    return 1;
}

// Runs in a fixed order: the caller's identity is stored, the line's leftovers are cleared, a
// fixed refusal or the answer mode decides, and only a call that is to ring gets posted as RINGING
// and answered with 180.
void onIncomingCall(pjsua_acc_id, pjsua_call_id line, pjsip_rx_data *rdata)
{
    if (!isReady() || !isLineIndex(line))
        return; // left unanswered
    ZorvState &s = state();
    const pjsip_msg *msg = rdata->msg_info.msg;
    if (rdata->msg_info.from)
        zorvLog(4, "on_incoming_call_cb: received call in line %d from %s", line,
            printedHeader(reinterpret_cast<const pjsip_hdr *>(rdata->msg_info.from)).c_str());
    {
        LineRecord &record = lineRecord(line);
        std::lock_guard<std::mutex> lock(record.identityLock);
        record.assertedIdentity = assertedSipIdentity(msg);
        record.remoteCallId = rdata->msg_info.cid
            ? std::string(rdata->msg_info.cid->id.ptr, static_cast<size_t>(rdata->msg_info.cid->id.slen))
            : std::string();
        record.remote = rdata->msg_info.from ? remoteParty(rdata->msg_info.from->uri) : RemoteParty();
    }
    // The stack reuses line numbers, so the flags of the previous call in this line must not carry
    // over.
    lineRecord(line).inConference = false;
    lineRecord(line).facCall = false;
    lineRecord(line).referred = false;

    int responseCode = s.incomingCallResponse;
    if (responseCode == 480 || responseCode == 486)
        return answerIncoming(line, static_cast<unsigned>(responseCode));

    int mode = answerMode(line, msg, responseCode);
    if (mode == 2)
        return answerIncoming(line, 200);
    if (mode != 1)
        return answerIncoming(line, 403);

    if (s.callbacks.on_call_state) {
        pjsua_call_info info;
        if (pjsua_call_get_info(line, &info) != PJ_SUCCESS) {
            zorvLog(2, "on_incoming_call_cb: unable to get call information");
            return;
        }
        RemoteParty party = remotePartyOf(line, info);
        std::u16string display = toUtf16(party.shown.c_str(), party.shown.size());
        std::string printed = partyText(party);
        if (containsQuotedAnonymous(pj_str(const_cast<char *>(printed.c_str())))) {
            zorvLog(4, "on_incoming_call_cb: incoming anonymous call");
            display.clear();
        }
        std::u16string muhg;
        bool hasMuhg = false;
        std::string trigger = muhgTriggerHeader();
        if (!trigger.empty()) {
            pj_str_t name = {trigger.data(), static_cast<pj_ssize_t>(trigger.size())};
            if (auto *header = static_cast<const pjsip_hdr *>(pjsip_msg_find_hdr_by_name(msg, &name, nullptr))) {
                std::string value = headerValue(header);
                muhg = toUtf16(value.c_str(), value.size());
                hasMuhg = true;
            }
        }
        // A null pointer means the message has no trigger header, while a header without a value
        // is passed as an empty string. RINGING is posted before the 180 goes out.
        postCallState(line, RINGING, 1, display, hasMuhg ? muhg.c_str() : nullptr, info.last_status,
            pjsua_call_get_user_data(line));
    }
    answerIncoming(line, 180);
}

bool isMethod(const pjsip_transaction *tsx, const char *name)
{
    return pj_stricmp2(&tsx->method.name, name) == 0;
}

// The OPTIONS answer inside a call: capabilities and an SDP of the call's transport.
void answerOptions(pjsua_call_id line, pjsip_transaction *tsx, pjsip_rx_data *rdata)
{
    zorvLog(4, "on_call_tsx_state_cb: received options in a call dialog");
    pjsip_dialog *dialog = pjsip_tsx_get_dlg(tsx);
    pjsip_tx_data *tdata = nullptr;
    if (!dialog || pjsip_dlg_create_response(dialog, rdata, 200, nullptr, &tdata) != PJ_SUCCESS) {
        zorvLog(2, "on_call_tsx_state_cb: unable to create the options answer");
        return;
    }
    static const char *const kHeaders[][2] = {
        {"Allow", "PRACK, INVITE, ACK, BYE, CANCEL, UPDATE, NOTIFY, REFER, OPTIONS"},
        {"Accept", "application/sdp, application/dtmf-relay, message/sipfrag;version=2.0"},
        {"Supported", "replaces, 100rel, timer, norefersub"},
        {"Allow-Events", "refer"},
    };
    auto addHeader = [tdata](const char *name, const pj_str_t &value) {
        pj_str_t headerName = pj_str(const_cast<char *>(name));
        pjsip_msg_add_hdr(tdata->msg,
            reinterpret_cast<pjsip_hdr *>(pjsip_generic_string_hdr_create(tdata->pool, &headerName, &value)));
    };
    // The stack puts its own Allow, Accept and Supported on answers; these replace them.
    for (const auto &header : kHeaders) {
        pj_str_t name = pj_str(const_cast<char *>(header[0]));
        // Each search starts from the first header, so the loop removes every header of that name,
        // not just one.
        while (pjsip_hdr *existing = static_cast<pjsip_hdr *>(pjsip_msg_find_hdr_by_name(tdata->msg, &name, nullptr)))
            pj_list_erase(existing);
        addHeader(header[0], pj_str(const_cast<char *>(header[1])));
    }
    if (state().uaConfig.user_agent.slen > 0) {
        pj_str_t name = pj_str(const_cast<char *>("User-Agent"));
        while (pjsip_hdr *existing = static_cast<pjsip_hdr *>(pjsip_msg_find_hdr_by_name(tdata->msg, &name, nullptr)))
            pj_list_erase(existing);
        addHeader("User-Agent", state().uaConfig.user_agent);
    }
    pjmedia_transport_info transportInfo;
    pjmedia_transport_info_init(&transportInfo);
    pjmedia_sdp_session *sdp = nullptr;
    pjsua_call_info info;
    // Each step feeds the next, and the first failure skips the rest: the transport info of the
    // first media gives sock_info, that gives an SDP for one stream, and the SDP becomes the body.
    // The count is tested before media[0] is read.
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS || info.media_cnt == 0
        || pjsua_call_get_med_transport_info(line, info.media[0].index, &transportInfo) != PJ_SUCCESS
        || pjmedia_endpt_create_sdp(pjsua_get_pjmedia_endpt(), tdata->pool, 1, &transportInfo.sock_info, &sdp)
            != PJ_SUCCESS
        || pjsip_create_sdp_body(tdata->pool, sdp, &tdata->msg->body) != PJ_SUCCESS) {
        zorvLog(2, "on_call_tsx_state_cb: unable to describe the call's media in the options answer");
        // Sending would use up the response's reference; on this path nothing is sent, so it has
        // to be given back here.
        pjsip_tx_data_dec_ref(tdata);
        return;
    }
    if (pjsip_dlg_send_response(dialog, tsx, tdata) != PJ_SUCCESS)
        zorvLog(2, "on_call_tsx_state_cb: unable to send the options answer");
}

void answerInfo(pjsip_transaction *tsx, pjsip_rx_data *rdata)
{
    const pjsip_msg_body *body = rdata->msg_info.msg->body;
    // Only the content type is looked at, without regard to letter case: application/dtmf-relay
    // gets 200, another type or no body gets 400. The digits are not read here.
    bool dtmf = body && pj_stricmp2(&body->content_type.type, "application") == 0
        && pj_stricmp2(&body->content_type.subtype, "dtmf-relay") == 0;
    zorvLog(
        4, dtmf ? "on_call_tsx_state_cb: received sip info dtmf" : "on_call_tsx_state_cb: received unknown sip info");
    pjsip_dialog *dialog = pjsip_tsx_get_dlg(tsx);
    if (!dialog || pjsip_dlg_respond(dialog, rdata, dtmf ? 200 : 400, nullptr, nullptr, nullptr) != PJ_SUCCESS)
        zorvLog(2, "on_call_tsx_state_cb: unable to answer the sip info");
}

// A status missing from the list brings no state report from onCallTsxState, for example 401 and
// 407, or 486, which plays the busy tone when it answers an INVITE.
bool refusedStatus(int status)
{
    static const int kStatuses[] = {400, 403, 406, 408, 488, 491, 500, 501, 502, 503, 504, 603, 606};
    return std::find(std::begin(kStatuses), std::end(kStatuses), status) != std::end(kStatuses);
}

// A refused re-INVITE or REFER: report the state the call stayed in. holdChange: the
// request was zorv's hold or resume.
void reportRefusal(pjsua_call_id line, pjsip_transaction *tsx, bool holdChange)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS) {
        zorvLog(2, "on_call_tsx_state_cb: invalid call line");
        return;
    }
    if (info.state != PJSIP_INV_STATE_CONFIRMED)
        return; // failed initial INVITEs are the call state's
    bool conference = lineRecord(line).inConference;
    int callState = -1;
    if (isMethod(tsx, "INVITE") && !holdChange) {
        zorvLog(3, "on_call_tsx_state_cb: received error response to an INVITE request");
        // The stack's own re-INVITE (a codec choice, a session refresh): no hold changed
        // hands, the call is as it was.
        callState = callStateFor(line, info.media_status);
    } else if (isMethod(tsx, "INVITE")) {
        zorvLog(3, "on_call_tsx_state_cb: received error response to an INVITE request");
        // The hold or resume did not happen: turn the record of who holds the call back
        // (the callback runs under the call's dialog lock, which guards it).
        pjsua_call &call = pjsua_var.calls[line];
        // local_hold already has the value the refused request was meant to bring, so it is
        // flipped. A refused hold finds it true, sets it false and reports CONNECTED; a refused
        // resume finds it false, sets it true and reports HOLD, or the conference forms of either.
        bool heldByUs = call.local_hold != PJ_FALSE;
        call.local_hold = heldByUs ? PJ_FALSE : PJ_TRUE;
        if (heldByUs)
            callState = conference ? IN_CONFERENCE : CONNECTED;
        else
            callState = conference ? HOLD_IN_CONFERENCE : HOLD;
    } else if (isMethod(tsx, "REFER")) {
        zorvLog(3, "on_call_tsx_state_cb: received error response to a REFER request");
        callState = callStateFor(line, info.media_status);
    }
    // Passes the refusal's own status rather than the call's, so a 603 arrives together with a
    // state such as CONNECTED.
    if (callState >= 0)
        post(line, info, callState, tsx->status_code);
}

void onCallTsxState(pjsua_call_id line, pjsip_transaction *tsx, pjsip_event *e)
{
    if (!isReady() || !isLineIndex(line) || e->type != PJSIP_EVENT_TSX_STATE)
        return;
    bool received = e->body.tsx_state.type == PJSIP_EVENT_RX_MSG;
    // Requests from the far end are acted on once, on arrival. Only INFO and OPTIONS are answered
    // here; other methods go no further in this function.
    if (tsx->role == PJSIP_ROLE_UAS && tsx->state == PJSIP_TSX_STATE_TRYING && received) {
        if (isMethod(tsx, "INFO"))
            answerInfo(tsx, e->body.tsx_state.src.rdata);
        else if (isMethod(tsx, "OPTIONS"))
            answerOptions(line, tsx, e->body.tsx_state.src.rdata);
        return;
    }
    // Picks out the moment a transaction gets its final result. COMPLETED counts, and so does a
    // direct step to TERMINATED, which a 2xx to an INVITE takes; the later step from COMPLETED to
    // TERMINATED does not.
    bool justFinal = tsx->state == PJSIP_TSX_STATE_COMPLETED
        || (tsx->state == PJSIP_TSX_STATE_TERMINATED && e->body.tsx_state.prev_state < PJSIP_TSX_STATE_COMPLETED);
    bool holdChange = false;
    if (tsx->role == PJSIP_ROLE_UAC && isMethod(tsx, "INVITE")) {
        LineRecord &record = lineRecord(line);
        if (tsx->state == PJSIP_TSX_STATE_CALLING && t_holdChangeLine == line)
            record.holdChange = tsx->last_tx;
        // Its final answer ends it, unless the stack sends the same request again with
        // credentials after a challenge.
        const void *sent = tsx->last_tx;
        bool retried = tsx->last_tx && tsx->last_tx->auth_retry
            && (tsx->status_code == PJSIP_SC_UNAUTHORIZED
                || tsx->status_code == PJSIP_SC_PROXY_AUTHENTICATION_REQUIRED);
        // Clears the mark only if it is this transaction's request, so the final answer to one of
        // the stack's own re-INVITEs leaves a pending hold change alone.
        if (justFinal && sent && !retried)
            holdChange = record.holdChange.compare_exchange_strong(sent, nullptr);
    }
    // A hold change that met the far end's own re-INVITE goes out again before any refusal is reported.
    const bool retrying = holdChange && retryRefusedHoldChange(line, tsx->status_code);
    // Comes after the hold bookkeeping, which must also run for a timeout or transport failure;
    // from here on only final answers that arrived as messages count.
    if (tsx->role != PJSIP_ROLE_UAC || !received || !justFinal || retrying)
        return;
    if (refusedStatus(tsx->status_code) && state().callbacks.on_call_state)
        reportRefusal(line, tsx, holdChange);
    if (tsx->status_code == 486 && tsx->state == PJSIP_TSX_STATE_COMPLETED && isMethod(tsx, "INVITE"))
        playBusy(line);
}

void onDtmfDigit(pjsua_call_id, const pjsua_dtmf_info *)
{
    zorvLog(4, "on_dtmf_digit_cb: received a RFC2833 dtmf");
}

void onTransferRequest(pjsua_call_id line, const pj_str_t *, pjsip_status_code *code, pjsua_call_setting *)
{
    zorvLog(3, "on_call_transfer_request_cb: accepted incoming transfer request");
    *code = PJSIP_SC_ACCEPTED;
    // Consumed by takeReferredCall when the call this REFER asks for reaches its CALLING state on
    // the same thread.
    t_referringLine = line;
}

void onReplaceRequest(pjsua_call_id, pjsip_rx_data *, int *code, pj_str_t *, pjsua_call_setting *)
{
    zorvLog(3, "on_call_replace_request_cb: accepted incoming replace request");
    *code = PJSIP_SC_OK;
}

void onTransferStatus(pjsua_call_id line, int code, const pj_str_t *, pj_bool_t final, pj_bool_t *keepGoing)
{
    *keepGoing = PJ_TRUE;
    auto callback = state().callbacks.on_transfer_call_state;
    if (!isReady() || !callback || !isLineIndex(line))
        return;
    // After "Refer-Sub: false" the stack reports 200 and then the subscription it
    // ends as a failure (500); the first final status stands.
    if (final && lineRecord(line).transferDone.exchange(true))
        return;
    // The exchange above returned the old value, so the first final status passed and set the
    // flag; from then on further reports for this line, provisional ones included, are dropped
    // until transferDone is cleared.
    if (!final && lineRecord(line).transferDone)
        return;
    callback(line, code, final ? 1 : 0);
}

} // namespace

namespace zorv_internal {

// No range check, so the index must lie from 0 to ZORV_MAX_LINES - 1. The reference stays valid
// for the life of the program, as the table is a fixed array.
LineRecord &lineRecord(int line)
{
    return g_lines[line];
}

// Affects only the calling thread. The mark has to be set before the re-INVITE is sent and reset
// with -1 after it, since a later re-INVITE on the same line and thread would otherwise count as a
// hold change.
void markHoldChangeSending(int line)
{
    t_holdChangeLine = line;
}

// The stored identity counts only when its Call-ID matches the call at hand, since a line is
// reused; an outgoing call does not match and falls through to parsing remote_info. If that yields
// no party, the result is an empty one.
RemoteParty remotePartyOf(int line, const pjsua_call_info &info)
{
    {
        LineRecord &record = lineRecord(line);
        std::lock_guard<std::mutex> lock(record.identityLock);
        if (!record.remoteCallId.empty() && pj_strcmp2(&info.call_id, record.remoteCallId.c_str()) == 0)
            return record.remote;
    }
    std::vector<RemoteParty> parties
        = parseParties(info.remote_info.ptr, static_cast<size_t>(std::max<pj_ssize_t>(info.remote_info.slen, 0)));
    return parties.empty() ? RemoteParty() : parties.front();
}

// Posts the current state once more, without an event. A negative lastStatus means the call's own
// last status is used. Lines without an active call are ignored.
void reportLineState(int line, int lastStatus)
{
    if (!isLineIndex(line) || !state().callbacks.on_call_state || !pjsua_call_is_active(line))
        return;
    pjsua_call_info info;
    if (pjsua_call_get_info(line, &info) != PJ_SUCCESS)
        return;
    reportState(line, info, nullptr, lastStatus < 0 ? info.last_status : lastStatus);
}

// A bridge is two one-way connections, one in each direction. A line that has no conference port
// is passed over without a message.
void bridgeLines(int a, int b, bool connect)
{
    pjsua_conf_port_id slotA = pjsua_call_get_conf_port(a);
    pjsua_conf_port_id slotB = pjsua_call_get_conf_port(b);
    if (slotA == PJSUA_INVALID_ID || slotB == PJSUA_INVALID_ID)
        return;
    auto change = connect ? &pjsua_conf_connect : &pjsua_conf_disconnect;
    if (change(slotA, slotB) != PJ_SUCCESS || change(slotB, slotA) != PJ_SUCCESS)
        zorvLog(2, "conference: unable to %s lines %d and %d", connect ? "connect" : "disconnect", a, b);
}

// Builds the layers from the inside out: base, then the relay if there is one, then the trace. A
// relayed transport equal to base means no relay was put in, so the flags pass unchanged.
pjmedia_transport *onCreateMediaTransport(pjsua_call_id line, unsigned index, pjmedia_transport *base, unsigned flags)
{
    pjmedia_transport *relayed = wrapMediaForSocks(base, flags);
    if (!relayed)
        return nullptr;
    // The trace sits on top, where RTP is plain; a relay adapter beneath is ours to close.
    return wrapMediaForTrace(line, index, relayed, relayed != base ? (flags | PJSUA_MED_TP_CLOSE_MEMBER) : flags);
}

// Fills in only the call callbacks and leaves the other fields of cb alone. It has to run before
// pjsua_init, which copies the configuration.
void installCallCallbacks(pjsua_callback &cb)
{
    cb.on_incoming_call = &onIncomingCall;
    cb.on_call_state = &onCallState;
    cb.on_call_media_state = &onCallMediaState;
    cb.on_call_tsx_state = &onCallTsxState;
    cb.on_dtmf_digit2 = &onDtmfDigit;
    cb.on_call_transfer_request2 = &onTransferRequest;
    cb.on_call_replace_request2 = &onReplaceRequest;
    cb.on_call_transfer_status = &onTransferStatus;
    cb.on_call_sdp_created = &onCallSdpCreated;
    cb.on_create_media_transport = &onCreateMediaTransport;
    cb.on_stream_created2 = &onStreamCreated;
    cb.on_stream_destroyed = &pjsua_perf_metrics_on_stream_destroyed;
}

} // namespace zorv_internal
