/*
 * Passes the softphone's C callbacks on to the application's listener objects and holds helpers
 * for address and number texts. Initialize gives the softphone a fixed table of adapter functions
 * and then publishes the single instance, whose slots name the listeners. An event adapter looks
 * up its slot and calls the listener with no lock held. One mutex guards the instance pointer, the
 * slots and the list of running calls. Two slots also track the calls in progress, so that
 * replacing their listener can wait for them. DeleteInstance takes the stack down first and only
 * then unpublishes and deletes the object.
 */
#include "SipCoordinator.h"

#include "LogTag.h"
#include "QuitBudget.h"
#include "zorv_audio.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const LogTag kTag(u"SipCoordinator");

// Not recursive: code that holds it must not call a listener or a function here that locks again.
// Because the adapters release it first, a listener may use the setters from inside its own
// callback.
std::mutex s_instanceLock;
SipCoordinator *s_instance = nullptr; // s_instanceLock

} // namespace

// A slot of the instance's record, read under the instance lock (null without an instance).
struct SipCoordinatorSlots
{
    // The slot is a pointer to a member, so one template reads slots of different listener types.
    // It takes no lock itself, since its caller already holds the mutex.
    template <typename Listener> static Listener *read(Listener *SipCoordinator::Listeners::*slot)
    {
        return s_instance ? s_instance->m_listeners.*slot : nullptr;
    }
};

namespace {

// A copy of the record, taken under the instance lock, so that an adapter calls its
// listener without holding any lock.
SipCoordinator::Listeners listeners()
{
    return SipCoordinator::CurrentListeners();
}

// The calls of the listeners whose owners delete them once their slot is
// cleared (the digest calculator, the dialog-info listener), running now on
// the stack's threads; a slot is cleared or replaced only once its listener's
// calls on other threads have returned.
struct RunningCall
{
    // Used only for comparing addresses, so calls to listeners of different types fit into one
    // list.
    const void *listener;
    std::thread::id thread;
};
// Holds one entry for each call in progress, so the same listener can appear several times, once
// per thread or per nested call.
std::vector<RunningCall> s_runningCalls; // s_instanceLock
std::condition_variable s_callEnded;

// Under the instance lock (guard): until no call of listener runs on another thread.
void waitForCallsOf(const void *listener, std::unique_lock<std::mutex> &guard)
{
    // The caller must have overwritten the slot already. Otherwise new calls to the old listener
    // could begin during the wait and it might never end.
    if (!listener)
        return;
    const std::thread::id self = std::this_thread::get_id();
    // Waiting releases the mutex, which the ending calls need to remove their entries. Calls on
    // this thread are left out, because a listener that clears its own slot from inside its
    // callback would otherwise wait for itself forever.
    s_callEnded.wait(guard, [&] {
        return std::none_of(s_runningCalls.begin(), s_runningCalls.end(),
            [&](const RunningCall &call) { return call.listener == listener && call.thread != self; });
    });
}

// The listener of a slot, counted as running on this thread while the object lives.
template <typename Listener> class ListenerCall
{
public:
    explicit ListenerCall(Listener *SipCoordinator::Listeners::*slot)
    {
        // Reading the slot and recording the call happen under one lock. With a gap between them,
        // a setter could see no running call and let the owner delete the listener just before it
        // is used.
        std::lock_guard<std::mutex> guard(s_instanceLock);
        m_listener = SipCoordinatorSlots::read(slot);
        if (m_listener)
            s_runningCalls.push_back({m_listener, std::this_thread::get_id()});
    }
    ~ListenerCall()
    {
        if (!m_listener)
            return;
        std::lock_guard<std::mutex> guard(s_instanceLock);
        // Nested calls on one thread leave identical entries, so it makes no difference which of
        // them is removed.
        const auto running = std::find_if(s_runningCalls.begin(), s_runningCalls.end(), [&](const RunningCall &call) {
            return call.listener == m_listener && call.thread == std::this_thread::get_id();
        });
        // The entry is certain to exist, since the constructor added it and only this destructor
        // takes entries out, one per object.
        s_runningCalls.erase(running);
        // Under the lock: an owner woken by it frees the listener at once.
        s_callEnded.notify_all();
    }
    // A copy would remove an entry that it never added.
    ListenerCall(const ListenerCall &) = delete;
    ListenerCall &operator=(const ListenerCall &) = delete;

    // Null when there is no instance or the slot is empty. The pointer should not be kept beyond
    // the life of this object.
    Listener *get() const { return m_listener; }

private:
    Listener *m_listener = nullptr;
};

const char16_t *callStateName(int state)
{
    // The position is the state number, so 5 gives HOLD, while -1 and 9 give UNKNOWN. A new state
    // needs its name in the right place and a higher limit below.
    static const char16_t *const names[] = {u"DISCONNECTED", u"RINGING", u"DIALING", u"CONNECTING", u"CONNECTED",
        u"HOLD", u"IN_CONFERENCE", u"HOLD_IN_CONFERENCE", u"QUEUED"};
    return state >= 0 && state < 9 ? names[state] : u"UNKNOWN";
}

const char16_t *blfStateName(int state)
{
    // Out-of-range numbers read the same as state 1 in the log: both 1 and 7 give UNKNOWN.
    static const char16_t *const names[]
        = {u"NULL", u"UNKNOWN", u"TRYING", u"PROCEEDING", u"EARLY", u"CONFIRMED", u"TERMINATED"};
    return state >= 0 && state < 7 ? names[state] : u"UNKNOWN";
}

// Returns nothing, so that the void adapters can log and leave in a single return statement.
void noCallback(const char16_t *operation)
{
    kTag.error(operation, u"No callback defined");
}

void logAdapter(int level, const char16_t *text, int)
{
    static const CLString operation(u"ZORV log");
    // Only levels 2 to 4 have a case of their own. Any other number, such as 0, 1 or 5, is logged
    // as an error, so no message is lost.
    switch (level) {
    case 2:
        kTag.warning(operation, text);
        break;
    case 3:
        kTag.info(operation, text);
        break;
    case 4:
        kTag.debug(operation, text);
        break;
    default:
        kTag.error(operation, text);
        break;
    }
}

// Writes to out only on success; each path that returns false leaves the buffer untouched.
bool digestAdapter(char16_t *out, int capacity, const char16_t *username, const char16_t *nonce, const char16_t *nc,
    const char16_t *cnonce, const char16_t *qop, const char16_t *uri, const char16_t *realm, const char16_t *method)
{
    if (!out || capacity <= 0)
        return false;
    // Lives until the function returns, so SetDigestResponseCalculator on another thread waits
    // until the computation is over.
    const ListenerCall<DigestResponseCalculator> call(&SipCoordinator::Listeners::digestResponseCalculator);
    DigestResponseCalculator *calculator = call.get();
    if (!calculator)
        return false;
    CLString response;
    if (!calculator->CalculateDigestResponse(response, username, nonce, nc, cnonce, qop, uri, realm, method))
        return false;
    // The capacity counts the closing zero as well: a response of 32 digits needs 33 characters,
    // and with a capacity of 32 it is refused rather than cut.
    if (response.length() >= capacity)
        return false;
    response.getChars(out);
    out[response.length()] = 0;
    return true;
}

int answerModeAdapter(int line, const char16_t *referenceToken)
{
    static const CLString operation(u"eval_answermode_cb");
    kTag.debug(operation, CLString::format(u"line=%d; reference_token=%s", line, referenceToken));
    Call::StateCallback *callback = listeners().callState;
    // Without a listener the answer is 1, which lets the call ring instead of answering or
    // rejecting it.
    if (!callback) {
        kTag.error(operation, u"No callback defined... Assuming 'Manual'");
        return 1;
    }
    return callback->EvalAnswerMode(line, referenceToken);
}

void connectionStateAdapter(int state, int lastStatus, int context)
{
    static const CLString operation(u"on_connection_state");
    // The log shows anything but DEVICE_CONNECTED as disconnected, while the listener gets the
    // number unchanged.
    kTag.debug(operation,
        CLString::format(u"state=%s; last_status=%d",
            state == DEVICE_CONNECTED ? u"DEVICE_CONNECTED" : u"DEVICE_DISCONNECTED", lastStatus));
    Connection::StateCallback *callback = listeners().connectionState;
    if (!callback)
        return noCallback(operation);
    callback->OnConnectionState(state, lastStatus, context);
}

void callStateAdapter(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
    int lastStatus, void *userData)
{
    static const CLString operation(u"on_call_state");
    // A null trigger is left out of the log line instead of being formatted. The listener receives
    // it as null either way.
    if (muhgTrigger)
        kTag.debug(operation,
            CLString::format(u"line=%d; address=\"%s\"; state=%s; last_status=%d; muhg_trigger=%s", line, address,
                callStateName(state), lastStatus, muhgTrigger));
    else
        kTag.debug(operation,
            CLString::format(
                u"line=%d; address=\"%s\"; state=%s; last_status=%d", line, address, callStateName(state), lastStatus));
    Call::StateCallback *callback = listeners().callState;
    if (!callback) {
        noCallback(operation);
        // Nobody takes calls: an incoming one is turned away (486 while it rings).
        if (isIncoming && state != DISCONNECTED)
            end_call(line);
        return;
    }
    callback->OnCallState(line, state, isIncoming, address, muhgTrigger, lastStatus, userData);
}

void transferStateAdapter(int line, int statusCode, int final)
{
    static const CLString operation(u"on_transfer_call_state");
    kTag.debug(operation, CLString::format(u"line=%d; sc=%d; final=%d", line, statusCode, final));
    Call::StateCallback *callback = listeners().callState;
    if (!callback)
        return noCallback(operation);
    callback->OnCallTransferState(line, statusCode, final != 0);
}

void queueStateAdapter(int queueId)
{
    static const CLString operation(u"on_calls_queue_state");
    kTag.debug(operation, CLString::format(u"queue_id=%d", queueId));
    Call::StateCallback *callback = listeners().callState;
    if (!callback)
        return noCallback(operation);
    callback->OnCallsQueueState(queueId);
}

void resolverAdapter(void *token, int answered, const char16_t **addresses, int count)
{
    AddressResolver::AddressResolverCallback *callback = listeners().addressResolver;
    if (!callback)
        return noCallback(u"on_resolver_query_cb");
    callback->OnAddressResolved(token, answered, addresses, count);
}

void blfStateAdapter(int id, int terminated, int state, void *userData)
{
    static const CLString operation(u"on_blf_state_cb");
    kTag.debug(operation, CLString::format(u"id=%d, terminated=%d, state=%s", id, terminated, blfStateName(state)));
    // Counted as running until the listener returns, as its owner may delete it once the slot is
    // cleared. The id goes only into the log, so a listener has to tell its subscriptions apart by
    // userData.
    const ListenerCall<DialogInfo::DialogInfoCallback> call(&SipCoordinator::Listeners::dialogInfo);
    DialogInfo::DialogInfoCallback *callback = call.get();
    if (!callback)
        return noCallback(operation);
    callback->OnDialogInfo(state, terminated != 0, userData);
}

void mwiAdapter(const char16_t *body)
{
    MessageWaitingIndication::MwiCallback *callback = listeners().mwi;
    if (!callback)
        return noCallback(u"on_unsolicited_mwi");
    callback->OnMwi(body);
}

void callReportAdapter(int line, const char16_t *reportFile, int context)
{
    CallReport::CallReportCallback *callback = listeners().callReport;
    if (!callback)
        return noCallback(u"on_call_quality_report_cb");
    callback->OnCallReport(line, reportFile, context);
}

void notifyAdapter(const char16_t *body, int value)
{
    Notify::NotifyCallback *callback = listeners().notify;
    if (!callback)
        return noCallback(u"on_notify_cb");
    callback->OnNotify(body, value);
}

void callParkAdapter()
{
    // Park events share the call-state slot with answer mode, call, transfer and queue events, so
    // clearing that slot stops all of them together.
    Call::StateCallback *callback = listeners().callState;
    if (!callback)
        return noCallback(u"on_callpark_state_cb");
    callback->OnCallParkState();
}

// The entries are matched by position. The connection and transfer adapters have the same
// signature, so swapping these two would compile without complaint and send events to the wrong
// listener.
const zorv_softphone_callbacks kSoftphoneCallbacks = {
    &logAdapter, &digestAdapter, &answerModeAdapter, &connectionStateAdapter, &callStateAdapter, &transferStateAdapter,
    &queueStateAdapter, &resolverAdapter, &blfStateAdapter, &mwiAdapter, &callReportAdapter, &notifyAdapter,
    &callParkAdapter, 0,
    nullptr, // no service follows the MyCalls subscription
};

} // namespace

SipCoordinator *SipCoordinator::Initialize(bool create, CLStatusCode *out)
{
    std::unique_lock<std::mutex> guard(s_instanceLock);
    // Without create this is a plain lookup that may return null. With create and an existing
    // instance, that instance is returned along with SC_INVALID_ARGUMENT, so a non-null result
    // alone does not mean that it was newly made.
    if (!create || s_instance) {
        if (out)
            *out = create ? CLStatusCode(SC_INVALID_ARGUMENT) : CLStatusCode();
        return s_instance;
    }
    guard.unlock(); // zorv logs through the adapters, which take the lock

    int result = initialize(&kSoftphoneCallbacks);
    // No instance has been published at this point, so a later call with create can try again.
    if (result != ZORV_SUCCESS) {
        kTag.error(u"Initialize", CLString::format(u"Failed to initialize ZORV (%s)", ZorvErrorToString(result)));
        if (out)
            *out = CLStatusCode(SC_UNKNOWN);
        return nullptr;
    }
    kTag.info(u"Initialize", u"ZORV successfully initialized");
    auto *instance = new (std::nothrow) SipCoordinator();
    guard.lock();
    // Until this assignment the adapters find no instance, so events during the start are handled
    // as if no listener were set.
    s_instance = instance;
    if (out)
        *out = instance ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return instance;
}

// True means that no instance is left, also when there was none to begin with. On false the
// instance and its listeners stay in place, and the call can be repeated.
bool SipCoordinator::DeleteInstance(unsigned teardownWaitMs)
{
    {
        // Held only for this check. The adapters need the lock for events that arrive while the
        // stack goes down, so keeping it through the disconnect and the wait could block them.
        std::lock_guard<std::mutex> guard(s_instanceLock);
        if (!s_instance)
            return true;
    }
    int result = disconnect();
    if (result != ZORV_SUCCESS) {
        kTag.error(u"DeleteInstance", CLString::format(u"Failed to disconnect ZORV (%s)", ZorvErrorToString(result)));
        return false;
    }
    // A registered stack is still going down on its own thread; during a quit
    // for no longer than the quit has left.
    result = zorv_wait_for_teardown(unsigned(QuitBudget::Bound(int(teardownWaitMs))));
    if (result != ZORV_SUCCESS) {
        kTag.error(
            u"DeleteInstance", CLString::format(u"ZORV teardown did not finish (%s)", ZorvErrorToString(result)));
        return false;
    }
    kTag.info(u"DeleteInstance", u"ZORV successfully disconnected");
    SipCoordinator *instance;
    {
        std::lock_guard<std::mutex> guard(s_instanceLock);
        // The pointer is cleared under the lock before the object is deleted, so an adapter finds
        // either a complete instance or none. The destructor then runs without the lock.
        instance = s_instance;
        s_instance = nullptr;
    }
    delete instance;
    return true;
}

bool SipCoordinator::WaitForSoundDevices(unsigned milliseconds)
{
    // A timeout and any other failure both come back as false.
    return zorv_wait_for_sound_devices(milliseconds) == ZORV_SUCCESS;
}

SipCoordinator::Listeners SipCoordinator::CurrentListeners()
{
    // The record is copied while the lock is held, so the caller can read its pointers afterwards
    // even if a setter changes the slots meanwhile.
    std::lock_guard<std::mutex> guard(s_instanceLock);
    return s_instance ? s_instance->m_listeners : Listeners();
}

const zorv_softphone_callbacks &SipCoordinator::SoftphoneCallbacks()
{
    return kSoftphoneCallbacks;
}

void SipCoordinator::SetDigestResponseCalculator(DigestResponseCalculator *calculator)
{
    // Works on the current instance and does nothing without one, in which case the calculator is
    // not remembered for later.
    std::unique_lock<std::mutex> guard(s_instanceLock);
    if (!s_instance)
        return;
    DigestResponseCalculator *previous = s_instance->m_listeners.digestResponseCalculator;
    s_instance->m_listeners.digestResponseCalculator = calculator;
    // After the wait no other thread is inside the previous calculator, so its owner may delete
    // it. Setting the same calculator again skips the wait, as it stays in use.
    if (previous != calculator)
        waitForCallsOf(previous, guard);
}

DigestResponseCalculator *SipCoordinator::GetDigestResponseCalculator()
{
    // The returned pointer is not counted as a running call, so holding it does not make a setter
    // wait.
    std::lock_guard<std::mutex> guard(s_instanceLock);
    return s_instance ? s_instance->m_listeners.digestResponseCalculator : nullptr;
}

// Defines a setter and a getter that work on this object's own record under the shared lock, so an
// adapter on another thread copies either the old or the new pointer.
#define LUMADESK_SLOT(Setter, Getter, Type, field)                                                                     \
    void SipCoordinator::Setter(Type *callback)                                                                        \
    {                                                                                                                  \
        std::lock_guard<std::mutex> guard(s_instanceLock);                                                             \
        m_listeners.field = callback;                                                                                  \
    }                                                                                                                  \
    Type *SipCoordinator::Getter() const                                                                               \
    {                                                                                                                  \
        std::lock_guard<std::mutex> guard(s_instanceLock);                                                             \
        return m_listeners.field;                                                                                      \
    }

// These setters return without waiting for a call in progress, so a replaced listener must stay
// alive until such a call has returned. The digest and dialog-info setters do wait and are
// therefore written out separately.
LUMADESK_SLOT(SetConnectionStateCallback, GetConnectionStateCallback, Connection::StateCallback, connectionState)
LUMADESK_SLOT(SetCallStateCallback, GetCallStateCallback, Call::StateCallback, callState)
LUMADESK_SLOT(
    SetAddressResolverCallback, GetAddressResolverCallback, AddressResolver::AddressResolverCallback, addressResolver)
LUMADESK_SLOT(SetMwiCallback, GetMwiCallback, MessageWaitingIndication::MwiCallback, mwi)
LUMADESK_SLOT(SetCallReportCallback, GetCallReportCallback, CallReport::CallReportCallback, callReport)
LUMADESK_SLOT(SetNotifyCallback, GetNotifyCallback, Notify::NotifyCallback, notify)

#undef LUMADESK_SLOT

void SipCoordinator::SetDialogInfoCallback(DialogInfo::DialogInfoCallback *callback)
{
    std::unique_lock<std::mutex> guard(s_instanceLock);
    DialogInfo::DialogInfoCallback *previous = m_listeners.dialogInfo;
    // Stored before the wait, so calls that begin from now on go to the new listener and only
    // those already running on the old one have to end.
    m_listeners.dialogInfo = callback;
    if (previous != callback)
        waitForCallsOf(previous, guard);
}

DialogInfo::DialogInfoCallback *SipCoordinator::GetDialogInfoCallback() const
{
    std::lock_guard<std::mutex> guard(s_instanceLock);
    return m_listeners.dialogInfo;
}

const char16_t *ZorvErrorToString(int code)
{
    // The position is the error code, so 3 gives the ZORV_ERR_BAD_LINE text. A new code needs its
    // text at the matching place and a higher limit in the return below.
    static const char16_t *const texts[] = {
        u"ZORV_SUCCESS - Success",
        u"ZORV_ERR_NOT_FOUND - Unable to find desired data",
        u"ZORV_ERR_INVALID_PARAMS - One or more input parameters are invalid",
        u"ZORV_ERR_BAD_LINE - The requested operation cannot be performed in the provided line",
        u"ZORV_ERR_NOT_INITIALIZED - The softphone API is not initialized",
        u"ZORV_ERR_ALREADY_INITIALIZED - The softphone API is already initialized",
        u"ZORV_ERR_NOT_REGISTERED - The softphone is not registered",
        u"ZORV_ERR_ALREADY_REGISTERED - The softphone is already registered",
        u"ZORV_ERR_TRANSPORT_CREATION - Unable to create sip transport",
        u"ZORV_ERR_SENDING_REQ - Unable to send request",
        u"ZORV_ERR_AUDIO_DEV_NOT_FOUND - Unable to find speaker or microphone",
        u"ZORV_ERR_LINE_ALREADY_HELD - The selected line is already on hold",
        u"ZORV_ERR_LINE_ALREADY_CONNECTED - The selected line is already connected",
        u"ZORV_ERR_NOT_ENOUGH_CALLS - Not enough calls to start a conference",
        u"ZORV_ERR_UNKNOWN - Unknown error",
        u"ZORV_ERR_ALREADY_LOGGING - The requested call logging is already in place. Disable it first to proceed",
        u"ZORV_ERR_CALL_TRACE_DISABLED - Call trace cannot be taken before call trace is enabled",
        u"ZORV_ERR_CALL_TRACE_NOT_CANCELLED - The call trace cannot be cancelled at this point as a report is "
        u"already being created",
        u"ZORV_ERR_TOO_MANY_OBJECTS - Tried to add an object to a list already at maximum capacity",
    };
    return code >= 0 && code < 19 ? texts[code] : u"Unexpected error";
}

namespace {

// Steps shared by ExtractNumberFromUri and CompleteSipAddress: display name,
// brackets, scheme, parameters.
void stripAddress(CLString &s, bool dropTel)
{
    // The display name is split off only to be dropped. With the name Bob before
    // <sip:123@host;x=1>, the steps leave sip:123@host;x=1, then 123@host;x=1 and finally
    // 123@host.
    CLString displayName;
    SplitNameAddress(CLString(s), displayName, s);
    // Both schemes are four characters long, so one cut serves for either. The second argument of
    // substring is a length, not an end position.
    if (s.startsWith(u"sip:") || (dropTel && s.startsWith(u"tel:")))
        s.substring(4, s.length() - 4);
    int semicolon = s.indexOf(u';');
    if (semicolon >= 0)
        s.substring(0, semicolon);
}

bool isDecimalInteger(const CLString &s)
{
    // One leading sign is allowed, but a sign alone or an empty text is not a number. Nothing is
    // converted, so a long number cannot overflow.
    int start = s.startsWith(u'+') || s.startsWith(u'-') ? 1 : 0;
    if (start >= s.length())
        return false;
    for (int i = start; i < s.length(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    }
    return true;
}

} // namespace

void SplitNameAddress(const CLString &text, CLString &displayName, CLString &uri)
{
    // The input is copied here and the results are written only at the end, so the caller may pass
    // the same string as input and output.
    const std::u16string s = text.toQString().trimmed().toStdU16String();
    std::u16string display;
    size_t at = 0;
    if (!s.empty() && s[0] == u'"') {
        bool closed = false;
        for (at = 1; at < s.size(); ++at) {
            // A backslash takes the next character literally, so an escaped quote does not close
            // the name. As the very last character it has nothing to escape and is treated like
            // any other.
            if (s[at] == u'\\' && at + 1 < s.size()) {
                display += s[++at];
            } else if (s[at] == u'"') {
                closed = true;
                ++at;
                break;
            } else {
                display += s[at];
            }
        }
        if (!closed) { // no display name after all: the address follows the quote
            display.clear();
            at = 1;
        }
    } else {
        // An unquoted display name runs up to the bracket.
        size_t open = s.find(u'<');
        // A bracket at the very start means there is no display name. With no bracket at all the
        // whole text is the address.
        if (open != std::u16string::npos && open > 0) {
            display = s.substr(0, open);
            at = open;
        }
    }
    // The search for the bracket starts behind the display name, so a bracket inside a quoted name
    // is not taken for the address.
    std::u16string rest = s.substr(at);
    size_t open = rest.find(u'<');
    if (open != std::u16string::npos) {
        // Whatever follows the closing bracket is dropped. If that bracket is missing, the address
        // runs to the end of the text.
        size_t close = rest.find(u'>', open + 1);
        rest = rest.substr(open + 1, close == std::u16string::npos ? std::u16string::npos : close - open - 1);
    }
    displayName = CLString(QString::fromStdU16String(display).trimmed());
    uri = CLString(QString::fromStdU16String(rest).trimmed());
}

void ExtractNumberFromUri(CLString &s)
{
    if (s.isEmpty())
        return;
    stripAddress(s, true);
    // What stands before the first @ is the number, so sip:123@host gives 123. Without an @, as in
    // tel:123, everything left after stripping is kept.
    int at = s.indexOf(u'@');
    if (at >= 0)
        s.substring(0, at);
}

void CompleteSipAddress(CLString &s, const CLString &domain)
{
    if (!s.isEmpty())
        stripAddress(s, false);
    // An address that names a host keeps it: with the domain host, sip:12;x=1 becomes 12@host,
    // while 12@other stays as it is. The result carries no sip: prefix.
    if (!domain.isEmpty() && s.indexOf(u'@') < 0)
        s.append(u"@").append(domain);
}

void EnsureSipScheme(CLString &s)
{
    if (s.isEmpty())
        return;
    // The brackets go before the scheme is tested, since <sip:12@host> would otherwise not be seen
    // to start with sip: and would get a second one. Parameters are kept, unlike in
    // CompleteSipAddress.
    if (s.startsWith(u'<'))
        s.substring(1, s.length() - 1);
    if (s.endsWith(u'>'))
        s.substring(0, s.length() - 1);
    if (!s.startsWith(u"sip:"))
        s.insert(u"sip:", 0);
}

void NormalizeToE164(CLString &number, const CLString &countryCode, bool nationalZero, bool addCountryCode)
{
    number.trim();
    // Texts with other characters, such as 12/34, and numbers already starting with + are left as
    // they are apart from the trimming.
    if (number.isEmpty() || !isDecimalInteger(number) || number.startsWith(u'+'))
        return;
    // Has to be tested before the single zero. With country code 49, 004930 becomes +4930 here,
    // but the national rule would turn it into +4904930.
    if (number.startsWith(u"00")) {
        number.substring(2, number.length() - 2).insert(u'+', 0);
    } else if (nationalZero && number.startsWith(u'0')) {
        // Both insertions go to the front, so the country code comes first and the plus after it:
        // 030123 with 49 becomes 30123, then 4930123, then +4930123.
        number.substring(1, number.length() - 1).insert(countryCode, 0).insert(u'+', 0);
    } else if (addCountryCode) {
        // A number that already begins with the country code gets only the plus: with 49, both
        // 30123 and 4930123 end as +4930123. If none of the three cases applies, the digits stay
        // unchanged.
        if (!number.startsWith(countryCode))
            number.insert(countryCode, 0);
        number.insert(u'+', 0);
    }
}
