/*
 * Places, answers, holds, transfers and ends calls over the zorv SIP layer. A request finds its
 * call by ID, registers a context under a token where the layer is to open a new line, and calls
 * the layer. The layer's reports return through one process-wide relay to the listener object
 * m_impl, which also keeps the line contexts and the waiting requests. A request that needs the
 * sound while another call has it is stored on that call's line, and runs again from its beginning
 * after the hold. Reports are delivered only between Start and Stop.
 */
#include "ZorvCallsService.h"

#include "ActiveCallEvent.h"
#include "CallsManagerCategory.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "DialPlanEntry.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "IncomingCallEvent.h"
#include "LocalIncomingCall.h"
#include "LogTag.h"
#include "LoggerManager.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "QueueNameChangeEvent.h"
#include "QueueSettingsStore.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "StorageManager.h"
#include "ZorvCallsService_p.h"
#include "zorv.h"
#include "zorv_audio.h"

#include <QFileInfo>
#include <QTextCodec>

namespace {

const LogTag kTag(u"ZorvCallsService");

enum EventKind { ADDED = 1, UPDATED = 2, REMOVED = 3 };

// Performed actions of the error log.
enum Action {
    ACTION_START_CALL = 2,
    ACTION_DTMF = 3,
    ACTION_ANSWER = 4,
    ACTION_HANG_UP = 5,
    ACTION_HOLD = 6,
    ACTION_RESUME = 7,
    ACTION_BLIND_TRANSFER = 8,
    ACTION_ATTENDED_TRANSFER = 9,
    ACTION_PARK = 10,
    ACTION_START_CONFERENCE = 11,
    ACTION_REMOVE_FROM_CONFERENCE = 12,
    ACTION_START_CALL_REPORT = 13,
    ACTION_STOP_CALL_REPORT = 14,
};

// Start adds this bit to the pickup options: options 2 with parked pickup on become 2 | 0x20 = 34.
// AnswerCall tests it to decide whether the feature-code line for a parked call is tracked.
constexpr int kPickupParkedFlag = 0x20;
// Used when the configuration gives no maximum; CanStartConference then accepts 2 or 3 calls.
constexpr int kDefaultConferenceMaxSize = 4;

// The process's one listener in the SIP coordinator. The coordinator calls a
// listener without a lock after reading its slot, so the slot holds this
// object, which lives as long as the process, and it hands each report to the
// running service's listener object under a shared reference.
class ListenerRelay : public Call::StateCallback,
                      public MessageWaitingIndication::MwiCallback,
                      public CallReport::CallReportCallback,
                      public Notify::NotifyCallback
{
public:
    static ListenerRelay &instance()
    {
        static ListenerRelay *relay = new ListenerRelay; // never destroyed: stack threads may outlive main
        return *relay;
    }

    // Replaces whatever target was set before. The reference held here keeps the listener object
    // alive until clearTarget or the next setTarget.
    void setTarget(const std::shared_ptr<ZorvCallsServiceImpl> &target, bool notify)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_target = target;
        m_notify = notify;
    }
    void setNotify(const ZorvCallsServiceImpl *target, bool notify)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A service that is no longer the current one must not switch notifications for its
        // successor.
        if (m_target.get() == target)
            m_notify = notify;
    }
    // Only when target is the current one.
    bool clearTarget(const ZorvCallsServiceImpl *target)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_target.get() != target)
            return false;
        // This drops only the relay's own reference. A report that has already taken a copy runs
        // to its end on it, so one may still be running when this returns.
        m_target.reset();
        m_notify = false;
        return true;
    }

    int EvalAnswerMode(int line, const char16_t *referenceToken) override
    {
        auto t = target();
        // With no service running the answer is a fixed 1; otherwise the listener object decides.
        return t ? t->EvalAnswerMode(line, referenceToken) : 1;
    }
    void OnCallState(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
        int lastStatus, void *userData) override
    {
        // Unlike the other reports, this one is not simply ignored without a target: DropReport
        // gets the line and the user data, which is how a new incoming call is turned away after
        // Stop.
        if (auto t = target())
            t->OnCallState(line, state, isIncoming, address, muhgTrigger, lastStatus, userData);
        else
            ZorvCallsServiceImpl::DropReport(line, state, isIncoming != 0, userData);
    }
    void OnCallTransferState(int line, int statusCode, bool final) override
    {
        if (auto t = target())
            t->OnCallTransferState(line, statusCode, final);
    }
    void OnCallsQueueState(int queueId) override
    {
        if (auto t = target())
            t->OnCallsQueueState(queueId);
    }
    void OnCallParkState() override
    {
        if (auto t = target())
            t->OnCallParkState();
    }
    void OnMwi(const char16_t *body) override
    {
        if (auto t = target())
            t->OnMwi(body);
    }
    void OnCallReport(int line, const char16_t *reportFile, int context) override
    {
        if (auto t = target())
            t->OnCallReport(line, reportFile, context);
    }
    void OnNotify(const char16_t *body, int value) override
    {
        std::shared_ptr<ZorvCallsServiceImpl> t;
        {
            // The flag and the target are read under one lock, so neither a switch-off nor a
            // change of service can fall between the two reads.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_notify)
                t = m_target;
        }
        if (t)
            t->OnNotify(body, value);
    }

private:
    // Gives out a copy of the reference and lets go of the lock before the caller uses it. A
    // listener can therefore reach setNotify or clearTarget from inside a report without blocking
    // on m_lock, and its object lives at least until that report ends.
    std::shared_ptr<ZorvCallsServiceImpl> target()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_target;
    }

    std::mutex m_lock;
    std::shared_ptr<ZorvCallsServiceImpl> m_target; // m_lock
    bool m_notify = false; // m_lock
};

// May be null; Start and SetFeatureNotifyEnabled test for that and carry on without registering
// the relay.
SipCoordinator *coordinator()
{
    return SipCoordinator::Initialize(false, nullptr);
}

// The layer takes its user data as a pointer, but a token is just a number by which a context is
// found. The result must not be dereferenced.
void *tokenData(uintptr_t token)
{
    return reinterpret_cast<void *>(token);
}

} // namespace

Service *ZorvCallsService::FindService(int id) const
{
    ServiceManager *manager = GetServiceManager();
    // Callers put the result through dynamic_cast, which gives null for a null pointer and for a
    // service of another type. One null check after the cast thus covers a missing manager, a
    // missing service and a wrong one.
    return manager ? manager->GetService(id) : nullptr;
}

// The listener object is shared and not owned outright, because the relay lends it to reports
// running on the SIP layer's threads.
ZorvCallsService::ZorvCallsService(ServiceManager *manager)
    : CommunicatorService(kCallsServiceId, manager, -1)
    , m_impl(std::make_shared<ZorvCallsServiceImpl>(this))
{
    m_impl->CreateReceiver();
}

ZorvCallsService::~ZorvCallsService()
{
    if (m_started)
        Stop();
    // After Stop this finds no target of this service and changes nothing.
    ListenerRelay::instance().clearTarget(m_impl.get());
    // The history callback of calls still in progress needs the listener.
    ClearAll();
    m_impl->ClearLines();
    // A report still running in the relay can keep the listener object alive past this destructor.
    // It was given a pointer to this service when it was built, so it is detached before the
    // service goes.
    m_impl->Detach();
    m_impl->DeleteReceiver();
}

bool ZorvCallsService::Init()
{
    return m_impl != nullptr;
}

// --- service life ---

CLStatusCode ZorvCallsService::Start()
{
    static const CLString operation(u"ZorvCallsService::Start");
    ConfigurationManager *config = Configuration();

    // The order matters: the listener is marked running, then becomes the relay's target, and only
    // then is the relay registered. A report that came in between would otherwise find no target
    // and be dropped. Feature notifications stay off until SetFeatureNotifyEnabled.
    m_impl->SetRunning(true);
    ListenerRelay::instance().setTarget(m_impl, false);
    if (SipCoordinator *sip = coordinator()) {
        ListenerRelay &relay = ListenerRelay::instance();
        sip->SetCallStateCallback(&relay);
        sip->SetMwiCallback(&relay);
        sip->SetCallReportCallback(&relay);
    } else {
        kTag.warning(operation, CLString(u"The SIP layer is not up: no call reports until it is"));
    }
    // Set before the configuration steps that can fail, so the destructor also stops a service
    // whose Start returned an error.
    m_started = true;
    UseLogFolderForCallReports();

    int options = 0;
    CLStatusCode status;
    // Only a value that can be read and is 2 or more selects response 3. In every other case 0 is
    // set explicitly, so a choice from an earlier Start does not linger in the layer.
    if (config && config->GetIntValue(CM_PROP_FAC_3PCC_PICKUP_OPTIONS, &options) == 0 && options >= 2)
        set_incoming_call_response(3);
    else
        set_incoming_call_response(0);
    int parkOptions = 0;
    if (config && config->GetIntValue(CM_PROP_FAC_3PCC_PARK_PICKUP_OPTIONS, &parkOptions) == 0 && parkOptions > 0)
        options |= kPickupParkedFlag;
    m_pickupOptions = options;

    CLString value;
    // With no header name, or an empty one, the layer is not asked at all and Start goes on. A
    // name that the layer refuses ends Start with an error.
    if (config && config->GetStringValue(CM_PROP_SIP_MUHG_TRIGGER_HNAME, value) == 0 && !value.isEmpty()
        && set_muhg_trigger_header(value.toUnicode()) != ZORV_SUCCESS) {
        kTag.error(operation, CLString(u"Could not set MUHG Trigger"));
        return CLStatusCode(fnk::manager_sc::CallsManagerCategory::ERR_MUHG_TRIGGER_CONFIG,
            fnk::manager_sc::CallsManagerCategory::instance());
    }
    // The default pair changes nothing: the pattern captures the whole text and \1 puts it back,
    // so abc stays abc. The two properties are read separately, and each replaces only its own
    // default.
    QRegExp pattern(QStringLiteral("^(.*$)"), Qt::CaseSensitive, QRegExp::RegExp);
    QString replacement(QStringLiteral("\\1"));
    if (config && config->GetStringValue(CM_PROP_SIP_MUHG_TRIGGER_REGEX, value) == 0)
        pattern = QRegExp(value.toQString(), Qt::CaseSensitive, QRegExp::RegExp);
    if (config && config->GetStringValue(CM_PROP_SIP_MUHG_TRIGGER_VALUE, value) == 0)
        replacement = value.toQString();
    m_impl->SetMuhgTrigger(pattern, replacement);

    // The general audio codecs are a fallback for a property that cannot be read, not for a bad
    // one: a feature-code codec list that the layer refuses fails Start at once. Without a
    // configuration service both ways are closed and Start fails too.
    if (config && config->GetStringValue(CM_PROP_SIP_FAC_CODECS, value) == 0) {
        if (set_fac_codecs(value.toUnicode()) != ZORV_SUCCESS) {
            kTag.error(operation, CLString(u"Could not set FACs line codecs"));
            return CLStatusCode(fnk::manager_sc::CallsManagerCategory::ERR_INVALID_FAC_CODECS,
                fnk::manager_sc::CallsManagerCategory::instance());
        }
    } else {
        CLString codecs;
        if (!config || config->GetStringValue(CM_PROP_SIP_AUDIO_CODECS_CODEC, codecs) != 0
            || set_fac_codecs(codecs.toUnicode()) != ZORV_SUCCESS) {
            kTag.error(operation, CLString(u"Could not set FACs line codecs (no valid configuration found)"));
            return CLStatusCode(fnk::manager_sc::CallsManagerCategory::ERR_INVALID_FAC_CODECS,
                fnk::manager_sc::CallsManagerCategory::instance());
        }
        kTag.warning(operation, CLString(u"Using default codecs for FACs line"));
    }
    return status;
}

CLStatusCode ZorvCallsService::Stop()
{
    // The relay stays in the SIP coordinator: the reports of the calls the
    // sign-out ends come after this, and it drops them (turning new incoming
    // calls away) where a missing listener would be an error.
    ListenerRelay::instance().clearTarget(m_impl.get());
    // Keeps the destructor from stopping the service a second time.
    m_started = false;
    // Before the queue table goes: a queue call's entry names its queue.
    m_impl->EndCallsAtStop();
    ClearAll();
    m_impl->ClearLines();
    return CLStatusCode();
}

bool ZorvCallsService::RunOnGuiThread(std::function<void()> task)
{
    // The task runs later through the listener object's receiver; false means that it was not
    // accepted.
    return m_impl->Post(std::move(task));
}

void ZorvCallsService::SetFeatureNotifyEnabled(bool on)
{
    ListenerRelay &relay = ListenerRelay::instance();
    // Switching on opens the relay's gate before the relay is registered, so the first
    // notification gets through. Switching off closes the gate first, which holds back a
    // notification even if the coordinator has already read its slot. The slot is then emptied
    // only if the relay is the one in it.
    relay.setNotify(m_impl.get(), on);
    if (SipCoordinator *sip = coordinator()) {
        if (on)
            sip->SetNotifyCallback(&relay);
        else if (sip->GetNotifyCallback() == &relay)
            sip->SetNotifyCallback(nullptr);
    }
}

void ZorvCallsService::HandleFeatureNotify(const CLString &, bool) { }

// --- helpers ---

void ZorvCallsService::PostEvent(const CommunicatorEvent &event)
{
    Communicator *communicator = GetCommunicator();
    // Without a communicator or a dispatcher the event is dropped and the caller is not told.
    if (communicator && communicator->GetEventDispatcher())
        communicator->GetEventDispatcher()->Post(event);
}

void ZorvCallsService::AddErrorLogEntry(int action, int64_t errorCode)
{
    auto *errorLog = dynamic_cast<ErrorLogManager *>(FindService(kErrorLogServiceId));
    // A missing error log loses the entry but does not change the outcome of the request that
    // failed.
    if (errorLog)
        errorLog->AddEntry(action, errorCode, CLString());
}

ConfigurationManager *ZorvCallsService::Configuration() const
{
    return dynamic_cast<ConfigurationManager *>(FindService(kConfigurationServiceId));
}

QueueSettingsStore ZorvCallsService::QueueSettings() const
{
    // Built afresh for each use, so the storage service is looked up every time and no pointer to
    // it is kept.
    return QueueSettingsStore(dynamic_cast<StorageManager *>(FindService(kStorageServiceId)));
}

// Frees the sound for a request. Proceed means that nothing is in the way and the caller goes on.
// Deferred means that the active call is being held and pending is stored on its line; the caller
// returns *result, which is true, and its method is run again later. Failed leaves *result false.
// *result is not written for Proceed. pending->run must repeat the whole method, since everything
// the caller looked up may have changed by then.
ZorvCallsService::HoldFirst ZorvCallsService::HoldOthersFirst(
    std::unique_ptr<PendingOperation> pending, int action, int connectingBelow, bool requireHoldAllowed, bool *result)
{
    for (ActiveCall *call : m_activeCalls.values()) {
        const ActiveCallInfo &info = call->GetInfo();
        if (info.GetMediaState() == ActiveCallInfo::MEDIA_STATE_ACTIVE) {
            // HoldCall makes the same check itself, so a call that may not be held blocks the
            // request either way. Asking here refuses it before anything is stored on the line.
            if (requireHoldAllowed) {
                std::shared_ptr<ZorvCallContext> context = m_impl->SipLineContext(call->GetLine(), u"SetGuiUserData");
                if (!context || !context->holdAllowed) {
                    *result = false;
                    return HoldFirst::Failed;
                }
            }
            // A copy, because the call is looked up again by this ID after HoldCall, when the
            // pointer from the loop is no longer relied on.
            const CLString heldId = info.GetId();
            if (m_impl->HasPendingOperation(call->GetLine())) {
                // A hold for an earlier request is under way: that one goes on, this one
                // fails where the user sees it (holding again would fail and lose both).
                kTag.warning(CLString(u"HoldOthersFirst"),
                    CLString::format(
                        u"Call '%s' is being held for an earlier request; %s refused", heldId, pending->name));
                AddErrorLogEntry(action, ZORV_ERR_LINE_ALREADY_CONNECTED);
                *result = false;
                return HoldFirst::Failed;
            }
            // Stored before the hold is requested, so that it is already on the line when the
            // result of the hold is reported.
            pending->action = action;
            if (!m_impl->SetPendingOperation(call->GetLine(), std::move(pending))) {
                *result = false;
                return HoldFirst::Failed;
            }
            *result = HoldCall(heldId, true);
            // No hold is under way, so nothing would ever run the stored request at the right
            // time. It is taken off again, or a later, unrelated hold of this line could set it
            // going.
            if (!*result) {
                if (ActiveCall *held = m_activeCalls.get(heldId))
                    m_impl->SetPendingOperation(held->GetLine(), nullptr);
                return HoldFirst::Failed;
            }
            return HoldFirst::Deferred;
        }
        // Calls are tested in table order. A connecting call that comes before the active one
        // refuses the request with no hold made; one that comes after it is noticed when the
        // request runs again. With connectingBelow 0 this test is off.
        if (connectingBelow > 0 && info.GetCallState() < connectingBelow) {
            AddErrorLogEntry(action, ZORV_ERR_LINE_ALREADY_CONNECTED);
            *result = false;
            return HoldFirst::Failed;
        }
    }
    return HoldFirst::Proceed;
}

// --- calls ---

bool ZorvCallsService::NormalizeOutgoingNumber(CLString &number)
{
    // Only refuses an empty number and leaves any other as it is.
    return !number.isEmpty();
}

bool ZorvCallsService::CreatePickupFAC(const CLString &, CLString &)
{
    // No pickup code can be built here. Where this version is the one called, AnswerCall fails for
    // an offered call that has no line of its own, and logs ZORV_ERR_SENDING_REQ.
    return false;
}

bool ZorvCallsService::CreateParkFAC(const CLString &, CLString &)
{
    // Likewise, ParkCall fails before it dials anything where this version is the one called.
    return false;
}

bool ZorvCallsService::MakeCall(const CLString &number, UserData userData)
{
    return MakeNamedCall(number, CLString(), userData);
}

bool ZorvCallsService::MakeNamedCall(const CLString &number, const CLString &displayName, UserData userData)
{
    static const CLString operation(u"MakeCall");
    if (number.isEmpty()) {
        kTag.error(operation, CLString(u"Failed to initiate call (empty destination)"));
        AddErrorLogEntry(ACTION_START_CALL, ZORV_ERR_INVALID_PARAMS);
        return false;
    }
    // The dial plan works on a copy; the number as given is kept for the context, the retry and
    // the report of an unplaced call.
    CLString normalized = number;
    if (!NormalizeOutgoingNumber(normalized)) {
        kTag.error(operation, CLString(u"Failed to normalize outgoing number"));
        AddErrorLogEntry(ACTION_START_CALL, ZORV_ERR_UNKNOWN);
        return false;
    }
    int32_t options = 0;
    // No match is not an error: the number is dialled as it stands. A match can still forbid the
    // call through its options, and this is settled before any other call is put on hold for it.
    if (!ApplyDialPlan(normalized, &options)) {
        kTag.warning(operation, CLString(u"Dial plan matched no entries, dialling directly"));
        options = 0;
    } else if (options & DialPlanEntry::OptionBlocked) {
        kTag.error(operation, CLString::format(u"Number is blocked (%s)", number));
        AddErrorLogEntry(ACTION_START_CALL, ZORV_ERR_INVALID_PARAMS);
        return false;
    }

    auto pending = std::make_unique<PendingOperation>();
    pending->name = u"MakeCall";
    // Captures the original number, not the normalized one, because the retry goes through the
    // dial plan again. If an entry puts 0 before 123, a retry with the result would turn 0123 into
    // 00123.
    pending->run = [number, displayName, userData](
                       CallsOperations &calls) { return calls.MakeNamedCall(number, displayName, userData); };
    // The caller was told true when the request was deferred, so a later refusal has to reach the
    // user as an event.
    pending->refused = [number, userData](ZorvCallsService &service, int reason) {
        service.ReportUnplacedCall(number, userData, reason);
    };
    bool result = false;
    if (HoldOthersFirst(std::move(pending), ACTION_START_CALL, ActiveCallInfo::CALL_STATE_CONNECTED, true, &result)
        != HoldFirst::Proceed)
        return result;

    auto context = std::make_shared<ZorvCallContext>();
    context->userData = userData;
    context->number = number;
    context->displayName = displayName;
    context->dialled = CLDateTime(CLDateTime::currentTimeMillis());
    // Both follow from the dial plan entry. With options 0, as after no match, noHistory is false
    // and holdAllowed is true.
    context->noHistory = (options & DialPlanEntry::OptionCallFlag4) != 0;
    context->holdAllowed = (options & DialPlanEntry::OptionCallFlag8) == 0;
    // The token travels to the layer with the call, so its context must be registered first. When
    // the layer refuses the call no report will bring the token back, and the context is dropped
    // here.
    const uintptr_t token = m_impl->AddContext(context);
    const int code = make_standard_call(normalized.toUnicode(), tokenData(token));
    if (code != ZORV_SUCCESS) {
        m_impl->DropContext(token);
        kTag.error(
            operation, CLString::format(u"Failed to dial call to '%s' (%s)", normalized, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_START_CALL, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Dialing call to '%s'", normalized));
    return true;
}

bool ZorvCallsService::AnswerCall(const CLString &callId, UserData userData)
{
    // Two ways lead on from here. A LocalIncomingCall has a SIP line of its own and is answered on
    // it. Any other offered call rings elsewhere and is fetched by dialling a feature code, after
    // which the server offers it to this user.
    IncomingCall *offered = m_incomingCalls.get(callId);
    if (!offered) {
        kTag.error(CLString(u"ZorvCallsService::AnswerCall"),
            CLString::format(u"Failed to answer call with ID '%s' (not found)", callId));
        AddErrorLogEntry(ACTION_ANSWER, ZORV_ERR_NOT_FOUND);
        return false;
    }
    auto pending = std::make_unique<PendingOperation>();
    pending->name = u"AnswerCall";
    pending->run = [callId, userData](CallsOperations &calls) { return calls.AnswerCall(callId, userData); };
    pending->refused = [callId](ZorvCallsService &service, int reason) {
        // Still ringing: the caller's row goes back to ringing.
        if (IncomingCall *offered = service.m_incomingCalls.get(callId))
            service.PostEvent(IncomingCallEvent(offered->GetInfo(), UPDATED, reason));
    };
    bool result = false;
    if (HoldOthersFirst(std::move(pending), ACTION_ANSWER, ActiveCallInfo::CALL_STATE_CONNECTED, false, &result)
        != HoldFirst::Proceed)
        return result;

    offered = m_incomingCalls.get(callId); // the hold may not run reports, but stay safe
    if (!offered)
        return false;
    if (auto *local = dynamic_cast<LocalIncomingCall *>(offered)) {
        const int line = local->GetLine();
        // Written before answer(), so a report that the answer sets off already finds the new user
        // data.
        if (std::shared_ptr<ZorvCallContext> context = m_impl->LineContext(line))
            context->userData = userData;
        const int code = answer(line);
        if (code != ZORV_SUCCESS) {
            kTag.error(CLString(u"AnswerLocalCall"),
                CLString::format(u"Failed to answer call with ID '%s' (%s)", callId, ZorvErrorToString(code)));
            AddErrorLogEntry(ACTION_ANSWER, code);
            return false;
        }
        kTag.info(CLString(u"AnswerLocalCall"), CLString::format(u"Answering call with ID '%s'", callId));
        // Active from the answer on, before its ACK: another answer or new call
        // meanwhile finds it and does not give a second call the media.
        const IncomingCallInfo info = local->GetInfo();
        auto *call = new (std::nothrow) ActiveCall(line, info.GetId(), info.GetQueueId(), info.GetTime(),
            info.GetNumber(), info.GetDisplayName(), info.GetTime(), ActiveCallInfo::ORIGIN_INCOMING,
            ActiveCallInfo::CALL_STATE_RINGING, ActiveCallInfo::MEDIA_STATE_NONE);
        // The event and the active record are made from info, a copy: removeAndDelete destroys the
        // object that offered and local point to. The same ID moves from the offered to the active
        // table, so callers can go on using it.
        if (call) {
            PostEvent(IncomingCallEvent(info, REMOVED, 0));
            m_incomingCalls.removeAndDelete(callId);
            m_impl->AddActiveCall(call, true);
        }
        return true;
    }

    CLString fac;
    if (!CreatePickupFAC(callId, fac)) {
        kTag.error(CLString(u"AnswerCall"), CLString(u"Failed to answer call (could not build FAC)"));
        AddErrorLogEntry(ACTION_ANSWER, ZORV_ERR_SENDING_REQ);
        return false;
    }
    const IncomingCallInfo info = offered->GetInfo();
    auto context = std::make_shared<ZorvCallContext>();
    context->userData = userData;
    context->pickupTarget = info;
    // Only a parked call with bit 0x20 set is tracked: with pickup options 34 the test gives 32
    // and the feature-code line takes over the call's ID. With options 2 it gives 0, and the line
    // stays untracked like that of any other pickup.
    const bool parked
        = info.GetKind() == IncomingCallInfo::KIND_PARKED || info.GetKind() == IncomingCallInfo::KIND_GROUP_PARKED;
    if (parked && (m_pickupOptions & kPickupParkedFlag)) {
        context->tracked = true;
        context->callId = callId;
    } else {
        context->tracked = false;
    }
    // The offered record is replaced by one marked as requested for pickup. Its pickup text and
    // dismissed mark are carried over, as they are not part of info. Since put uses the same ID,
    // offered must not be used after it.
    auto *requested = new IncomingCall(info, IncomingCallInfo::SOURCE_PICKUP_REQUESTED);
    requested->SetPickupText(offered->GetPickupText());
    requested->SetDismissed(offered->IsDismissed());
    m_incomingCalls.put(callId, requested);

    const uintptr_t token = m_impl->AddContext(context);
    const int code = make_fac_call(fac.toUnicode(), tokenData(token));
    if (code != ZORV_SUCCESS) {
        m_impl->DropContext(token);
        kTag.error(CLString(u"AnswerRemoteCall"),
            CLString::format(
                u"Failed to answer call with ID '%s' using FAC '%s' (%s)", callId, fac, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_ANSWER, code);
        return false;
    }
    kTag.info(
        CLString(u"AnswerRemoteCall"), CLString::format(u"Answering call with ID '%s' using FAC '%s'", callId, fac));
    // The server may offer the picked-up call before the feature-code call's
    // first report reaches this thread: be ready for it now.
    m_impl->SetPickupReference(info, CLString(), userData);
    return true;
}

// Ending one member of a conference ends all of them. The lines are gathered first and ended
// afterwards, so the tables are not being walked while end_call runs. An offered call without a
// line is only dismissed.
bool ZorvCallsService::HangUpCall(const CLString &callId)
{
    static const CLString operation(u"HangUpCall");
    if (callId.isEmpty())
        return false;
    QList<int> lines;
    if (ActiveCall *call = m_activeCalls.get(callId)) {
        if (call->GetInfo().GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE) {
            for (ActiveCall *member : m_activeCalls.values()) {
                if (member->GetInfo().GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE)
                    lines.append(member->GetLine());
            }
        } else {
            lines.append(call->GetLine());
        }
    } else if (IncomingCall *offered = m_incomingCalls.get(callId)) {
        if (auto *local = dynamic_cast<LocalIncomingCall *>(offered)) {
            lines.append(local->GetLine());
        } else {
            // The call belongs to someone else or to a queue, so nothing is sent to the SIP layer.
            // It stays in the table marked as dismissed, and the event takes it off the user's
            // list.
            offered->SetDismissed(true);
            PostEvent(IncomingCallEvent(offered->GetInfo(), REMOVED, 0));
            return true;
        }
    } else {
        kTag.error(operation, CLString::format(u"Failed to disconnect call with ID '%s' (not found)", callId));
        AddErrorLogEntry(ACTION_HANG_UP, ZORV_ERR_NOT_FOUND);
        return false;
    }
    for (int line : lines) {
        // One line that cannot be ended does not stop the others. Such a failure goes to the logs,
        // while the method's true means that the call was found.
        const int code = end_call(line);
        if (code != ZORV_SUCCESS) {
            kTag.error(operation,
                CLString::format(u"Failed to disconnect call with ID '%s' (%s)", callId, ZorvErrorToString(code)));
            AddErrorLogEntry(ACTION_HANG_UP, code);
        } else {
            kTag.info(operation, CLString::format(u"Disconnecting call with ID '%s'", callId));
        }
    }
    return true;
}

// Holding acts on the line at once; resuming first makes room through HoldOthersFirst. Since the
// holding branch does not go through HoldOthersFirst, that method can call this one without
// recursion. True means that the layer took the request or that a resume is waiting for another
// call's hold, not that the state has changed.
bool ZorvCallsService::HoldCall(const CLString &callId, bool hold)
{
    const CLString operation(hold ? u"HoldCall" : u"ResumeCall");
    const int action = hold ? ACTION_HOLD : ACTION_RESUME;
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(operation, CLString::format(u"Failed to change hold for call with ID '%s' (not found)", callId));
        AddErrorLogEntry(action, ZORV_ERR_NOT_FOUND);
        return false;
    }
    int code = ZORV_SUCCESS;
    if (!hold) {
        auto pending = std::make_unique<PendingOperation>();
        pending->name = u"ResumeCall";
        pending->run = [callId](CallsOperations &calls) { return calls.HoldCall(callId, false); };
        bool result = false;
        // RINGING + 1 makes the limit include ringing itself: calls up to that state block a
        // resume, and later states do not. Dialling and answering are stricter and refuse for any
        // state below connected.
        if (HoldOthersFirst(std::move(pending), action, ActiveCallInfo::CALL_STATE_RINGING + 1, false, &result)
            != HoldFirst::Proceed)
            return result;
        // Looked up again rather than trusting the pointer from before HoldOthersFirst.
        call = m_activeCalls.get(callId);
        if (!call)
            return false;
        code = resume_call(call->GetLine());
    } else {
        std::shared_ptr<ZorvCallContext> context = m_impl->SipLineContext(call->GetLine(), u"SetGuiUserData");
        // A call whose dial plan entry forbids hold is refused with a plain false and no error log
        // entry from here.
        if (!context || !context->holdAllowed)
            return false;
        code = hold_call(call->GetLine());
    }
    if (code != ZORV_SUCCESS) {
        kTag.error(operation,
            CLString::format(u"Failed to change hold on call with ID '%s' (%s)", callId, ZorvErrorToString(code)));
        AddErrorLogEntry(action, code);
        return false;
    }
    // Records which way the last accepted request went, 1 for hold and 0 for resume. It is set
    // only after the layer has accepted, so a refused request leaves the earlier value.
    if (ActiveCall *changed = m_activeCalls.get(callId)) {
        if (std::shared_ptr<ZorvCallContext> context = m_impl->LineContext(changed->GetLine()))
            context->holdRequest = hold ? 1 : 0;
    }
    kTag.info(operation, CLString::format(u"Changing hold for call with ID '%s'", callId));
    return true;
}

bool ZorvCallsService::SetCallUserData(const CLString &callId, UserData userData)
{
    if (ActiveCall *call = m_activeCalls.get(callId)) {
        // User data lives in the line's context, so only an active call can be given any; offered
        // and ended calls end in the error below.
        std::shared_ptr<ZorvCallContext> context = m_impl->SipLineContext(call->GetLine(), u"SetGuiUserData");
        if (!context)
            return false;
        context->userData = userData;
        return true;
    }
    kTag.error(CLString(userData ? u"SetCallUserData" : u"ClearCallUserData"),
        CLString::format(u"Failed to change user data for call with ID '%s' (not found)", callId));
    return false;
}

CallsOperations::UserData ZorvCallsService::GetCallUserData(const CLString &callId)
{
    if (ActiveCall *call = m_activeCalls.get(callId)) {
        std::shared_ptr<ZorvCallContext> context = m_impl->SipLineContext(call->GetLine(), u"GetGuiUserData");
        return context ? context->userData : 0;
    }
    // A listener often asks only when it handles the event of a call's end, and by then the call
    // has left the active table. The most recently ended calls are therefore still answered from
    // this list.
    for (const auto &ended : m_endedUserData) {
        if (ended.first == callId)
            return ended.second;
    }
    kTag.error(CLString(u"GetCallUserData"),
        CLString::format(u"Failed to get user data for call with ID '%s' (not found)", callId));
    return 0;
}

void ZorvCallsService::RememberEndedUserData(const CLString &callId, UserData userData)
{
    static const size_t kRemembered = 16;
    // 0 stands for no user data and is what GetCallUserData gives for an unknown call, so storing
    // it would gain nothing.
    if (!userData)
        return;
    m_endedUserData.emplace_back(callId, userData);
    // Once a 17th entry has been added the oldest one goes, so the list never keeps more than 16.
    if (m_endedUserData.size() > kRemembered)
        m_endedUserData.pop_front();
}

// Shows a call that never got a line as one that began and ended at once, so that listeners need
// no special case. The made-up IDs count up as unplaced-1, unplaced-2 and so on. The user data is
// remembered before the events are posted, so that a listener can already ask for it, and only the
// second event carries the reason.
void ZorvCallsService::ReportUnplacedCall(const CLString &number, UserData userData, int reason)
{
    const CLString id(QStringLiteral("unplaced-%1").arg(++m_unplacedCalls));
    const CLDateTime now(CLDateTime::currentTimeMillis());
    const ActiveCallInfo call(id, CLInteger(-1), now, number, CLString(), now, ActiveCallInfo::ORIGIN_OUTGOING,
        ActiveCallInfo::CALL_STATE_ENDED, ActiveCallInfo::MEDIA_STATE_NONE);
    RememberEndedUserData(id, userData);
    PostEvent(ActiveCallEvent(call, ADDED, 0));
    PostEvent(ActiveCallEvent(call, REMOVED, reason));
}

// --- DTMF, park, feature codes ---

bool ZorvCallsService::DialDtmfOnActiveCall(const CLString &digits)
{
    // The digits go to the first call found with active sound. With none, nothing is dialled and
    // only the tone of the first character is requested: for 123 that is the 1.
    for (ActiveCall *call : m_activeCalls.values()) {
        if (call->GetInfo().GetMediaState() == ActiveCallInfo::MEDIA_STATE_ACTIVE)
            return DialDtmf(call->GetInfo().GetId(), digits);
    }
    if (digits.isEmpty())
        return false;
    return zorv_play_keytone(digits.charAt(0)) == ZORV_SUCCESS;
}

bool ZorvCallsService::DialDtmf(const CLString &callId, const CLString &digits)
{
    static const CLString operation(u"DialDtmf");
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(
            operation, CLString::format(u"Failed to dial DTMF '%s' for call with ID '%s' (not found)", digits, callId));
        AddErrorLogEntry(ACTION_DTMF, ZORV_ERR_NOT_FOUND);
        return false;
    }
    const int code = dial(call->GetLine(), digits.toUnicode());
    if (code != ZORV_SUCCESS) {
        kTag.error(operation,
            CLString::format(
                u"Failed to dial DTMF '%s' for call with ID '%s' (%s)", digits, callId, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_DTMF, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Dialling DTMF '%s' for call with ID '%s'", digits, callId));
    return true;
}

bool ZorvCallsService::ParkCall(const CLString &callId, bool park)
{
    static const CLString operation(u"ParkCall");
    // Taking a parked call back is the same as answering it, here without user data.
    if (!park)
        return AnswerCall(callId, 0);
    CLString fac;
    if (!CreateParkFAC(callId, fac)) {
        kTag.error(operation, CLString(u"Failed to park call (could not build FAC)"));
        AddErrorLogEntry(ACTION_PARK, ZORV_ERR_SENDING_REQ);
        return false;
    }
    // The feature code is dialled as a separate call. Its context names the parked call but is
    // untracked, so this helper line is not mistaken for a call of the user.
    auto context = std::make_shared<ZorvCallContext>();
    context->callId = callId;
    context->tracked = false;
    const uintptr_t token = m_impl->AddContext(context);
    const int code = make_fac_call(fac.toUnicode(), tokenData(token));
    if (code != ZORV_SUCCESS) {
        m_impl->DropContext(token);
        kTag.error(operation,
            CLString::format(
                u"Failed to park call with ID '%s' using FAC '%s' (%s)", callId, fac, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_PARK, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Parking call with ID '%s' using FAC '%s'", callId, fac));
    // The state is changed only once the code is on its way, and no event is posted from here. A
    // call that has left the table meanwhile is simply passed over.
    if (ActiveCall *call = m_activeCalls.get(callId))
        call->SetCallState(ActiveCallInfo::CALL_STATE_PARKED);
    return true;
}

// Unlike MakeNamedCall this applies neither normalization nor the dial plan and holds no other
// call: the code goes out exactly as given, on an untracked line.
bool ZorvCallsService::DialFac(const CLString &featureCode, UserData userData)
{
    static const CLString operation(u"DialFac");
    if (featureCode.isEmpty()) {
        kTag.error(operation, CLString(u"Failed to initiate call (empty destination)"));
        AddErrorLogEntry(ACTION_START_CALL, ZORV_ERR_INVALID_PARAMS);
        return false;
    }
    auto context = std::make_shared<ZorvCallContext>();
    context->userData = userData;
    context->tracked = false;
    const uintptr_t token = m_impl->AddContext(context);
    const int code = make_fac_call(featureCode.toUnicode(), tokenData(token));
    if (code != ZORV_SUCCESS) {
        m_impl->DropContext(token);
        kTag.error(
            operation, CLString::format(u"Failed to dial call to '%s' (%s)", featureCode, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_START_CALL, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Dialing call to '%s'", featureCode));
    return true;
}

// --- transfers ---

bool ZorvCallsService::TransferCall(const CLString &callId, const CLString &targetCallId)
{
    static const CLString operation(u"TransferCall");
    ActiveCall *call = m_activeCalls.get(callId);
    ActiveCall *target = m_activeCalls.get(targetCallId);
    if (!call || !target) {
        kTag.error(operation,
            CLString::format(
                u"Failed to transfer call with ID '%s' to call with ID '%s' (not found)", callId, targetCallId));
        AddErrorLogEntry(ACTION_ATTENDED_TRANSFER, ZORV_ERR_NOT_FOUND);
        return false;
    }
    const bool callHeld = call->GetInfo().GetMediaState() == ActiveCallInfo::MEDIA_STATE_HELD;
    const bool targetHeld = target->GetInfo().GetMediaState() == ActiveCallInfo::MEDIA_STATE_HELD;
    // Decides which line is handed over to which. If just one call is held, the held one is
    // transferred to the other. If both are held, the older one is: a call from second 100 goes to
    // one from second 160, whichever was named first. With equal seconds, or with neither held,
    // the target is transferred to the call.
    int transferred = target->GetLine();
    int to = call->GetLine();
    if (callHeld && !targetHeld) {
        transferred = call->GetLine();
        to = target->GetLine();
    } else if (callHeld && targetHeld
        && call->GetInfo().GetTime().toSeconds() < target->GetInfo().GetTime().toSeconds()) {
        transferred = call->GetLine();
        to = target->GetLine();
    }
    // Set before the request, so it is in place for the transfer's first status report. A transfer
    // to a number passes 0 instead.
    m_impl->SetTransferStatusFloor(transferred, 700);
    const int code = transfer(transferred, to);
    if (code != ZORV_SUCCESS) {
        kTag.error(operation,
            CLString::format(u"Failed to transfer call with ID '%s' to call with ID '%s' (%s)", callId, targetCallId,
                ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_ATTENDED_TRANSFER, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Transfering call with ID '%s' to call with ID '%s'", callId, targetCallId));
    const CLString name = target->GetInfo().GetDisplayName();
    // The ID is the one the caller named even when the other line is being transferred. The text
    // shown for the target is its name, or its number if it has none.
    m_impl->SetPendingTransfer(transferred, callId, name.isEmpty() ? target->GetInfo().GetNumber() : name);
    return true;
}

bool ZorvCallsService::TransferCallToNumber(const CLString &callId, const CLString &destination)
{
    static const CLString operation(u"TransferCall");
    if (destination.isEmpty()) {
        kTag.error(operation, CLString::format(u"Failed to transfer call with ID '%s' (empty destination)", callId));
        AddErrorLogEntry(ACTION_BLIND_TRANSFER, ZORV_ERR_INVALID_PARAMS);
        return false;
    }
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(operation,
            CLString::format(u"Failed to transfer call with ID '%s' to '%s' (not found)", callId, destination));
        AddErrorLogEntry(ACTION_BLIND_TRANSFER, ZORV_ERR_NOT_FOUND);
        return false;
    }
    ConfigurationManager *config = Configuration();
    bool requiresHold = false;
    // When the server wants the call held first, HoldOthersFirst holds whichever call has the
    // sound, this one included. The second run then finds no active sound and goes on to the
    // transfer.
    if (config && config->GetBoolValue(CM_PROP_CAPABILITIES_BCT_REQUIRES_HOLD, &requiresHold) == 0 && requiresHold) {
        auto pending = std::make_unique<PendingOperation>();
        pending->name = u"TransferCall";
        pending->run
            = [callId, destination](CallsOperations &calls) { return calls.TransferCallToNumber(callId, destination); };
        bool result = false;
        if (HoldOthersFirst(
                std::move(pending), ACTION_BLIND_TRANSFER, ActiveCallInfo::CALL_STATE_CONNECTED, false, &result)
            != HoldFirst::Proceed)
            return result;
        call = m_activeCalls.get(callId);
        if (!call)
            return false;
    }
    m_impl->SetTransferStatusFloor(call->GetLine(), 0);
    // The dial plan changes only this copy. The retry and the pending transfer keep the
    // destination as the user gave it.
    CLString number = destination;
    if (!ApplyDialPlan(number, nullptr))
        kTag.warning(operation, CLString(u"No dial plan entry applied"));
    const int code = unattended_transfer(call->GetLine(), number.toUnicode());
    if (code != ZORV_SUCCESS) {
        kTag.error(operation,
            CLString::format(
                u"Failed to transfer call with ID '%s' to '%s' (%s)", callId, destination, ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_BLIND_TRANSFER, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Transfering call with ID '%s' to '%s'", callId, destination));
    m_impl->SetPendingTransfer(call->GetLine(), callId, destination);
    return true;
}

// --- conferences ---

bool ZorvCallsService::CanStartConference()
{
    int maxSize = kDefaultConferenceMaxSize;
    if (ConfigurationManager *config = Configuration())
        maxSize = config->GetInt(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, kDefaultConferenceMaxSize, nullptr);
    const int count = m_activeCalls.count();
    // The maximum itself is excluded: a size of 4 allows 2 or 3 calls but not 4. The layer is
    // asked last, only if the count fits.
    return count >= 2 && count < maxSize && can_start_conference() == ZORV_SUCCESS;
}

bool ZorvCallsService::StartConference()
{
    static const CLString operation(u"StartConference");
    // The limits of CanStartConference are not tested again here; only the layer can refuse.
    const int code = start_conference();
    if (code != ZORV_SUCCESS) {
        kTag.error(operation, CLString::format(u"Failed to start conference (%s)", ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_START_CONFERENCE, code);
        return false;
    }
    kTag.info(operation, CLString(u"Starting conference"));
    return true;
}

bool ZorvCallsService::RemoveFromConference(const CLString &callId, UserData userData)
{
    const CLString operation = CLString::format(u"RemoveFromConference {'%s'}", callId);
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(operation, CLString(u"Failed to remove call: not found"));
        AddErrorLogEntry(ACTION_REMOVE_FROM_CONFERENCE, ZORV_ERR_NOT_FOUND);
        return false;
    }
    // With three or more calls, removing a held one needs the sound that another connected call
    // has now. That call is held first, and the removal waits on its line as in HoldOthersFirst.
    // The call to be removed is skipped in the search.
    if (m_activeCalls.count() > 2 && call->GetInfo().GetMediaState() == ActiveCallInfo::MEDIA_STATE_HELD) {
        for (ActiveCall *other : m_activeCalls.values()) {
            const ActiveCallInfo &info = other->GetInfo();
            if (info.GetId() == callId || info.GetCallState() != ActiveCallInfo::CALL_STATE_CONNECTED
                || info.GetMediaState() != ActiveCallInfo::MEDIA_STATE_ACTIVE)
                continue;
            auto pending = std::make_unique<PendingOperation>();
            pending->name = u"RemoveFromConference";
            pending->run
                = [callId, userData](CallsOperations &calls) { return calls.RemoveFromConference(callId, userData); };
            pending->action = ACTION_REMOVE_FROM_CONFERENCE;
            const CLString heldId = info.GetId();
            if (!m_impl->SetPendingOperation(other->GetLine(), std::move(pending)))
                return false;
            // As in HoldOthersFirst, a hold that fails takes the stored request off the line
            // again.
            if (!HoldCall(heldId, true)) {
                if (ActiveCall *held = m_activeCalls.get(heldId))
                    m_impl->SetPendingOperation(held->GetLine(), nullptr);
                return false;
            }
            return true;
        }
    }
    auto context = std::make_shared<ZorvCallContext>();
    context->userData = userData;
    context->callId = callId;
    context->needsRecord = false;
    // The fresh context replaces the line's old one, so the number, the history choice and the
    // hold permission are carried over; otherwise they would fall back to their defaults.
    if (std::shared_ptr<ZorvCallContext> old = m_impl->LineContext(call->GetLine())) {
        context->number = old->number;
        context->noHistory = old->noHistory;
        context->holdAllowed = old->holdAllowed;
    }
    const uintptr_t token = m_impl->AddContext(context);
    // The layer has to accept the new token before the line's context is switched. If it does not,
    // its reports still carry the old token, so the old context stays and the new one is dropped.
    if (calls_set_user_data(call->GetLine(), tokenData(token)) == ZORV_SUCCESS)
        m_impl->PutLineContext(call->GetLine(), token);
    else
        m_impl->DropContext(token);
    const int code = remove_from_conference(call->GetLine());
    if (code != ZORV_SUCCESS) {
        kTag.error(operation, CLString::format(u"Failed to remove call: %s", ZorvErrorToString(code)));
        AddErrorLogEntry(ACTION_REMOVE_FROM_CONFERENCE, code);
        return false;
    }
    kTag.info(operation, CLString(u"Removing call..."));
    return true;
}

// --- queues (the operator variants run them) ---

bool ZorvCallsService::StartQueuesManagement(const CLString &, const CLString &)
{
    return false;
}

bool ZorvCallsService::ChangeQueuesManagementPassword(const CLString &)
{
    return false;
}

bool ZorvCallsService::StopQueuesManagement()
{
    return false;
}

bool ZorvCallsService::IsQueuesManagementActive()
{
    return false;
}

bool ZorvCallsService::SetQueuesMonitoring(const QList<CLInteger> &, bool)
{
    return false;
}

bool ZorvCallsService::ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name)
{
    QueueInfo *queue = m_queues.get(queueId);
    if (!queue) {
        kTag.error(CLString(u"ZorvCallsService::ChangeQueueDisplayName"),
            CLString::format(u"Queue with ID '%d' not found", queueId.intValue()));
        return false;
    }
    // The name is stored under the queue's number, not its ID. A failed write is logged, but the
    // rename still takes effect for the running program. The record is changed before the event is
    // built, because the event takes a copy.
    SetQueueDisplayNameSetting(queue->GetNumber(), name);
    queue->SetDisplayName(name);
    PostEvent(QueueNameChangeEvent(*queue));
    return true;
}

void ZorvCallsService::SetQueueDisplayNameSetting(const CLString &number, const CLString &name)
{
    if (!QueueSettings().SetDisplayName(number, name))
        kTag.error(CLString(u"ZorvCallsService::SetQueueDisplayNameSetting"),
            CLString::format(u"Failed to update Queue '%s'", number));
}

void ZorvCallsService::SetQueueMonitoringSetting(const CLString &number, bool monitor)
{
    QueueSettings().SetMonitoring(number, monitor);
}

bool ZorvCallsService::GetQueueMonitoringSettings(QMap<QString, bool> &choices)
{
    // Replaces whatever the caller had in the map. The answer is true even if nothing is stored or
    // storage is missing; the map is then empty.
    choices = QueueSettings().MonitoringChoices();
    return true;
}

bool ZorvCallsService::GetQueuesDisplayNames(QMap<QString, QString> &names)
{
    names = QueueSettings().DisplayNames();
    return true;
}

// --- dial plan ---

bool ZorvCallsService::ApplyDialPlan(CLString &number, int32_t *options)
{
    // The first entry that fits decides, so the order of the plan matters. On a match the number
    // may be rewritten and *options is set; on false neither is touched. Callers that do not need
    // the options pass null.
    ConfigurationManager *config = Configuration();
    bool applyAccessCode = false;
    if (config)
        applyAccessCode = config->GetBool(CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE, false, nullptr);
    QString accessCode;
    // Stays empty while the setting is off, so a \e in a replacement then simply disappears.
    if (config && applyAccessCode)
        accessCode = config->GetQString(CM_PROP_CALL_SETTINGS_OUTSIDE_LINE_ACCESS_CODE, QString(), nullptr);

    auto *operators = dynamic_cast<OperatorManager *>(FindService(kOperatorServiceId));
    Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    // Without a current operator there is no plan, which callers see as no match.
    if (!current)
        return false;
    const CLList<DialPlanEntry> &plan = current->GetDialPlan();
    for (int i = 0; i < plan.count(); ++i) {
        const DialPlanEntry *entry = plan.get(i);
        // Entries marked as being for the access code are passed over while that setting is off,
        // so a later entry can match instead.
        if (!entry || ((entry->options & DialPlanEntry::OptionAccessCodeOnly) && !applyAccessCode))
            continue;
        QRegExp match(entry->match.toQString(), Qt::CaseSensitive, QRegExp::RegExp);
        QString text = number.toQString();
        // An entry with an invalid pattern is skipped like one that does not match.
        if (!match.isValid() || match.indexIn(text) < 0)
            continue;
        // The captures are filled in first, then the access code. With the pattern ^(\d{7})$, the
        // replacement \e\1 and the code 9, 5551234 becomes \e5551234 and then 95551234. An entry
        // with an empty replacement leaves the number alone and serves only for its options, for
        // example to block it.
        if (!entry->replacement.isEmpty()) {
            text.replace(match, entry->replacement.toQString());
            text.replace(QStringLiteral("\\e"), accessCode, Qt::CaseInsensitive);
            number = CLString(QString::fromLocal8Bit(text.toLocal8Bit()));
        }
        if (options)
            *options = entry->options;
        return true;
    }
    return false;
}

// --- call diagnostics ---

void ZorvCallsService::UseLogFolderForCallReports()
{
    // Reports go beside the program's log file and nowhere else.
    auto *logger = dynamic_cast<LoggerManager *>(FindService(kLoggerServiceId));
    const CLString logFile = logger ? logger->GetLogFilePath() : CLString();
    // An empty folder is passed on when there is no logger or no log file, so the layer is told on
    // each Start.
    const QString folder = logFile.isEmpty() ? QString() : QFileInfo(logFile.toQString()).absolutePath();
    zorv_set_call_report_folder(CLString(folder).toUnicode());
}

bool ZorvCallsService::EnableCallDiagnostics(bool on)
{
    static const CLString operation(u"EnableCallDiagnostics");
    const int code = enable_call_report(on ? 1 : 0);
    if (code != ZORV_SUCCESS)
        kTag.info(operation, CLString::format(u"Failed to set call diagnostics (%s)", ZorvErrorToString(code)));
    else
        kTag.info(operation, CLString::format(u"Call Diagnostics enabled: %d", on ? 1 : 0));
    // A refusal shows only in the log and in the return value; no error log entry is made.
    return code == ZORV_SUCCESS;
}

bool ZorvCallsService::StartCallReport(const CLString &callId, const CLString &fileName)
{
    static const CLString operation(u"StartCallReport");
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(operation, CLString::format(u"Failed to start monitoring call with ID '%s' (not found)", callId));
        AddErrorLogEntry(ACTION_START_CALL_REPORT, ZORV_ERR_NOT_FOUND);
        return false;
    }
    // The error log entry above is for an unknown call only. A refusal by the layer goes to the
    // log and comes back as false.
    const int code = start_call_report(call->GetLine(), fileName.toUnicode());
    if (code != ZORV_SUCCESS)
        kTag.info(operation, CLString::format(u"Failed to start reporting call (%s)", ZorvErrorToString(code)));
    else
        kTag.info(operation, CLString::format(u"Started reporting call (%d) on file (%s)", call->GetLine(), fileName));
    return code == ZORV_SUCCESS;
}

bool ZorvCallsService::AbortCallReport(const CLString &callId)
{
    static const CLString operation(u"AbortCallReport");
    ActiveCall *call = m_activeCalls.get(callId);
    if (!call) {
        kTag.error(operation, CLString::format(u"Failed to stop monitoring call with ID '%s' (not found)", callId));
        AddErrorLogEntry(ACTION_STOP_CALL_REPORT, ZORV_ERR_NOT_FOUND);
        return false;
    }
    // The report is tied to the call's line, so it can be aborted only while the call is in the
    // active table.
    const int code = abort_call_report(call->GetLine());
    if (code != ZORV_SUCCESS)
        kTag.info(operation, CLString::format(u"Failed to abort repoting call (%s)", ZorvErrorToString(code)));
    else
        kTag.info(operation, CLString::format(u"Aborted reporting call (%d)", call->GetLine()));
    return code == ZORV_SUCCESS;
}

bool ZorvCallsService::SetDoNotDisturb(bool)
{
    // Not offered at this level: nothing is changed and the caller gets false for both values.
    return false;
}
