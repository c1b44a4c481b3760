#pragma once

// zorv's shared state and helpers, for its own sources only.

#include "zorv.h"
// ---- audio ----
#include "zorv_audio_p.h"
// ---- end audio ----

#include <pjlib-util.h>
#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

// ---- socks ----
struct socks_context; // sipext/pjsua_socks.h
// ---- end socks ----

namespace zorv_internal {

// The settings of one registration, kept for the next zorv_register.
struct RegistrationSettings
{
    int timeoutSeconds = 0; // 0: the stack's 300 seconds
    bool halfTime = false;
    unsigned sessionExpires = PJSIP_SESS_TIMER_DEF_SE;
};

// Everything zorv keeps between calls. Fields under "API lock" are touched only by
// API functions (which hold ZorvState::apiLock); the atomics are also read or
// written by the stack's callbacks, which never take the API lock.
struct ZorvState
{
    std::recursive_mutex apiLock;

    std::atomic<bool> initialized {false};
    // Set while disconnect tears the stack down; the API then answers "not
    // initialized" and initialize "already initialized".
    std::atomic<bool> closing {false};
    std::atomic<bool> registered {false};
    // disconnect while registered waits for the un-REGISTER's answer; written under
    // the teardown lock of zorv_core.cpp only (setDestroyOnUnregister).
    std::atomic<bool> destroyOnUnregister {false};
    std::atomic<int> accountId {PJSUA_INVALID_ID};
    std::atomic<int> transportId {PJSUA_INVALID_ID};
    std::atomic<int> logLevel {4};
    std::atomic<int> callbackContext {0};

    // Written by initialize before the stack's threads exist, cleared by disconnect
    // after they are gone.
    zorv_softphone_callbacks callbacks {};
    pjsua_config uaConfig {};
    pjsua_logging_config logConfig {};
    char logFileName[261] = {};

    // API lock.
    RegistrationSettings registration;
    // The +sip.instance of the registrations over TCP and TLS ("<urn:uuid:...>"; empty:
    // the stack's own). Kept across stack lives like a setting.
    std::string instanceId;
    int dtmfMask = 0;
    bool socksMode = false;
    // calls: written by set_incoming_call_response without the API lock, read by the
    // incoming-call callback. 180 ring, 480 / 486 reject, 3 ring after the answer-mode
    // callback (0 reads as 180).
    std::atomic<int> incomingCallResponse {180};
    pj_pool_t *logPool = nullptr;

    // Resolver (see zorv_codecs.cpp); created and destroyed under the API lock, used
    // by the stack's thread for answers.
    pj_dns_resolver *resolver = nullptr;

    // ---- audio ----
    // API lock (see zorv_audio_p.h).
    AudioState audio;
    // ---- end audio ----

    // ---- tls ----
    // The CA file TLS registrations trust (empty: the system's store); API lock.
    // Kept across stack lives like a setting.
    std::string tlsCaFile;
    // The last failure of a TLS connection of the line (0: none since the last
    // zorv_register); written by the stack's thread.
    std::atomic<int> tlsFailure {0};
    // ---- end tls ----

    // ---- socks ----
    // The SOCKS activation of the registration (see zorv_socks.cpp): set by
    // zorv_register under the API lock, taken (exchanged for null) by whoever ends the
    // registration, on any thread.
    std::atomic<::socks_context *> socks {nullptr};
    // Meeting point of the account (added by zorv_register) and the relay's outcome
    // (reported on the stack's worker), whichever comes second starts the REGISTER.
    std::atomic<int> socksGate {0};
    // ---- end socks ----
};

ZorvState &state();

// The stack is up and not being torn down.
inline bool isReady()
{
    return state().initialized && !state().closing;
}

// Logging through the log callback; printf-style with narrow (UTF-8) arguments only.
void zorvLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void zorvLogv(int level, const char *format, va_list args);

// Makes the calling thread known to the stack (once per thread and stack life).
void registerThread();

// Stack status -> zorv result.
int mapStatus(pj_status_t status);

// UTF-16 <-> UTF-8. A null text converts to an empty one.
std::string toUtf8(const char16_t *text);
std::u16string toUtf16(const char *text, size_t length);
std::u16string toUtf16(const pj_str_t &text);
// A heap copy (malloc) for handing out; null when out of memory.
char16_t *duplicate(const std::u16string &text);

// Event queue: started by initialize, stopped by disconnect.
pj_status_t startEventThread();
void stopEventThread();
// Kind 0: on_connection_state.
void postConnectionState(int state, int lastStatus);
// Kind 4: on_notify_cb.
void postNotify(const char16_t *body, int value);

// Registration pieces the core wires into the stack.
void onRegState(pjsua_acc_id accountId, pjsua_reg_info *info);
// ---- socks ----
// SOCKS for the new transport of zorv_register (zorv_socks.cpp): moves *transportId
// onto the proxy; false when that fails (the table is left as it was).
bool activateSocks(pjsip_transport_type_e type, const pjsua_transport_config &config, pjsua_transport_id *transportId,
    const char16_t *host, unsigned port, const char16_t *user, const char16_t *password);
// After the account was added: starts its REGISTER now when the relay is known, or
// leaves that to the relay's report. The REGISTER goes now when SOCKS is off.
void startRegistrationWhenRelayed(pjsua_acc_id accountId, bool socksUdp);
// Switches SOCKS off and releases it; any thread, once per activation.
void deactivateSocks();
// Keeps why a connection through the proxy ended (the stack's transport-state
// callback) and, for a REGISTER that got no answer, puts that status in place of the
// stack's own 503.
void noteSocksTransportState(
    pjsip_transport *transport, pjsip_transport_state tpState, const pjsip_transport_state_info *info);
void reportUnansweredSocksRegistration(int &status);
// Wraps a call's media transport for the SOCKS relay while SOCKS is on; null refuses
// the call (a secured transport cannot go through the relay).
pjmedia_transport *wrapMediaForSocks(pjmedia_transport *base, unsigned flags);
// Ends the calls and stops socks_pool_thread; at the teardown, before the stack goes.
void stopSocksPoller();
// Ends the registration as the registration-state callback does: account and
// transports removed, DISCONNECTED posted with status.
void endRegistration(pjsua_acc_id accountId, int status);
// ---- end socks ----
pj_status_t registerRetryLimitModule();
// Body framing, Request-URI and Contact checks, the P-Asserted-Identity reader
// (zorv_message_checks.cpp); the answer to requests nobody took (zorv_last_resort.cpp).
pj_status_t registerMessageChecks();
pj_status_t registerLastResortResponder();
// Require: timer on the 2xx that accepts a session timer this side refreshes
// (zorv_session_timer.cpp).
pj_status_t registerSessionTimerModule();
// Finished transactions of a closed transport end at once (zorv_transport_release.cpp);
// releaseClosedTransport after a transport was closed, from any thread.
pj_status_t registerTransportReleaseModule();
void releaseClosedTransport();
// The stack's account addition and removal with the voice-quality module
// (zorv_quality_reports.cpp): the module follows every account zorv adds or deletes.
pj_status_t addStackAccount(const pjsua_acc_config &config, pjsua_acc_id *accountId);
void deleteStackAccount(pjsua_acc_id accountId);
// The collector of voice-quality reports for the next account; the registration
// never sets one (empty: no PUBLISH sessions). For tests.
void setQualityCollector(const std::string &uri);
// The account's address of record, its registrar and its outbound proxy (empty for
// none) as zorv_register gives them to the stack; a ZORV code.
int buildAccountUris(const char16_t *sipUri, const char16_t *proxyHost, unsigned proxyPort, int transport,
    std::string &id, std::string &registrar, std::string &proxy);

// Codec and resolver pieces.
void copyCodecPrioritiesToFac();
void applyVadToCodecs();
void destroyResolver();
// The offer of a FAC call reordered by the FAC set (formats of disabled codecs go).
void applyFacCodecs(pjmedia_sdp_session *offer);
// A later offer of a call keeps the telephone-event payload numbers of the session
// agreed so far (the stack would offer its own number again).
void keepAgreedEventPayloads(pj_pool_t *pool, pjmedia_sdp_session *offer, const pjmedia_sdp_session *agreed);

// Stack teardown without the not-initialized check (also used by a failing initialize);
// sendNothing neither sends (the stack would un-REGISTER accounts still there) nor
// waits for answers.
void teardown(bool sendNothing = false);
void setDestroyOnUnregister(bool on);
// Registration callback, once the account is gone: when disconnect is waiting for
// that, starts the thread "zorv_destroy_on_unregister" that finishes the teardown.
void startPendingTeardown();

// ---- calls ----------------------------------------------------------------------

// A party of a call (see remoteParty below).
struct RemoteParty
{
    std::string display;
    std::string uri;
    std::string shown;
};

// What zorv keeps per line besides the stack's call. The flags are written by the
// call functions (API lock) and by the stack's callbacks, hence atomic; the identity
// is written by the incoming-call callback and read by get_call_context under
// identityLock.
struct LineRecord
{
    std::atomic<bool> inConference {false};
    std::atomic<bool> facCall {false};
    // The transfer sent last on the line has had its final status reported; the stack
    // may report the ended subscription once more, which is not passed on.
    std::atomic<bool> transferDone {false};
    // The line's call was placed on the far end's transfer request (REFER).
    std::atomic<bool> referred {false};
    std::mutex identityLock;
    std::string assertedIdentity; // identityLock
    // The From of the incoming call with that Call-ID, read when it arrived: the
    // stack's own text of it is cut at a few hundred bytes.
    std::string remoteCallId; // identityLock
    RemoteParty remote; // identityLock
    // The hold or resume re-INVITE zorv sent on the line, until its final answer (the
    // stack's request, which an authentication retry keeps): only its refusal turns
    // the hold back. The stack sends re-INVITEs of its own (one codec out of an answer
    // that named several, session refresh), whose refusal changes no hold.
    std::atomic<const void *> holdChange {nullptr};
};

// 0..ZORV_MAX_LINES-1; valid for the process's life.
LineRecord &lineRecord(int line);
// A line that may hold a call (the stack asserts on others).
inline bool isLineIndex(int line)
{
    return line >= 0 && line < ZORV_MAX_LINES;
}

// The settings of the incoming-call answer and of transfers; no lock (one word or a
// buffer under its own mutex).
void resetCallSettings();
bool suppressTransferRefresh();
// Empty when the trigger is off.
std::string muhgTriggerHeader();

// Wiring done by initialize and disconnect.
void installCallCallbacks(pjsua_callback &callbacks);
// The stack's offer hook: offers of FAC calls take the FAC codec set.
void onCallSdpCreated(pjsua_call_id line, pjmedia_sdp_session *sdp, pj_pool_t *pool, const pjmedia_sdp_session *remote);

// For call functions: 2 for a line outside 0..4, checked before anything else.
inline bool lineArgumentValid(int line)
{
    return line >= 0 && line <= ZORV_MAX_LINES;
}
// Under the API lock: 4 when not initialized, 6 when needsRegistration and not
// registered, 3 (logged as "<function>: invalid call line") when the line holds no
// call; registers the thread. 0 otherwise.
int checkCallLine(const char *function, int line, bool needsRegistration);
// A SIP or SIPS URI by the stack's parser.
bool isSipUri(const std::string &text);
// "@" and the registered account's domain; false (logged with function's name) without.
bool accountDomain(const char *function, std::string &domain);
// The account's domain for a URI without "@" and ";user=phone" for a phone number
// (make_call and unattended_transfer); 0, 1 without a usable account, 2 too long.
int completeCallUri(const char *function, std::string &uri);
// "#" escaped for the stack (it is not allowed as it is in a user part).
std::string escapeHash(const std::string &uri);
// Sends the hold re-INVITE (hold) or the one that takes the hold off; false when the
// stack refused.
bool sendHoldChange(int line, bool hold);
// A hold change of zorv's got its final answer (stack thread, the call's dialog locked).
// True when the answer is a 491 to a first attempt and the change goes out again after
// the pause of RFC 3261 14.1 (zorv_hold_retry.cpp): nothing is reported until then.
bool retryRefusedHoldChange(int line, int status);
// API threads: drops the change that waits to go out again; 1 a hold, 0 a resume, -1
// none was waiting.
int cancelHoldRetry(int line);
// The line's call ended (stack thread), or every line at the teardown.
void forgetHoldRetry(int line);
void cancelHoldRetries();
// Around the sending of a hold change (line), then -1: the call's transaction callback,
// which the stack runs on the sending thread, takes the request as the line's holdChange.
void markHoldChangeSending(int line);

// The stack's record of the line's call, read under the call's dialog lock (the
// stack's own threads rewrite the dialog's texts under that lock only). The locks are
// tried and retried as the stack's call operations do, so this never waits for the
// dialog while holding the stack's global lock. For API functions; a stack callback
// of the call already holds its dialog. PJSIP_ESESSIONTERMINATED for a line without
// a call, PJ_ETIMEDOUT when the locks stay taken.
pj_status_t lockedCallInfo(int line, pjsua_call_info &info);
pj_status_t createLineTones();
void destroyLineTones();

// Kind 1: on_call_state. muhg null for none.
void postCallState(int line, int callState, int isIncoming, const std::u16string &address, const char16_t *muhg,
    int lastStatus, void *userData);
// A party of a call as the stack's parser reads it (zorv_remote_party.cpp): the
// display name with its escapes resolved, the URI printed, and what a call-state
// event shows (the display name, else the URI's user or number).
RemoteParty remoteParty(const pjsip_uri *nameAddrOrUri);
// The name-addrs of a header value (From, P-Asserted-Identity...); none when it does
// not parse.
std::vector<RemoteParty> parseParties(const char *value, size_t length);
// "display" <uri>, the display name's quotes and backslashes escaped; <uri> alone
// without one; empty without a URI.
std::string partyText(const RemoteParty &party);
// The line's remote party: the incoming call's From as it arrived, else the stack's
// text of the party read back. Takes the line's identityLock.
RemoteParty remotePartyOf(int line, const pjsua_call_info &info);
// Held by this side: the stack's media status none (0) or local hold (2).
inline bool mediaHeld(pjsua_call_media_status status)
{
    return status == PJSUA_CALL_MEDIA_NONE || status == PJSUA_CALL_MEDIA_LOCAL_HOLD;
}
inline bool mediaUp(pjsua_call_media_status status)
{
    return status == PJSUA_CALL_MEDIA_ACTIVE || status == PJSUA_CALL_MEDIA_REMOTE_HOLD;
}
// Reports the line's state again from its session and media (nothing when the line
// holds no call). lastStatus < 0: the call's own last status.
void reportLineState(int line, int lastStatus = -1);
// Connects the two lines' audio both ways on the bridge, or takes it apart.
void bridgeLines(int a, int b, bool connect);

// Per-line tones; failures are logged and never fail the caller.
enum LineTone { RingbackTone, BusyTone, DtmfTone };
void playRingback(int line, bool ukCadence);
void stopRingback(int line);
void playBusy(int line);
// The line's DTMF generator to the speaker (the media-state callback does this).
void connectDtmfToSpeaker(int line);
// In-band digits: to the speaker, and into the call when intoCall.
int playDigits(int line, const std::string &digits, bool intoCall);
// Whether the line's generator is playing (for checks; false without tones).
bool lineTonePlaying(int line, LineTone tone);
// ---- tls ----
// Points connections to the proxy host at the address zorv_set_proxy_address gave
// (nothing without one); API lock, before the account is added.
void pinProxyAddress(const char16_t *proxyHost);

// The TLS settings of the line's transport (see sipext/transport_tls_ossl.h).
pj_status_t tlsClientSetting(pj_pool_t *pool, pjsip_tls_setting *setting);
// Transport-state callback of the stack: logs and keeps the failure of a TLS
// connection so that the registration's end can report it.
void onTransportState(pjsip_transport *transport, pjsip_transport_state state, const pjsip_transport_state_info *info);
// Registration callback, for a REGISTER that no server answered: when the line runs
// over TLS, logs the end and puts the TLS connection's failure (a refused
// certificate, an old protocol) in place of the transaction's generic status.
void reportUnansweredTlsRegistration(const pjsua_reg_info *info, int &status);
// ---- end tls ----
// ---- events ----
// NOTIFY bodies larger than this are not handed on.
constexpr int kMaxNotifyBodyBytes = 64 * 1024;
// Stack start and end for the event packages (feature events, busy lamps).
pj_status_t initEventPackages();
// unsubscribe: an un-SUBSCRIBE goes out for every live subscription before it ends.
void shutdownEventPackages(bool unsubscribe);
// The feature subscription's NOTIFY hook: splits the body and posts its parts (kind 4).
void onFeatureNotify(pjsip_rx_data *rdata);
void resetBlfSlots();
void shutdownBlfSlots(bool unsubscribe);
// The zorv account, when it is set, valid in the stack and its information readable;
// else logs "<operation>: invalid account" or "<operation>: unable to get account info".
bool checkZorvAccount(const char *operation, pjsua_acc_id &account);
// Runs a stack operation on the zorv account under the zorv lock; its status mapped.
template <typename Operation> int onZorvAccount(const char *name, Operation operation)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pjsua_acc_id account = PJSUA_INVALID_ID;
    if (!checkZorvAccount(name, account))
        return ZORV_ERR_NOT_FOUND;
    return mapStatus(operation(account));
}
// The presence server's check of each incoming presence SUBSCRIBE.
void onIncomingSubscribe(pjsua_acc_id account, pjsua_srv_pres *subscription, pjsua_buddy_id buddy, const pj_str_t *from,
    pjsip_rx_data *rdata, pjsip_status_code *code, pj_str_t *reason, pjsua_msg_data *data);
// The Centrex monitoring hooks, on the stack's thread.
void zorv_queue_state_hook(int queueId);
void zorv_callpark_state_hook(int accountId);
void zorv_mycalls_state_hook(int accountId);
// IP Centrex subscriptions: the change is logged.
void zorv_ipcentrex_state_hook(int package, int buddy);
// Kinds 2 and 5 of the event queue.
void postQueueState(int queueId);
void postCallParkState();

// ---- call reports ----
// While reports are on, a new call's first media gets its trace context and every
// media the trace adapter (zorv_call_trace.cpp).
pjmedia_transport *wrapMediaForTrace(pjsua_call_id line, unsigned index, pjmedia_transport *base, unsigned flags);
// The stack's media-transport hook: the SOCKS relay beneath, the trace above it.
pjmedia_transport *onCreateMediaTransport(pjsua_call_id line, unsigned index, pjmedia_transport *base, unsigned flags);
// The media update: the trace takes the new stream's codec and addresses.
void onStreamCreated(pjsua_call_id line, pjsua_on_stream_created_param *param);
// Call-state callback (stack thread): once the call's INVITE session ended (its
// media already gone), the line's trace goes to a new report writer when a report
// was asked, else it is freed.
void traceCallState(int line);
// Reports off and every request dropped (unregister; disconnect).
void switchCallReportsOff();
// Stops the report writers (their files are removed) and joins them; disconnect.
void joinCallReportWriters();
// Frees the traces of calls the stack's destruction ended unreported.
void releaseCallTraces();
// Kind 3: on_call_quality_report_cb; file null for a failed report.
void postCallReport(int line, const char16_t *file);
// ---- end call reports ----
} // namespace zorv_internal
