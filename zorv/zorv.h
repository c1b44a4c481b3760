#pragma once

// zorv: the softphone layer over the SIP stack's user agent (pjsua). One stack, one
// account (the user's line) and at most four calls ("lines", numbered by the stack's
// call ids 0 to 3).
//
// Conventions of every function below unless its comment says otherwise:
// - Results are the ZORV_* codes; arguments are checked before the stack is touched.
// - Texts are NUL-terminated UTF-16 (char16_t), given to the stack as UTF-8.
// - Any thread may call; the thread is made known to the stack on first use. The
//   functions are serialised by zorv's own recursive API lock, held for the whole
//   call. zorv never holds the stack's own lock while it calls the stack, and the
//   stack's callbacks never take the API lock, so the two cannot deadlock.
// - What zorv allocates for a caller is released with free().

enum ZorvResult {
    ZORV_SUCCESS = 0,
    ZORV_ERR_NOT_FOUND = 1,
    ZORV_ERR_INVALID_PARAMS = 2,
    ZORV_ERR_BAD_LINE = 3,
    ZORV_ERR_NOT_INITIALIZED = 4,
    ZORV_ERR_ALREADY_INITIALIZED = 5,
    ZORV_ERR_NOT_REGISTERED = 6,
    ZORV_ERR_ALREADY_REGISTERED = 7,
    ZORV_ERR_TRANSPORT_CREATION = 8,
    ZORV_ERR_SENDING_REQ = 9,
    ZORV_ERR_AUDIO_DEV_NOT_FOUND = 10,
    ZORV_ERR_LINE_ALREADY_HELD = 11,
    ZORV_ERR_LINE_ALREADY_CONNECTED = 12,
    ZORV_ERR_NOT_ENOUGH_CALLS = 13,
    ZORV_ERR_UNKNOWN = 14,
    ZORV_ERR_ALREADY_LOGGING = 15,
    ZORV_ERR_CALL_TRACE_DISABLED = 16,
    ZORV_ERR_CALL_TRACE_NOT_CANCELLED = 17,
    ZORV_ERR_TOO_MANY_OBJECTS = 18,
};

enum zorv_call_state {
    DISCONNECTED = 0,
    RINGING = 1,
    DIALING = 2,
    CONNECTING = 3,
    CONNECTED = 4,
    HOLD = 5,
    IN_CONFERENCE = 6,
    HOLD_IN_CONFERENCE = 7,
    QUEUED = 8,
};

enum zorv_connection_state {
    DEVICE_CONNECTED = 0,
    DEVICE_DISCONNECTED = 1,
};

// Log levels: 0 and 1 errors, 2 warnings, 3 information, 4 debug.
enum { ZORV_MAX_LINES = 4, ZORV_DIGEST_CAPACITY = 33, ZORV_LOG_MAX_CHARS = 254 };

// The softphone callbacks, copied by initialize. Any entry may be null. "Event
// thread" entries are delivered on "zorv_event_thread" (no zorv lock held, so they
// may call zorv); "stack thread" entries are called from the stack's own callback
// on whichever stack thread runs it, and must return quickly (except the digest).
struct zorv_softphone_callbacks
{
    // Caller's thread (whoever logs).
    void (*log)(int level, const char16_t *text, int context);
    // Stack thread; writes the response (32 hex digits and NUL) into out.
    bool (*digest_response)(char16_t *out, int capacity, const char16_t *username, const char16_t *nonce,
        const char16_t *nc, const char16_t *cnonce, const char16_t *qop, const char16_t *uri, const char16_t *realm,
        const char16_t *method);
    // Stack thread: 1 ring, 2 answer automatically, anything else reject.
    int (*eval_answermode_cb)(int line, const char16_t *referenceToken);
    // Event thread.
    void (*on_connection_state)(int state, int lastStatus, int context);
    // Event thread.
    void (*on_call_state)(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
        int lastStatus, void *userData);
    // Stack thread.
    void (*on_transfer_call_state)(int line, int statusCode, int final);
    // Stack thread, or the event thread when queue_feature_events is set.
    void (*on_calls_queue_state)(int queueId);
    // Stack thread; the addresses live only during the call. token: the query's, as posted.
    void (*on_resolver_query_cb)(void *token, int answered, const char16_t **addresses, int count);
    // Stack thread.
    void (*on_blf_state_cb)(int id, int terminated, int state, void *userData);
    // Stack thread.
    void (*on_unsolicited_mwi)(const char16_t *body);
    // Event thread.
    void (*on_call_quality_report_cb)(int line, const char16_t *reportFile, int context);
    // Event thread.
    void (*on_notify_cb)(const char16_t *body, int value);
    // Stack thread, or the event thread when queue_feature_events is set.
    void (*on_callpark_state_cb)();
    long queue_feature_events;
    // Stack thread: the MyCalls subscription's state or calls changed.
    void (*on_mycalls_state_cb)();
};

// Life cycle.
int initialize(const zorv_softphone_callbacks *callbacks);
// While registered: unregisters, returns 0 at once and finishes the teardown on the
// thread "zorv_destroy_on_unregister" once the un-REGISTER is answered (or fails).
// Before the process exits, wait for that with zorv_wait_for_teardown.
int disconnect();
// Waits, at most `milliseconds`, for the teardown that disconnect left running, and
// joins its thread. When the un-REGISTER is still unanswered at the end of the wait,
// the teardown runs here at once (sending nothing more, so it ends shortly after the
// wait) before it returns. Results:
// 0 zorv is down (also when there was nothing to wait for); 5 zorv is up and no
// teardown is under way (disconnect was not called); 14 the teardown thread was still
// destroying the stack when the time ran out (call again before exiting).
// Threads: an application thread such as the quitting main thread; never a zorv
// callback (the teardown joins the event thread and the stack's threads). Safe to
// call from several threads at once. No zorv lock is held while it waits.
int zorv_wait_for_teardown(unsigned milliseconds);

// Logging.
int zorv_set_log_level(unsigned level);
int zorv_get_log_level(int *level);
int zorv_set_callback_context(int value);
int zorv_get_callback_context(int *value);
int zorv_set_log_file(const char16_t *path, int level);

// Registration.
void zorv_set_registration_timeout(int seconds, bool halfTime);
void zorv_set_session_expires(unsigned seconds);
// transport: 1 TCP, 2 TLS, anything else UDP. socksMode: 0 none, 1 SOCKS5 through
// socksHost (an IPv4 or IPv6 address) at socksPort (0: 1080), with socksUser and
// socksPassword (empty: no authentication). The outcome arrives through
// on_connection_state; a SOCKS relay that does not come within 5 seconds ends the
// registration with DISCONNECTED. Over TCP and TLS each connection goes through the
// proxy's CONNECT (TLS verified after it); one the proxy refuses ends the
// registration with DISCONNECTED and the connection's failure as lastStatus.
// ZORV_ERR_ALREADY_REGISTERED while registered, and while an earlier REGISTER
// still waits for its outcome: one line, one registration.
int zorv_register(const char16_t *authUser, const char16_t *sipUri, const char16_t *password, const char16_t *realm,
    const char16_t *proxyHost, unsigned proxyPort, int dtmfMask, int transport, const char16_t *codecList,
    int socksMode, const char16_t *socksHost, unsigned socksPort, const char16_t *socksUser,
    const char16_t *socksPassword);
int unregister();
// The instance of this installation for the user (RFC 5626 +sip.instance), sent by the
// registrations over TCP and TLS from the next zorv_register on: a UUID of 36
// characters (8-4-4-4-12 hexadecimal digits) that goes as "<urn:uuid:...>". Null or
// empty: the stack's own, a hash of the host name that every copy of one machine
// image shares. 2 for anything else. Works with and without an initialized stack.
int zorv_set_instance_id(const char16_t *uuid);
// The address that the next zorv_register's proxy host resolved to (the application
// asks its own name servers): the line connects there, while the host name stays the
// proxy's name in SIP and for TLS (the name sent and the certificate checked). Null
// or empty, or the host itself: the stack resolves the host. 2 for an address of 256
// characters or more.
int zorv_set_proxy_address(const char16_t *address);

// ---- tls ----
// The PEM file of CA certificates that registrations over TLS trust, from the next
// zorv_register on; null or empty: the system's CA store. The server certificate is
// always verified against the configured proxy (or registrar) host name, and only
// TLS 1.2 or newer is spoken. A refused server ends the registration with
// DEVICE_DISCONNECTED and the TLS failure's stack status as lastStatus. Works with
// and without an initialized stack; 2 for a path of 260 characters or more.
int zorv_set_tls_ca_file(const char16_t *path);
// ---- end tls ----

// Codecs. Lists hold codec ids or id prefixes (case ignored) separated by tabs or blanks.
int set_codecs(const char16_t *list);
int set_fac_codecs(const char16_t *list);
int get_codec_list(char16_t **out);
int get_codecs(char16_t **out);
void set_vad(bool on);

// Name resolution on zorv's own resolver; answers arrive through on_resolver_query_cb
// with the token of their query, so that queries under way at once tell their answers apart.
int zorv_resolver_set_ns(const char16_t **servers, const unsigned short *ports, unsigned count, int cacheMaxTtl);
int zorv_resolver_query(const char16_t *host, void *token);

// The host's primary IPv4 address; out is left alone when there is none.
int get_current_ip_addr(char16_t **out);

// The URI as a SIP URI in buffer: "sip:" added when it is not one, "@" and the
// registered account's domain when it has no "@". The length; size when it does not
// fit; -1 without a usable account.
int normalize_zorv_uri(char *buffer, int size, const char16_t *uri);

// ---- calls --------------------------------------------------------------------
// Lines are the stack's call ids 0 to 3. Every function with a line checks it first:
// below 0 or above 4 gives 2 even before initialize; a line without a call gives 3.
// Call states arrive through on_call_state on the event thread. A call the far end
// asks for with REFER is an outgoing call of its own, reported with null userData
// (get_call_context says it is referred) until calls_set_user_data gives it some.

// What get_call_context hands out; released with free_call_context.
struct zorv_call_context
{
    char16_t *callId;
    char16_t *assertedIdentity; // the P-Asserted-Identity with a sip(s) URI, or empty
    char16_t *remoteInfo;
    void *userData;
    int referred; // 1: placed on the far end's transfer request (REFER), with no user data of its own
};

// Places a call on the next free line with the normal (0) or FAC (1) codec set. The
// line is learnt from the first state event, which carries userData.
int make_call(const char16_t *uri, void *userData, int codecSet);
int make_standard_call(const char16_t *uri, void *userData);
int make_fac_call(const char16_t *uri, void *userData);
int answer(int line);
// 486 (410 when not registered) for an unanswered incoming call, else CANCEL or BYE.
// Needs no registration.
int end_call(int line);
// A conference line takes the whole conference along. 11 / 12 when already so.
int hold_call(int line);
int resume_call(int line);
// 13 with fewer than two confirmed calls.
int start_conference();
// 0 when a conference could be started or extended; 13 fewer than two confirmed
// calls; 14 every confirmed call is in the conference already.
int can_start_conference();
// The line becomes the active call, the rest of the conference waits on hold.
int remove_from_conference(int line);
// Attended: REFER to line's party naming targetLine's dialog with Replaces.
int transfer(int line, int targetLine);
// Blind: REFER to line's party naming destination (a URI in angle brackets).
int unattended_transfer(int line, const char16_t *destination);
// DTMF by the registration's mask: bit 0 in band, bit 1 RFC 2833, bit 2 SIP INFO.
int dial(int line, const char16_t *digits);
// Needs no registration; 3 when the line holds no call.
int get_call_context(int line, zorv_call_context **out);
// Works without initialize.
int free_call_context(zorv_call_context *context);
int calls_set_user_data(int line, void *data);
// 0 ring (180), 1 reject with 480, 2 reject with 486, 3 ring and offer calls
// without a "Priv-Answer-Mode" header to eval_answermode_cb first. No lock.
int set_incoming_call_response(int mode);
// Name of a header whose value incoming calls report as their MUHG trigger; empty
// switches it off; 2 for null or more than 64 characters. No lock.
int set_muhg_trigger_header(const char16_t *name);
// Later blind transfers ask the peer for no implicit subscription (works without
// initialize).
void set_suppress_xfer_refresh(bool suppress);
// 1 SRTP mandatory, 0 disabled, on the registered account.
int set_srtp(int use);
// ---- events: operator features and busy-lamp fields ----
//
// Threads: any application thread, like the functions above. The stack's callbacks of
// these features: on_notify_cb on the event thread (one call per body part, value 1
// for the last part of a NOTIFY); on_blf_state_cb on the stack's thread, with the
// watched subscription's dialog locked but no zorv lock held (it must not block, nor
// wait for a thread that calls zorv).

// zorv_set_dnd's answers (not ZORV codes): anything but 0 means the change was taken;
// the server's next feature NOTIFY tells whether it holds.
enum ZorvDndResult {
    // Refused by the stack, or zorv not up.
    ZORV_DND_NOT_APPLIED = 0,
    ZORV_DND_APPLIED = 1,
    // Waiting for the feature subscription that is starting: the change is sent once
    // the subscription runs.
    ZORV_DND_PENDING = 2,
};

enum {
    // A forwarding change waits for the feature subscription, which was started; it
    // is sent once the subscription runs.
    ZORV_REQUEST_PENDING = 19,
    // The longest forwarding target passed on, in UTF-16 units.
    ZORV_FORWARD_TARGET_MAX_CHARS = 255,
    ZORV_BLF_MAX_SLOTS = 32,
};

enum zorv_blf_state {
    ZORV_BLF_NULL = 0,
    ZORV_BLF_UNKNOWN = 1,
    ZORV_BLF_TRYING = 2,
    ZORV_BLF_PROCEEDING = 3,
    ZORV_BLF_EARLY = 4,
    ZORV_BLF_CONFIRMED = 5,
    ZORV_BLF_TERMINATED = 6,
};

// Do-not-disturb on the zorv account through its "as-feature-event" subscription.
int zorv_set_dnd(int on);
// forwardingType: 0 immediate, 1 busy, 2 no answer. The ring count is sent for type 2
// with 1 to 99 only. 2 for an empty or too long target; ZORV_REQUEST_PENDING.
int zorv_enable_call_forwarding(int forwardingType, const char16_t *target, int ringCount);
int zorv_disable_call_forwarding(int forwardingType);
// Switches the account's feature subscription on or off; 1 without a valid account.
int zorv_monitor_as_feature_events(int on);

// Busy-lamp fields. expires: -1 (the package default of 600 s) to 600. 18 when all
// slots are in use (*outId: the first slot without a live subscription, or -1).
int zorv_dialog_info_subscribe(const char16_t *uri, int subscribe, int expires, void *userData, int *outId);
int zorv_blf_set_subscribe(int id, int subscribe);
// The subscription ends at its next refresh instead of being renewed.
int zorv_blf_stop_refresh(int id);
int zorv_blf_del(int id);
int zorv_blf_del_all();

// Queue and call-park state from the Centrex monitoring subscriptions. Records are the
// caller's until freed with the matching free function.
struct zorv_queue_call
{
    char16_t *callId;
    int state; // always QUEUED
    char16_t *number;
    int startTime; // seconds since 1970
    int priority;
    zorv_queue_call *next;
};

struct zorv_queue_info
{
    char16_t *uri;
    zorv_queue_call *calls;
    int monitoring; // the queue is monitored and its subscription runs
    // While monitoring: the operator must monitor the queue (1) or not (0); else 1
    // when monitoring was wanted and the subscription has ended.
    int code;
};

struct zorv_parked_call
{
    char16_t *parkedId;
    int state; // 10 when the entry's state digit is 1, else 9
    char16_t *label;
    char16_t *number;
    int startTime;
    char16_t *code; // up to 4 digits
    zorv_parked_call *next;
};

struct zorv_callpark_info
{
    zorv_parked_call *calls;
};

// Adds a queue subscription ("sip:" and the account's domain added when missing);
// *queueId is the queue's id.
int calls_queue_add(const char16_t *address, int subscribe, int *queueId);
// 0, or 14 for any failure (such as a queue never added).
int calls_queue_monitor(int queueId, int on);
// 1 when the queue cannot be read.
int calls_queue_get_info(int queueId, zorv_queue_info **out);
int calls_queue_free_info(zorv_queue_info *info);
// Forgets a queue: its subscription ends (un-SUBSCRIBE when live) and its id is free
// for the next calls_queue_add. 1 for an id that holds no queue.
int calls_queue_remove(int queueId);
// The account's call-park subscription on or off; 1 without a valid account.
int zorv_callpark_monitor(int on);
int zorv_callpark_get_info(zorv_callpark_info **out);
int zorv_callpark_free_info(zorv_callpark_info *info);

// ---- call reports ----
// The per-call media report of a line, delivered as a gzip file through
// on_call_quality_report_cb (line, the report's path or null when it failed).
// While reports are on, each new call records a trace of its media; a report asked
// for a line is written when its call ends, by the thread "call_trace_thread", into
// the report folder (zorv_set_call_report_folder) under the name given with ".gz"
// appended. disconnect and unregister switch reports off.
// 0; 4 when not initialized. Off also cancels every line's request.
int enable_call_report(int on);
// 2 for a line out of range or a file that is null, empty, 260 characters or longer
// or not a plain file name (no folder parts); 4; 6 when not registered; 16 when
// reports are off or were off when the call started; 3 when the line holds no call;
// 15 when a report is asked already; 2 without a report folder.
int start_call_report(int line, const char16_t *file);
// 0 (cancelled, or nothing to cancel); 2 for a line out of range; 4; 6; 3; 17 when
// the line's report is being written.
int abort_call_report(int line);
// The folder reports are written into (the program's log folder); empty or null:
// none, and reports are refused. Kept across stack lives like a setting.
int zorv_set_call_report_folder(const char16_t *folder);
// ---- end call reports ----

// The calls of the user's own line from the Centrex "MyCalls" subscription. Records
// are the caller's until freed with zorv_mycalls_free_info.
struct zorv_mycall
{
    unsigned kind; // 2 for a field that begins with ";", else its first number (0 in the short form)
    unsigned first; // the number before the party
    char16_t *party; // up to 31 characters
    unsigned number; // never 0
    char16_t *state; // up to 10 characters
    char16_t *tail; // up to 30 characters
    zorv_mycall *next;
};

struct zorv_mycalls_info
{
    zorv_mycall *calls;
    int monitoring; // monitoring is wanted
    int state; // the subscription's state: 0 none, 1 sent, 2 accepted, 3 pending, 4 active, 5 ended
};

// The account's MyCalls subscription on or off; 1 without a valid account.
int zorv_mycalls_monitor(int on);
// The subscription ends at its next refresh instead of being renewed.
int zorv_mycalls_stop();
// 1 without a valid account or before monitoring was first asked for.
int zorv_mycalls_get_info(zorv_mycalls_info **out);
int zorv_mycalls_free_info(zorv_mycalls_info *info);
