// Placing, answering, ending, holding and resuming calls, the call context and the
// settings of the incoming-call answer.

#include "zorv_p.h"

#include "NameAddr.h"

#include <pjsua-lib/pjsua_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace zorv_internal;

namespace {

// make_call holds its argument to this in UTF-16 units, completeCallUri its result in UTF-8 bytes,
// so text outside ASCII can pass the first check and still fail the second.
const size_t kMaxUriChars = 255;
const size_t kMaxTriggerChars = 64;

std::mutex g_triggerLock;
std::string g_muhgTrigger; // g_triggerLock
// Atomic, so it is read and set without g_triggerLock or the API lock.
std::atomic<bool> g_suppressTransferRefresh {false};
// Set by make_call around the stack's call for a FAC call; the offer is built on
// the same thread inside that call.
thread_local bool t_nextCallIsFac = false;

// The user part is a phone number: after the first ":", blanks and tabs and one "+"
// skipped, only digits up to the "@".
bool isPhoneNumber(const std::string &uri)
{
    // "sip:+4930123@host" passes. "sip:*72@host", "sip:12;x=1@host" and "sip:+@host" do not: one
    // character other than a digit, or no digits at all, is enough to fail. Text without a ":"
    // fails too, so the scheme must be in place before this is asked.
    size_t i = uri.find(':');
    if (i == std::string::npos)
        return false;
    ++i;
    while (i < uri.size() && (uri[i] == ' ' || uri[i] == '\t'))
        ++i;
    if (i < uri.size() && uri[i] == '+')
        ++i;
    size_t at = uri.find('@', i);
    if (at == std::string::npos || at == i)
        return false;
    for (size_t k = i; k < at; ++k) {
        if (uri[k] < '0' || uri[k] > '9')
            return false;
    }
    return true;
}

// The code matters for an incoming call not yet answered, which is refused with 486 while
// registered and 410 when not. In the other cases, a failed read included, the result is 200.
int hangUpCode(int line)
{
    pjsua_call_info info;
    if (lockedCallInfo(line, info) == PJ_SUCCESS && info.state < PJSIP_INV_STATE_CONFIRMED
        && info.role == PJSIP_ROLE_UAS)
        return state().registered ? PJSIP_SC_BUSY_HERE : PJSIP_SC_GONE;
    return PJSIP_SC_OK;
}

// Shared body of hold_call and resume_call; function is only the name used in the log. The change
// goes to the given line first and then, if that line is in the conference, to each other line in
// it.
int holdOrResume(const char *function, int line, bool hold)
{
    if (!lineArgumentValid(line))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine(function, line, true))
        return result;
    // A change that waits to go out again gives way to this one; the opposite one
    // takes it back, which leaves the call as it is.
    const int waiting = cancelHoldRetry(line);
    // waiting is 1 for a hold, 0 for a resume and negative for none. With a hold waiting,
    // resume_call gives (1 == 1) != false, so the hold is dropped and nothing is sent. With a hold
    // waiting, hold_call falls through: the old retry is cancelled and a new request goes out now.
    if (waiting >= 0 && (waiting == 1) != hold) {
        zorvLog(
            3, "%s: the %s call request waiting to be sent again is dropped", function, waiting ? "hold" : "resume");
        // No request leaves on this path, so the state is reported here and not left to the
        // outcome of one.
        reportLineState(line);
        return ZORV_SUCCESS;
    }
    pjsua_call_info info;
    if (lockedCallInfo(line, info) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to get call information", function);
        return ZORV_ERR_NOT_FOUND;
    }
    if (hold && mediaHeld(info.media_status)) {
        zorvLog(2, "hold_call: line already held");
        return ZORV_ERR_LINE_ALREADY_HELD;
    }
    if (!hold && mediaUp(info.media_status)) {
        zorvLog(2, "resume_call: line already connected");
        return ZORV_ERR_LINE_ALREADY_CONNECTED;
    }
    zorvLog(3, "%s: sending %s call request", function, hold ? "hold" : "resume");
    if (!sendHoldChange(line, hold)) {
        zorvLog(1, "%s: unable to send %s call request", function, hold ? "hold" : "resume");
        return ZORV_ERR_SENDING_REQ;
    }
    if (!lineRecord(line).inConference)
        return ZORV_SUCCESS;
    for (int other = 0; other < ZORV_MAX_LINES; ++other) {
        if (other == line || !lineRecord(other).inConference)
            continue;
        zorvLog(3, "%s: sending %s call request to line %d", function, hold ? "hold" : "resume", other);
        // The first failure ends the loop. Lines before it have already been sent their request,
        // so an error from here does not mean that nothing changed.
        if (!sendHoldChange(other, hold)) {
            zorvLog(1, "%s: unable to send %s call request to line %d", function, hold ? "hold" : "resume", other);
            return ZORV_ERR_SENDING_REQ;
        }
    }
    return ZORV_SUCCESS;
}

} // namespace

namespace zorv_internal {

void resetCallSettings()
{
    std::lock_guard<std::mutex> lock(g_triggerLock);
    g_muhgTrigger.clear();
}

bool suppressTransferRefresh()
{
    return g_suppressTransferRefresh;
}

// Returns a copy, so the caller can go on using the text while set_muhg_trigger_header replaces
// it.
std::string muhgTriggerHeader()
{
    std::lock_guard<std::mutex> lock(g_triggerLock);
    return g_muhgTrigger;
}

// The common gate of the per-line functions, called with the API lock held. The order decides
// which error the caller sees: not initialized, then not registered, then bad line.
int checkCallLine(const char *function, int line, bool needsRegistration)
{
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    // PJLIB requires a thread it did not create to be registered before it uses the library, so
    // this precedes the pjsua call below.
    registerThread();
    if (needsRegistration && !state().registered)
        return ZORV_ERR_NOT_REGISTERED;
    if (!isLineIndex(line) || !pjsua_call_is_active(line)) {
        zorvLog(1, "%s: invalid call line", function);
        return ZORV_ERR_BAD_LINE;
    }
    return ZORV_SUCCESS;
}

// False covers text that does not parse, another scheme and a failed pool. make_call takes it to
// mean that the scheme is absent and puts "sip:" in front.
bool isSipUri(const std::string &text)
{
    bool valid = false;
    if (pj_pool_t *pool = pjsua_pool_create("checkUriPool", 512, 256)) {
        std::string copy = text; // the parser works in place
        pjsip_uri *parsed = pjsip_parse_uri(pool, copy.data(), copy.size(), 0);
        // The parsed URI lives in the pool, so its scheme is tested before the pool is released.
        valid = parsed && (PJSIP_URI_SCHEME_IS_SIP(parsed) || PJSIP_URI_SCHEME_IS_SIPS(parsed));
        pj_pool_release(pool);
    }
    return valid;
}

// The domain comes back with its "@", ready to be appended to a user part: "<sip:1001@host>" gives
// "@host". Parameters inside the brackets stay with it. On false, domain is left untouched.
bool accountDomain(const char *function, std::string &domain)
{
    pjsua_acc_id account = state().accountId;
    pjsua_acc_info info;
    if (account == PJSUA_INVALID_ID || pjsua_acc_get_info(account, &info) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to get account information to retrieve the domain", function);
        return false;
    }
    // A pj_str_t need not end in a null character, so the length is passed along.
    std::string accountUri(info.acc_uri.ptr, static_cast<size_t>(info.acc_uri.slen));
    size_t at = accountUri.find('@');
    if (at == std::string::npos) {
        zorvLog(1, "%s: unable to get domain from the registered account", function);
        return false;
    }
    domain = accountUri.substr(at);
    // An account URI in angle brackets ends before the closing one.
    size_t close = domain.find('>');
    if (close != std::string::npos)
        domain.resize(close);
    return true;
}

// Completes the URI in place: with an account at "@host", "sip:1234" becomes "sip:1234@host" and
// then "sip:1234@host;user=phone". The domain has to come first, as isPhoneNumber needs an "@" to
// find the end of the user part.
int completeCallUri(const char *function, std::string &uri)
{
    if (uri.find('@') == std::string::npos) {
        std::string domain;
        if (!accountDomain(function, domain))
            return ZORV_ERR_NOT_FOUND;
        if (uri.size() + domain.size() > 254) {
            zorvLog(1, "%s: buffer too small to hold address", function);
            return ZORV_ERR_INVALID_PARAMS;
        }
        uri += domain;
    }
    if (isPhoneNumber(uri) && uri.find(";user=phone") == std::string::npos) {
        // ";user=phone" is 11 characters long, so a URI of 243 bytes still fits, giving 254, and
        // one of 244 is refused. The domain step above keeps to the same 254.
        if (uri.size() + 11 >= kMaxUriChars) {
            zorvLog(1, "%s: buffer too small to hold address", function);
            return ZORV_ERR_INVALID_PARAMS;
        }
        uri += ";user=phone";
    }
    return ZORV_SUCCESS;
}

// A bare "#" is not allowed in the user part of a SIP URI: "sip:*72#@host" becomes
// "sip:*72%23@host". "%" is left alone, so escapes already in the text are not escaped twice.
std::string escapeHash(const std::string &uri)
{
    std::string escaped;
    for (char c : uri) {
        if (c == '#')
            escaped += "%23";
        else
            escaped += c;
    }
    return escaped;
}

// Reads the call with its dialog locked, trying for the locks until the deadline instead of
// blocking on them. Returns PJSIP_ESESSIONTERMINATED when the line has no dialog and PJ_ETIMEDOUT
// when the locks stay taken; get_call_context turns these into different errors.
pj_status_t lockedCallInfo(int line, pjsua_call_info &info)
{
    if (!isLineIndex(line))
        return PJ_EINVAL;
    // As long as the stack's own call functions wait for these locks: a stack thread
    // may keep them that long on a loaded machine without anything being wrong.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PJSUA_ACQUIRE_CALL_TIMEOUT);
    // At least one attempt is made whatever the clock says. The pause grows with the attempts: 0
    // ms for the first ten, 1 ms for the next ten, then 2 ms.
    for (unsigned attempt = 0; attempt == 0 || std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (PJSUA_TRY_LOCK() != PJ_SUCCESS) {
            pj_thread_sleep(attempt / 10);
            continue;
        }
        const pjsua_call &call = pjsua_var.calls[line];
        // A call still being set up may have no INVITE session yet; its dialog is then found in
        // async_call.
        pjsip_dialog *dlg = call.inv ? call.inv->dlg : call.async_call.dlg;
        if (!dlg) {
            PJSUA_UNLOCK();
            return PJSIP_ESESSIONTERMINATED;
        }
        // The global lock is held here, so the dialog cannot be waited for: a stack thread may own
        // it and be waiting for the global lock. On failure both are given up before the next try.
        // The raised count keeps the dialog alive once the global lock is released.
        if (pjsip_dlg_try_inc_lock(dlg) != PJ_SUCCESS) {
            PJSUA_UNLOCK();
            pj_thread_sleep(attempt / 10);
            continue;
        }
        // Dialog first, then the global lock inside the read: the order of the
        // stack's own callbacks.
        PJSUA_UNLOCK();
        pj_status_t status = pjsua_call_get_info(line, &info);
        // The strings in info point into buffers inside info itself, so they stay readable after
        // the unlock. A plain copy of the struct would still point into the first one.
        pjsip_dlg_dec_lock(dlg);
        return status;
    }
    zorvLog(1, "unable to lock call %d to read it", line);
    return PJ_ETIMEDOUT;
}

// The line is marked as sending for the duration of the stack's call, and the mark is taken back
// with -1 whether the call succeeds or not. A return added in between would leave it set.
bool sendHoldChange(int line, bool hold)
{
    markHoldChangeSending(line);
    bool sent;
    if (hold) {
        sent = pjsua_call_set_hold(line, nullptr) == PJ_SUCCESS;
    } else {
        pjsua_call_setting setting;
        pjsua_call_setting_default(&setting);
        setting.flag = PJSUA_CALL_UNHOLD;
        // The default setting may ask for video, depending on how the stack was built; zero keeps
        // the re-INVITE to audio.
        setting.vid_cnt = 0;
        sent = pjsua_call_reinvite2(line, &setting, nullptr) == PJ_SUCCESS;
    }
    markHoldChangeSending(-1);
    return sent;
}

void onCallSdpCreated(pjsua_call_id line, pjmedia_sdp_session *sdp, pj_pool_t *pool, const pjmedia_sdp_session *remote)
{
    if (remote || !isLineIndex(line))
        return; // answers take the normal set
    // A later offer (hold, resume) keeps the event numbers the peer agreed to; called
    // under the call's dialog lock, which guards its negotiator.
    const pjsua_call &call = pjsua_var.calls[line];
    // Before the first negotiation has finished there is no active remote description, so the
    // first offer of a call skips this step.
    const pjmedia_sdp_session *agreed = nullptr;
    if (call.inv && call.inv->neg && pjmedia_sdp_neg_get_active_remote(call.inv->neg, &agreed) == PJ_SUCCESS && agreed)
        keepAgreedEventPayloads(pool, sdp, agreed);
    // make_call learns the line only when the stack's call returns, after this offer was built, so
    // the thread's flag is turned into the line's mark here. The mark outlasts the flag, which
    // gives later offers of the call, such as a hold, the same codecs.
    if (t_nextCallIsFac)
        lineRecord(line).facCall = true;
    if (lineRecord(line).facCall)
        applyFacCodecs(sdp);
}

} // namespace zorv_internal

// Turns the text into a full SIP URI step by step, then places the call. codecSet 1 selects the
// FAC codecs, and other values the normal set. userData is handed to the stack with the call and
// comes back through get_call_context.
int make_call(const char16_t *uri, void *userData, int codecSet)
{
    ZorvState &s = state();
    if (!uri || !*uri)
        return ZORV_ERR_INVALID_PARAMS;
    size_t chars = std::char_traits<char16_t>::length(uri);
    if (chars > kMaxUriChars) {
        zorvLog(1, "make_call: buffer too small to hold address");
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    // Asked again because the library may have been shut down while this thread waited for the
    // lock.
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    std::string target = toUtf8(uri);
    if (!isSipUri(target)) {
        // The prefix adds 4 characters, so at most 250 are accepted here, making 254.
        if (chars >= 251) {
            zorvLog(1, "make_call: buffer too small to hold address");
            return ZORV_ERR_INVALID_PARAMS;
        }
        target.insert(0, "sip:");
    }
    if (!s.registered)
        return ZORV_ERR_NOT_REGISTERED;
    if (int result = completeCallUri("make_call", target))
        return result;

    zorvLog(3, "make_call: sending make call request");
    pjsua_msg_data message;
    pjsua_msg_data_init(&message);
    pjsip_generic_string_hdr centrex;
    pj_str_t centrexName = pj_str(const_cast<char *>("Centrex-Service"));
    pj_str_t centrexValue = pj_str(const_cast<char *>("ResultTracking;expires=30"));
    // Tested on target, since escapeHash below removes the "#". The header is a local linked into
    // the message's list, not copied into it, so it is declared at function level to outlive the
    // call to the stack.
    if (target.find('#') != std::string::npos) {
        pjsip_generic_string_hdr_init2(&centrex, &centrexName, &centrexValue);
        pj_list_push_back(&message.hdr_list, &centrex);
    }
    // The To in brackets keeps ";user=phone" in the URI; the Request-URI is the URI as it is.
    std::string destination = escapeHash(target);
    std::string to = sipext::nameAddr(destination);
    // toText and target_uri only point into the two strings, which must stay alive and unchanged
    // until pjsua_call_make_call returns.
    pj_str_t toText = {to.data(), static_cast<pj_ssize_t>(to.size())};
    message.target_uri = {destination.data(), static_cast<pj_ssize_t>(destination.size())};
    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    setting.vid_cnt = 0;

    pjsua_call_id line = PJSUA_INVALID_ID;
    t_nextCallIsFac = codecSet == 1;
    pj_status_t status = pjsua_call_make_call(s.accountId, &toText, &setting, userData, &message, &line);
    // Cleared before the status is looked at, so that a failed call cannot leave the flag to a
    // later offer built on this thread.
    t_nextCallIsFac = false;
    if (status != PJ_SUCCESS || !isLineIndex(line)) {
        zorvLog(1, "make_call: unable to send make call request");
        return ZORV_ERR_SENDING_REQ;
    }
    // Line numbers are reused, so marks left by an earlier call on this line are overwritten.
    lineRecord(line).inConference = false;
    lineRecord(line).facCall = codecSet == 1;
    return ZORV_SUCCESS;
}

int make_standard_call(const char16_t *uri, void *userData)
{
    return make_call(uri, userData, 0);
}

int make_fac_call(const char16_t *uri, void *userData)
{
    return make_call(uri, userData, 1);
}

int answer(int line)
{
    if (!lineArgumentValid(line))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("answer", line, true))
        return result;
    zorvLog(3, "answer: sending answer response");
    if (pjsua_call_answer(line, PJSIP_SC_OK, nullptr, nullptr) != PJ_SUCCESS) {
        zorvLog(1, "answer: unable to send answer response");
        return ZORV_ERR_SENDING_REQ;
    }
    return ZORV_SUCCESS;
}

// Does not ask for registration, so a call can still be ended after the account has lost it;
// hangUpCode allows for that case.
int end_call(int line)
{
    if (!lineArgumentValid(line))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("end_call", line, false))
        return result;
    zorvLog(3, "end_call: sending hang up request");
    if (pjsua_call_hangup(line, static_cast<unsigned>(hangUpCode(line)), nullptr, nullptr) != PJ_SUCCESS) {
        zorvLog(1, "end_call: unable to send hang up request");
        return ZORV_ERR_SENDING_REQ;
    }
    return ZORV_SUCCESS;
}

int hold_call(int line)
{
    return holdOrResume("hold_call", line, true);
}

int resume_call(int line)
{
    return holdOrResume("resume_call", line, false);
}

// On success the caller owns the context and gives it back with free_call_context. On an error
// *out is not written.
int get_call_context(int line, zorv_call_context **out)
{
    if (!lineArgumentValid(line) || !out)
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pjsua_call_info info;
    // An index outside the lines is treated like a call that has ended, so both come back as
    // ZORV_ERR_BAD_LINE.
    pj_status_t status = isLineIndex(line) ? lockedCallInfo(line, info) : PJSIP_ESESSIONTERMINATED;
    if (status == PJ_SUCCESS && info.state == PJSIP_INV_STATE_NULL)
        status = PJSIP_ESESSIONTERMINATED;
    if (status != PJ_SUCCESS) {
        zorvLog(2, "get_call_context: unable to get call information (error %d)", status);
        return status == PJSIP_ESESSIONTERMINATED ? ZORV_ERR_BAD_LINE : ZORV_ERR_NOT_FOUND;
    }
    std::string identity;
    {
        LineRecord &record = lineRecord(line);
        // Held just for the copy; the conversion and the allocations below run without it.
        std::lock_guard<std::mutex> identityLock(record.identityLock);
        identity = record.assertedIdentity;
    }
    // Zeroed, so that free_call_context can release a half-filled context when one of the copies
    // below fails: std::free ignores null.
    auto *context = static_cast<zorv_call_context *>(std::calloc(1, sizeof(zorv_call_context)));
    if (!context)
        return ZORV_ERR_UNKNOWN;
    context->callId = duplicate(toUtf16(info.call_id));
    context->assertedIdentity = duplicate(toUtf16(identity.c_str(), identity.size()));
    const std::string remote = partyText(remotePartyOf(line, info));
    context->remoteInfo = duplicate(toUtf16(remote.c_str(), remote.size()));
    context->userData = pjsua_call_get_user_data(line);
    context->referred = lineRecord(line).referred ? 1 : 0;
    if (!context->callId || !context->assertedIdentity || !context->remoteInfo) {
        free_call_context(context);
        return ZORV_ERR_UNKNOWN;
    }
    *out = context;
    return ZORV_SUCCESS;
}

// userData is not released: it is the pointer the application gave and remains its own.
int free_call_context(zorv_call_context *context)
{
    if (!context)
        return ZORV_ERR_INVALID_PARAMS;
    std::free(context->callId);
    std::free(context->assertedIdentity);
    std::free(context->remoteInfo);
    std::free(context);
    return ZORV_SUCCESS;
}

int calls_set_user_data(int line, void *data)
{
    if (!lineArgumentValid(line))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("calls_set_user_data", line, true))
        return result;
    if (pjsua_call_set_user_data(line, data) != PJ_SUCCESS) {
        zorvLog(1, "calls_set_user_data: unable to set call user data");
        return ZORV_ERR_NOT_FOUND;
    }
    return ZORV_SUCCESS;
}

int set_incoming_call_response(int mode)
{
    // Indexed by mode, so the order is part of the API: 0 gives 180, 1 gives 480, 2 gives 486, and
    // 3 stores the plain value 3, which is no SIP status.
    static const int kCodes[] = {180, 480, 486, 3};
    if (mode < 0 || mode > 3)
        return ZORV_ERR_INVALID_PARAMS;
    if (!state().initialized)
        return ZORV_ERR_NOT_INITIALIZED;
    state().incomingCallResponse = kCodes[mode];
    return ZORV_SUCCESS;
}

// The length is checked before trimming, so surrounding blanks count towards the 64.
int set_muhg_trigger_header(const char16_t *name)
{
    if (!name || std::char_traits<char16_t>::length(name) > kMaxTriggerChars)
        return ZORV_ERR_INVALID_PARAMS;
    if (!state().initialized)
        return ZORV_ERR_NOT_INITIALIZED;
    std::string text = toUtf8(name);
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    std::lock_guard<std::mutex> lock(g_triggerLock);
    // " X-A " has first 1 and last 3, which keeps the 3 characters "X-A". An empty or all-blank
    // name clears the setting.
    g_muhgTrigger = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return ZORV_SUCCESS;
}

void set_suppress_xfer_refresh(bool suppress)
{
    g_suppressTransferRefresh = suppress;
}

// Reads the account's whole configuration, changes the one field and writes it back, so the other
// settings are kept.
int set_srtp(int use)
{
    if (use != 0 && use != 1)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    if (!s.registered)
        return ZORV_ERR_NOT_REGISTERED;
    pj_pool_t *pool = pjsua_pool_create("srtpPool", 1024, 1024);
    if (!pool)
        return ZORV_ERR_UNKNOWN;
    pjsua_acc_config config;
    pj_status_t status = pjsua_acc_get_config(s.accountId, pool, &config);
    if (status == PJ_SUCCESS) {
        config.use_srtp = use ? PJMEDIA_SRTP_MANDATORY : PJMEDIA_SRTP_DISABLED;
        status = pjsua_acc_modify(s.accountId, &config);
    }
    // The strings in config live in this pool, so it is released only after pjsua_acc_modify has
    // finished with them, on success and failure alike.
    pj_pool_release(pool);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "set_srtp: unable to change the account (error_code=%d)", status);
        return ZORV_ERR_UNKNOWN;
    }
    zorvLog(3, use ? "set_srtp: SRTP mandatory" : "set_srtp: SRTP disabled");
    return ZORV_SUCCESS;
}
