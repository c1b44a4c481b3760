#include "ServiceId.h"
#include "ZorvCallsService_p.h"

#include "ActiveCallEvent.h"
#include "CLQueuedCall.h"
#include "CallReportEvent.h"
#include "CallTransferStatusEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "IncomingCallEvent.h"
#include "LocalIncomingCall.h"
#include "LogTag.h"
#include "PlaceMarkerFormat.h"
#include "QueueMonitoringEvent.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "VoicemailEvent.h"
#include "zorv.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <cstdint>
#include <new>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

const LogTag kTag(u"ZorvCallsService");

enum EventKind { ADDED = 1, UPDATED = 2, REMOVED = 3 };

// How long an automatically answered call's context waits for the call's first report.
constexpr int64_t kAutoAnswerReportMs = 30000;

constexpr int kActionStartCall = 2;
constexpr int kActionAnswer = 4;
constexpr int kActionBlindTransfer = 8;
constexpr int kActionAttendedTransfer = 9;
constexpr int kActionQueueMonitoring = 16;
constexpr int kActionHold = 6;
constexpr int kActionResume = 7;

// History entry types: a call, with the category above it.
constexpr int kHistoryPickedUp = 0x101;
constexpr int kHistoryQueueKnown = 0x201;
constexpr int kHistoryQueueUnknownState = 0x401;

// The call-park subscription's pickup text: the lot's label and code filled
// in, one marker left for the pickup feature code.
const char16_t kParkPickupPattern[] = u"#%%s#%s#%s*";

CLDateTime Now()
{
    return CLDateTime(CLDateTime::currentTimeMillis());
}

// The reported instant (seconds since 1970, UTC) as it is.
CLDateTime FromEpochSeconds(int seconds)
{
    CLDateTime time;
    time.setSeconds(seconds);
    return time;
}

CLString text(const char16_t *value)
{
    return value ? CLString(value) : CLString();
}

// The caller text of a queued call, cleaned as the pickup options ask.
CLString CleanQueuedCaller(CLString caller, int options)
{
    const bool flag1 = options & 1;
    const bool flag8 = options & 8;
    if (!flag1 || flag8) {
        if (caller.startsWith(u'+'))
            caller.substring(1, caller.length() - 1);
        if (flag8 && caller.startsWith(u'"')) {
            caller.trim();
            if (caller.length() >= 2)
                caller.substring(1, caller.length() - 2);
        }
        return caller;
    }
    caller.trim();
    if (caller.toInt64() > 0)
        return caller;
    if (!caller.isEmpty())
        caller.substring(1, caller.length() - 1);
    return caller;
}

} // namespace

ZorvCallsServiceImpl::ZorvCallsServiceImpl(ZorvCallsService *owner)
    : m_owner(owner)
    , m_muhgPattern(QStringLiteral("^(.*$)"))
    , m_muhgReplacement(QStringLiteral("\\1"))
{ }

ZorvCallsServiceImpl::~ZorvCallsServiceImpl() = default;

// --- handing reports to the GUI thread ---

namespace {

// Lives on the GUI thread and runs the listener's queue when woken. The
// reports go through the listener's own queue and lock; the wake-up is a
// write to an event counter that a socket notifier of the GUI thread reads,
// so nothing crosses the threads inside a Qt object and the race checker sees
// the hand-over. Without an event counter a posted event wakes it instead.
class WakeReceiver : public QObject
{
public:
    explicit WakeReceiver(std::weak_ptr<ZorvCallsServiceImpl> listener)
        : m_listener(std::move(listener))
        , m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    { }

    // On the GUI thread: a notifier belongs to the thread that makes it, and
    // the receiver may be made on the sequence's thread. A wake-up written
    // before stays in the counter and is read at once.
    void Arm()
    {
        if (m_fd < 0 || m_notifier)
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t count = 0;
            if (::read(m_fd, &count, sizeof count) == sizeof count)
                Run();
        });
    }
    ~WakeReceiver() override
    {
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Any thread.
    void Wake()
    {
        if (m_fd < 0) {
            QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
            return;
        }
        const std::uint64_t one = 1;
        // Only a full counter could refuse; a wake-up is pending then anyway.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }

    bool event(QEvent *e) override
    {
        if (m_fd < 0 && e->type() == kWakeEvent) {
            Run();
            return true;
        }
        return QObject::event(e);
    }

private:
    static constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 19);

    void Run()
    {
        if (std::shared_ptr<ZorvCallsServiceImpl> listener = m_listener.lock())
            listener->RunQueued();
    }

    std::weak_ptr<ZorvCallsServiceImpl> m_listener;
    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

void ZorvCallsServiceImpl::CreateReceiver()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    auto *receiver = new WakeReceiver(weak_from_this());
    if (receiver->thread() == app->thread()) {
        receiver->Arm();
    } else {
        receiver->moveToThread(app->thread());
        CLQueuedCall::Post(receiver, [receiver] { receiver->Arm(); });
    }
    std::lock_guard<std::mutex> lock(m_postLock);
    m_receiver = receiver;
}

void ZorvCallsServiceImpl::WakeReceiverUp()
{
    static_cast<WakeReceiver *>(m_receiver)->Wake();
}

bool ZorvCallsServiceImpl::Post(std::function<void()> task, std::function<void()> atStop)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    if (!m_accepting || !m_receiver)
        return false;
    m_tasks.push_back(QueuedTask {std::move(task), std::move(atStop)});
    if (!m_wakePending) {
        m_wakePending = true;
        WakeReceiverUp();
    }
    return true;
}

void ZorvCallsServiceImpl::RunQueued()
{
    std::lock_guard<std::recursive_mutex> run(m_runLock);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_postLock);
            if (m_tasks.empty()) {
                m_wakePending = false;
                return;
            }
            task = std::move(m_tasks.front().run);
            m_tasks.pop_front();
        }
        if (m_running && m_owner)
            task();
    }
}

void ZorvCallsServiceImpl::SetRunning(bool running)
{
    std::deque<QueuedTask> dropped;
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        m_accepting = running;
        if (!running)
            dropped.swap(m_tasks);
    }
    std::lock_guard<std::recursive_mutex> run(m_runLock);
    m_running = running;
}

void ZorvCallsServiceImpl::Detach()
{
    SetRunning(false);
    std::lock_guard<std::recursive_mutex> run(m_runLock);
    m_owner = nullptr;
}

void ZorvCallsServiceImpl::DeleteReceiver()
{
    QObject *receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        receiver = m_receiver;
        m_receiver = nullptr;
    }
    if (!receiver)
        return;
    if (receiver->thread() == QThread::currentThread())
        delete receiver; // drops a wake-up still queued for it
    else
        receiver->deleteLater();
}

// --- contexts ---

uintptr_t ZorvCallsServiceImpl::AddContext(std::shared_ptr<ZorvCallContext> context)
{
    std::lock_guard<std::mutex> lock(m_contextLock);
    // Numbered across the process: a late report of a call of an earlier
    // sign-in never names a context of the next one.
    static std::atomic<uintptr_t> nextToken {1};
    const uintptr_t token = nextToken++;
    m_contexts[token] = std::move(context);
    return token;
}

std::shared_ptr<ZorvCallContext> ZorvCallsServiceImpl::FindContext(uintptr_t token) const
{
    std::lock_guard<std::mutex> lock(m_contextLock);
    auto found = m_contexts.find(token);
    return found == m_contexts.end() ? nullptr : found->second;
}

void ZorvCallsServiceImpl::DropContext(uintptr_t token)
{
    std::shared_ptr<ZorvCallContext> dropped;
    std::lock_guard<std::mutex> lock(m_contextLock);
    auto found = m_contexts.find(token);
    if (found != m_contexts.end()) {
        dropped = std::move(found->second); // destroyed after the lock, with its pending operation
        m_contexts.erase(found);
    }
}

std::shared_ptr<ZorvCallContext> ZorvCallsServiceImpl::LineContext(int line) const
{
    return FindContext(LineToken(line));
}

uintptr_t ZorvCallsServiceImpl::LineToken(int line) const
{
    auto found = m_lines.find(line);
    return found == m_lines.end() ? 0 : found->second;
}

void ZorvCallsServiceImpl::PutLineContext(int line, uintptr_t token)
{
    const uintptr_t old = LineToken(line);
    if (old == token)
        return;
    m_lines[line] = token;
    if (old)
        DropContext(old);
}

void ZorvCallsServiceImpl::ClearLines()
{
    std::map<int, uintptr_t> lines;
    lines.swap(m_lines);
    std::unordered_map<uintptr_t, std::shared_ptr<ZorvCallContext>> contexts;
    {
        std::lock_guard<std::mutex> lock(m_contextLock);
        contexts.swap(m_contexts);
    }
    std::lock_guard<std::mutex> lock(m_pickupLock);
    m_autoAnswered.clear();
}

bool ZorvCallsServiceImpl::SetPendingOperation(int line, std::unique_ptr<ZorvCallsService::PendingOperation> operation)
{
    std::shared_ptr<ZorvCallContext> context = LineContext(line);
    if (!context)
        return false;
    // The operation already waiting for this hold goes on: replaced, it would end unseen.
    if (operation && context->pending)
        return false;
    context->pending = std::move(operation);
    return true;
}

bool ZorvCallsServiceImpl::HasPendingOperation(int line) const
{
    std::shared_ptr<ZorvCallContext> context = LineContext(line);
    return context && context->pending;
}

bool ZorvCallsServiceImpl::SetTransferStatusFloor(int line, int value)
{
    std::shared_ptr<ZorvCallContext> context = LineContext(line);
    if (!context)
        return false;
    context->transferStatusFloor = value;
    return true;
}

void ZorvCallsServiceImpl::SetPendingTransfer(int line, const CLString &callId, const CLString &target)
{
    if (std::shared_ptr<ZorvCallContext> context = LineContext(line)) {
        context->transferCallId = callId;
        context->transferTarget = target;
    }
}

void ZorvCallsServiceImpl::SetPickupReference(
    const IncomingCallInfo &pickedUp, const CLString &callId, CallsOperations::UserData userData)
{
    std::lock_guard<std::mutex> lock(m_pickupLock);
    m_pickedUp = pickedUp;
    m_pickupCallId = callId;
    m_pickupUserData = userData;
}

void ZorvCallsServiceImpl::ClearPickupReference()
{
    SetPickupReference(IncomingCallInfo(), CLString(), 0);
}

bool ZorvCallsServiceImpl::CallLeftLine(int line, const CLString &callId) const
{
    zorv_call_context *record = nullptr;
    const int code = get_call_context(line, &record);
    if (code == ZORV_ERR_BAD_LINE)
        return true;
    if (code != ZORV_SUCCESS || !record)
        return false;
    const bool other = text(record->callId) != callId;
    free_call_context(record);
    return other;
}

bool ZorvCallsServiceImpl::ShowsCallOfLine(const CLString &callId, int line) const
{
    if (ActiveCall *call = m_owner->m_activeCalls.get(callId))
        return call->GetLine() == line;
    auto *offered = dynamic_cast<LocalIncomingCall *>(m_owner->m_incomingCalls.get(callId));
    return offered && offered->GetLine() == line;
}

std::shared_ptr<ZorvCallContext> ZorvCallsServiceImpl::SipLineContext(int line, const CLString &operation)
{
    // The line table mirrors what the SIP layer holds for the line (this
    // thread hands every context over), so the stack is not asked here: its
    // call records are written by its own threads under locks it does not take
    // for a reader.
    std::shared_ptr<ZorvCallContext> context = LineContext(line);
    if (!context)
        kTag.error(operation, CLString::format(u"Couldn't get context for call line %d", line));
    return context;
}

void ZorvCallsServiceImpl::SetMuhgTrigger(const QRegExp &pattern, const QString &replacement)
{
    m_muhgPattern = pattern;
    m_muhgReplacement = replacement;
}

// --- the SIP layer's threads ---

int ZorvCallsServiceImpl::EvalAnswerMode(int line, const char16_t *referenceToken)
{
    static const CLString operation(u"EvalAnswerMode");
    const CLString reference = text(referenceToken);
    std::lock_guard<std::mutex> lock(m_pickupLock);
    if (!m_pickedUp.IsValid()) {
        kTag.debug(operation, CLString::format(u"No auto-answer for line %d", line));
        return 1;
    }
    // Only the call the server announces as the result of our pickup: its
    // reference names the picked-up call or our feature-code call. A caller's
    // identity alone can be forged by anyone and answers nothing; where the
    // pickup options ask for it, it is checked in addition at the call's first
    // report (reading it here would mean calling the SIP layer from its own
    // callback).
    CLString matched;
    if (!reference.isEmpty() && reference == m_pickedUp.GetId())
        matched = reference;
    else if (!reference.isEmpty() && !m_pickupCallId.isEmpty() && reference == m_pickupCallId)
        matched = reference;
    if (matched.isEmpty()) {
        kTag.debug(operation, CLString::format(u"No auto-answer for line %d (no call-ref was matched)", line));
        return 1;
    }
    kTag.debug(operation, CLString::format(u"Pickup references match: '%s'", matched));

    auto context = std::make_shared<ZorvCallContext>();
    context->userData = m_pickupUserData;
    context->callId = m_pickedUp.GetId();
    context->pickupTarget = m_pickedUp;
    const uintptr_t token = AddContext(context);
    // The GUI thread hands the context to the SIP layer at the call's first report.
    auto old = m_autoAnswered.find(line);
    if (old != m_autoAnswered.end())
        DropContext(old->second.token);
    m_autoAnswered[line] = AutoAnswered {token, Now()};
    kTag.info(operation, CLString::format(u"Auto-answer accepted for call '%s' in line %d", context->callId, line));
    m_pickedUp = IncomingCallInfo();
    m_pickupCallId = CLString();
    m_pickupUserData = 0;
    return 2;
}

void ZorvCallsServiceImpl::OnCallState(
    int line, int state, int isIncoming, const char16_t *, const char16_t *muhgTrigger, int lastStatus, void *userData)
{
    ZorvCallReport report;
    report.line = line;
    report.state = state;
    report.incoming = isIncoming != 0;
    report.hasMuhgTrigger = muhgTrigger != nullptr;
    report.muhgTrigger = text(muhgTrigger);
    report.lastStatus = lastStatus;
    report.token = reinterpret_cast<uintptr_t>(userData);
    // The stack's record is read only while a call's Call-ID is not known yet:
    // the stack rewrites it on its own threads as the call goes on.
    bool needsRecord = report.token == 0;
    if (!needsRecord) {
        std::shared_ptr<ZorvCallContext> context = FindContext(report.token);
        needsRecord = context && context->needsRecord.load();
    }
    zorv_call_context *record = nullptr;
    const int recordCode = needsRecord ? get_call_context(line, &record) : ZORV_SUCCESS;
    if (needsRecord && recordCode == ZORV_SUCCESS && record) {
        report.hasRecord = true;
        report.callId = text(record->callId);
        report.assertedIdentity = text(record->assertedIdentity);
        report.remoteInfo = text(record->remoteInfo);
        report.referred = record->referred != 0;
        free_call_context(record);
    }
    // Reports queue up behind a slow thread: one read after its call was refused,
    // given up or ended finds the line without a call.
    report.lineFree = needsRecord && recordCode == ZORV_ERR_BAD_LINE;
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    auto handle = [self, report]() { self->HandleCallState(report); };
    // A report that waits when the service stops is still handled, by the stop.
    if (!Post(handle, handle))
        DropReport(line, state, report.incoming, userData);
}

void ZorvCallsServiceImpl::DropReport(int line, int state, bool incoming, void *userData)
{
    kTag.debug(CLString(u"OnCallState"),
        CLString::format(u"No calls service: report of line %d (state %d) dropped", line, state));
    if (incoming && state == RINGING && !userData)
        end_call(line);
}

void ZorvCallsServiceImpl::OnCallTransferState(int line, int statusCode, bool final)
{
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    Post([self, line, statusCode, final]() { self->HandleTransferState(line, statusCode, final); });
}

void ZorvCallsServiceImpl::OnCallsQueueState(int queueId)
{
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    Post([self, queueId]() { self->HandleQueueState(queueId); });
}

void ZorvCallsServiceImpl::OnCallParkState()
{
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    Post([self]() { self->HandleParkState(); });
}

void ZorvCallsServiceImpl::OnMwi(const char16_t *body)
{
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    const CLString copy = text(body);
    Post([self, copy]() { self->HandleMwi(copy); });
}

void ZorvCallsServiceImpl::OnCallReport(int, const char16_t *reportFile, int)
{
    if (!reportFile || !reportFile[0])
        return;
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    const CLString file(reportFile);
    Post([self, file]() { self->m_owner->PostEvent(CallReportEvent(file)); });
}

void ZorvCallsServiceImpl::OnNotify(const char16_t *body, int value)
{
    std::shared_ptr<ZorvCallsServiceImpl> self = shared_from_this();
    const CLString copy = text(body);
    const bool last = value != 0;
    Post([self, copy, last]() { self->m_owner->HandleFeatureNotify(copy, last); });
}

// --- call-state reports (GUI thread) ---

void ZorvCallsServiceImpl::HandleCallState(const ZorvCallReport &report)
{
    const CLString operation = CLString::format(u"OnCallState {line=%d}", report.line);
    uintptr_t token = report.token;
    std::shared_ptr<ZorvCallContext> context = token ? FindContext(token) : nullptr;
    if (!context)
        token = 0;
    if (!report.incoming) {
        if (!context) {
            // A transfer the far end asked for places a call that nobody here dialled.
            std::shared_ptr<ZorvCallContext> lineContext = LineContext(report.line);
            if (lineContext && lineContext->referred && report.hasRecord && lineContext->sipCallId == report.callId) {
                context = lineContext;
                token = LineToken(report.line);
            } else if (report.hasRecord && report.referred) {
                HandleReferred(report);
                return;
            } else if (report.lineFree) {
                kTag.debug(operation, CLString(u"Ignoring report of an ended call"));
                return;
            } else {
                kTag.error(operation, CLString(u"Outgoing call lacks lib data"));
                return;
            }
        }
        PutLineContext(report.line, token);
        HandleOutgoing(report, context);
        return;
    }

    if (!context) {
        // A report sent before this thread handed the line its context, or the
        // first report of a call answered automatically.
        std::shared_ptr<ZorvCallContext> lineContext = LineContext(report.line);
        if (lineContext && report.hasRecord && lineContext->sipCallId == report.callId) {
            context = lineContext;
            token = LineToken(report.line);
        } else if (report.lineFree && report.state == DISCONNECTED && lineContext
            && ShowsCallOfLine(lineContext->callId, report.line)) {
            // The end of a call whose line never got our context (it was offered after
            // it had ended).
            context = lineContext;
            token = LineToken(report.line);
        } else if (report.lineFree) {
            // A call whose reports were read after it had ended: none of them offers it.
            kTag.debug(operation, CLString(u"Ignoring report of an ended call"));
            return;
        } else {
            uintptr_t accepted = 0;
            {
                std::lock_guard<std::mutex> lock(m_pickupLock);
                auto found = m_autoAnswered.find(report.line);
                if (found != m_autoAnswered.end()) {
                    // The answered call reports at once; an old entry is one whose answer failed.
                    if (Now().toMilliseconds() - found->second.accepted.toMilliseconds() <= kAutoAnswerReportMs)
                        accepted = found->second.token;
                    else
                        DropContext(found->second.token);
                    m_autoAnswered.erase(found);
                }
            }
            if (accepted && (context = FindContext(accepted)) && !CallerIdentityHolds(report, *context)) {
                // The reference matched but the caller is not the picked-up one:
                // the stack has answered it, so it is ended once it is set up.
                kTag.warning(operation,
                    CLString::format(u"Auto-answered call in line %d is not from '%s': ending it", report.line,
                        context->pickupTarget.GetNumber()));
                context->tracked = false;
                context->endWhenConnected = true;
            }
            if (accepted && context) {
                token = accepted;
                context->sipCallId = report.callId;
                context->needsRecord = false;
                PutLineContext(report.line, token);
                if (calls_set_user_data(report.line, reinterpret_cast<void *>(token)) != ZORV_SUCCESS)
                    kTag.error(operation, CLString::format(u"Failed to set libData for line %d", report.line));
            }
        }
    } else {
        PutLineContext(report.line, token);
    }
    if (context && context->endWhenConnected && report.state != DISCONNECTED) {
        if (report.state == CONNECTED || report.state == HOLD) {
            context->endWhenConnected = false;
            end_call(report.line);
        }
        return;
    }
    if (!context)
        HandleNewIncoming(report);
    else
        HandleIncoming(report, context);
}

namespace {

// Whether a caller-identity header carries the number as its user part: the
// number must stand after a "+" or ":" and before the "@" of the URI, or, in
// quoted form, between double quotes.
bool IdentityHolds(const CLString &header, const CLString &number, bool quoted)
{
    if (number.isEmpty())
        return false;
    const int at = header.indexOf(number.toUnicode(), quoted ? 0 : 2);
    if (at <= 0 || at + number.length() >= header.length())
        return false;
    const char16_t before = header.charAt(at - 1);
    const char16_t after = header.charAt(at + number.length());
    if (before == u'"')
        return quoted && after == u'"';
    if (before == u'+' || before == u':') {
        if (quoted && header.startsWith(u'"'))
            return false;
        return after == u'@';
    }
    return false;
}

} // namespace

bool ZorvCallsServiceImpl::CallerIdentityHolds(const ZorvCallReport &report, const ZorvCallContext &context) const
{
    const int options = m_owner->GetPickupOptions() & 0xF;
    if (options == 0)
        return true; // no identity asked for: the server's reference is the proof
    CLString expected = context.pickupTarget.GetNumber();
    if (expected.isEmpty())
        expected = CLString(u"anonymous");
    const bool quoted = (options & 8) != 0;
    CLString from = report.remoteInfo;
    CLString asserted = report.assertedIdentity;
    from.trim();
    asserted.trim();
    if ((options & 4) && IdentityHolds(from, expected, quoted))
        return true;
    return (options == 1 || (options & 2)) && IdentityHolds(asserted, expected, quoted);
}

void ZorvCallsServiceImpl::HandleOutgoing(const ZorvCallReport &report, const std::shared_ptr<ZorvCallContext> &context)
{
    const CLString operation = CLString::format(u"OnCallState {line=%d}", report.line);
    const int state = report.state;
    if (context->callId.isEmpty()) {
        if (report.hasRecord)
            context->callId = report.callId;
        else if (report.lineFree)
            kTag.debug(operation, CLString(u"No Call-Id: the call ended before its report was read"));
        else
            kTag.error(operation, CLString(u"Failed to get Call-Id"));
    }
    if (!context->callId.isEmpty())
        context->needsRecord = false;
    if (context->pickupTarget.IsValid()) {
        if (state == DISCONNECTED && report.lastStatus == 487) {
            kTag.trace(operation, CLString::format(u"Setting pickup reference to '%s'", context->callId));
            SetPickupReference(context->pickupTarget, context->callId, context->userData);
        } else if (state == DISCONNECTED && report.lastStatus != 200) {
            m_owner->AddErrorLogEntry(kActionAnswer, report.lastStatus);
            PickupFailed(context->pickupTarget, report.lastStatus);
        } else if (state != DISCONNECTED && report.lastStatus == 200) {
            SetPickupReference(context->pickupTarget, context->callId, context->userData);
        }
    }
    if (!context->tracked) {
        kTag.debug(operation, CLString(u"Ignoring state of call"));
        return;
    }
    // A placed call refused before any report was handled for it still has to
    // reach its caller, who was told it is being placed and waits for its end.
    const bool unannouncedEnd = state == DISCONNECTED && !context->announced && !context->pickupTarget.IsValid();
    if (context->callId.isEmpty()) {
        if (!unannouncedEnd) {
            if (state == DISCONNECTED)
                kTag.warning(operation, CLString(u"Leaking call..."));
            return;
        }
        // No report carried its Call-ID: a local id names it for its one add and remove.
        context->callId = CLString(QStringLiteral("unreported-%1").arg(quintptr(context.get())));
        m_owner->RememberEndedUserData(context->callId, context->userData);
    }
    if (ActiveCall *call = m_owner->m_activeCalls.get(context->callId)) {
        context->announced = true;
        UpdateActiveCall(call, state, report.lastStatus, HoldChangeRefusal(*context, state, report.lastStatus));
        RunPendingOperation(context, state, report.lastStatus);
        return;
    }
    if (state == DISCONNECTED && !unannouncedEnd) {
        kTag.debug(operation, CLString(u"Ignoring DISCONNECTED call"));
        return;
    }
    ActiveCall *call = nullptr;
    IncomingCall *offered = context->pickupTarget.IsValid() ? m_owner->m_incomingCalls.get(context->callId) : nullptr;
    if (offered) {
        call = ActiveCall::FromOffered(report.line, offered->GetInfo(), ActiveCallInfo::CALL_STATE_CREATED);
        context->pickupTarget = IncomingCallInfo();
    } else {
        // Started when it was dialled, so a call whose first report is its
        // answer still shows it was connected.
        const CLDateTime started = context->dialled.toMilliseconds() > 0 ? context->dialled : Now();
        call = new (std::nothrow) ActiveCall(report.line, context->callId, CLInteger(-1), started, context->number,
            context->displayName, started, ActiveCallInfo::ORIGIN_OUTGOING, ActiveCallInfo::CALL_STATE_CREATED,
            ActiveCallInfo::MEDIA_STATE_NONE);
    }
    if (!call)
        return;
    AddActiveCall(call, !context->noHistory);
    context->announced = true;
    // A first report past dialling (a missed earlier one) still sets the state;
    // a first report of its end ends it (error log, history, removal).
    if (state == CONNECTING || state == CONNECTED || state == HOLD || state == DISCONNECTED)
        UpdateActiveCall(call, state, report.lastStatus);
}

void ZorvCallsServiceImpl::PickupFailed(const IncomingCallInfo &target, int status)
{
    ClearPickupReference();
    const CLString id = target.GetId();
    IncomingCall *offered = m_owner->m_incomingCalls.get(id);
    if (!offered) {
        // Gone from its queue meanwhile (its removal said "answered here").
        m_owner->PostEvent(IncomingCallEvent(target, REMOVED, status));
        return;
    }
    // Still waiting: offered again, and whoever answered it learns it rings on.
    auto *again = new IncomingCall(offered->GetInfo(), IncomingCallInfo::SOURCE_OFFERED);
    again->SetPickupText(offered->GetPickupText());
    again->SetDismissed(offered->IsDismissed());
    const IncomingCallInfo info = again->GetInfo();
    m_owner->m_incomingCalls.put(id, again);
    m_owner->PostEvent(IncomingCallEvent(info, UPDATED, status));
}

void ZorvCallsServiceImpl::HandleReferred(const ZorvCallReport &report)
{
    const CLString operation = CLString::format(u"OnCallState {line=%d}", report.line);
    if (report.state == DISCONNECTED) {
        kTag.debug(operation, CLString(u"Ignoring DISCONNECTED call"));
        return;
    }
    auto context = std::make_shared<ZorvCallContext>();
    context->callId = report.callId;
    context->sipCallId = report.callId;
    context->needsRecord = false;
    context->referred = true;
    context->dialled = Now();
    IncomingCallInfo::ParseRemoteInfo(report.remoteInfo, context->number, context->displayName);
    const uintptr_t token = AddContext(context);
    PutLineContext(report.line, token);
    if (calls_set_user_data(report.line, reinterpret_cast<void *>(token)) != ZORV_SUCCESS) {
        // Its later reports find the context under the line.
        kTag.info(operation, CLString(u"Failed to set libData"));
    }
    kTag.info(operation, CLString::format(u"Call '%s' placed on the far end's transfer request", context->callId));
    HandleOutgoing(report, context);
}

void ZorvCallsServiceImpl::HandleNewIncoming(const ZorvCallReport &report)
{
    const CLString operation = CLString::format(u"OnCallState {line=%d}", report.line);
    if (report.state == DISCONNECTED) {
        kTag.error(operation, CLString(u"No info to process disconnected call"));
        return;
    }
    if (report.state != RINGING && report.state != CONNECTING) {
        kTag.info(operation, CLString(u"Rejected call"));
        return;
    }
    if (!report.hasRecord) {
        kTag.error(operation, CLString(u"Couldn't get context for call"));
        return;
    }
    ClearPickupReference();
    auto context = std::make_shared<ZorvCallContext>();
    context->callId = report.callId;
    context->sipCallId = report.callId;
    context->needsRecord = false;
    const uintptr_t token = AddContext(context);
    PutLineContext(report.line, token);
    // A call that rang only briefly may have ended before its report came here: it
    // is offered all the same, and its end, reported next, makes it a missed call.
    const int code = CallLeftLine(report.line, report.callId)
        ? ZORV_ERR_BAD_LINE
        : calls_set_user_data(report.line, reinterpret_cast<void *>(token));
    if (code == ZORV_ERR_BAD_LINE) {
        kTag.debug(operation, CLString::format(u"Call '%s' ended before it was offered", report.callId));
    } else if (code != ZORV_SUCCESS) {
        kTag.info(operation, CLString(u"Failed to set libData"));
        return;
    }
    CLInteger queueId(-1);
    if (report.hasMuhgTrigger) {
        QRegExp pattern = m_muhgPattern;
        QString value = report.muhgTrigger.toQString();
        if (pattern.indexIn(value) >= 0) {
            value.replace(pattern, m_muhgReplacement);
            for (QueueInfo *queue : m_owner->m_queues.values()) {
                if (queue->GetNumber().toQString() == value) {
                    queueId = queue->GetId();
                    break;
                }
            }
        }
    }
    auto *call = new (std::nothrow) LocalIncomingCall(report.line, report.callId, queueId, Now(), report.remoteInfo);
    if (!call)
        return;
    const IncomingCallInfo info = call->GetInfo();
    m_owner->m_incomingCalls.put(report.callId, call);
    m_owner->PostEvent(IncomingCallEvent(info, ADDED, 0));
}

void ZorvCallsServiceImpl::HandleIncoming(const ZorvCallReport &report, const std::shared_ptr<ZorvCallContext> &context)
{
    const CLString operation = CLString::format(u"OnCallState {line=%d}", report.line);
    const int state = report.state;
    if (!context->tracked) {
        kTag.debug(operation, CLString(u"Ignoring state of call"));
        return;
    }
    if (context->callId.isEmpty()) {
        for (ActiveCall *call : m_owner->m_activeCalls.values()) {
            kTag.debug(operation,
                CLString::format(u"Checking call: {line=%d; id='%s'}", call->GetLine(), call->GetInfo().GetId()));
            if (call->GetLine() == report.line) {
                context->callId = call->GetInfo().GetId();
                break;
            }
        }
    }
    if (ActiveCall *call = m_owner->m_activeCalls.get(context->callId)) {
        UpdateActiveCall(call, state, report.lastStatus, HoldChangeRefusal(*context, state, report.lastStatus));
        RunPendingOperation(context, state, report.lastStatus);
        return;
    }
    if (context->callId.isEmpty()) {
        kTag.error(operation, CLString(u"Found empty callId"));
        return;
    }
    if (IncomingCall *offered = m_owner->m_incomingCalls.get(context->callId)) {
        const IncomingCallInfo info = offered->GetInfo();
        switch (state) {
        case DISCONNECTED: {
            if (!(offered->IsDismissed() && !info.GetNumber().isEmpty()))
                RecordMissedCall(info);
            if (!offered->IsDismissed())
                m_owner->PostEvent(IncomingCallEvent(info, REMOVED, report.lastStatus));
            m_owner->m_incomingCalls.removeAndDelete(context->callId);
            return;
        }
        case RINGING:
        case CONNECTING:
            // Still offered: ringing here (our 180 went out) or answered and not
            // yet confirmed. It becomes an active call once connected.
            return;
        case CONNECTED:
        case HOLD: {
            m_owner->PostEvent(IncomingCallEvent(info, REMOVED, 0));
            m_owner->m_incomingCalls.removeAndDelete(context->callId);
            ActiveCall *call = ActiveCall::FromOffered(report.line, info, ActiveCallInfo::CALL_STATE_CONNECTED);
            if (!call)
                return;
            if (state == HOLD)
                call->SetState(ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD);
            AddActiveCall(call, true);
            return;
        }
        default:
            kTag.error(operation, CLString(u"Could not process state of call"));
            return;
        }
    }
    if (state == DISCONNECTED) {
        kTag.warning(operation, CLString(u"Unknown call disconnected"));
        return;
    }
    if (context->pickupTarget.IsValid()) {
        ActiveCall *call = ActiveCall::FromOffered(report.line, context->pickupTarget,
            state == CONNECTING ? ActiveCallInfo::CALL_STATE_RINGING : ActiveCallInfo::CALL_STATE_CONNECTED);
        if (!call)
            return;
        if (state == HOLD)
            call->SetState(ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_HELD);
        AddActiveCall(call, true);
        return;
    }
    kTag.error(operation, CLString(u"Unexpected call state"));
    end_call(report.line);
}

void ZorvCallsServiceImpl::AddActiveCall(ActiveCall *call, bool history)
{
    if (history)
        call->SetDestructorCallback(this);
    const ActiveCallInfo info = call->GetInfo();
    m_owner->m_activeCalls.put(info.GetId(), call);
    m_owner->PostEvent(ActiveCallEvent(info, ADDED, 0));
}

void ZorvCallsServiceImpl::RecordMissedCall(const IncomingCallInfo &call)
{
    // Never connected, so no duration.
    auto *missed = new (std::nothrow) ActiveCall(-1, call.GetId(), call.GetQueueId(), call.GetTime(), call.GetNumber(),
        call.GetDisplayName(), call.GetTime(), ActiveCallInfo::ORIGIN_INCOMING, ActiveCallInfo::CALL_STATE_CREATED,
        ActiveCallInfo::MEDIA_STATE_NONE);
    if (missed) {
        missed->SetDestructorCallback(this);
        delete missed;
    }
}

void ZorvCallsServiceImpl::EndCallsAtStop()
{
    static const CLString operation(u"ZorvCallsService::Stop");
    std::deque<QueuedTask> waiting;
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        m_accepting = false;
        waiting.swap(m_tasks);
    }
    std::lock_guard<std::recursive_mutex> run(m_runLock);
    m_running = false;
    if (!m_owner)
        return;
    ZorvCallsService &owner = *m_owner;

    // The sign-out ends what the user asked for and has not happened yet.
    std::vector<std::unique_ptr<ZorvCallsService::PendingOperation>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_contextLock);
        for (auto &entry : m_contexts)
            dropped.push_back(std::move(entry.second->pending));
    }
    dropped.clear();
    for (QueuedTask &task : waiting) {
        if (task.atStop)
            task.atStop();
    }

    QSet<QString> ended;
    QList<CLString> ids;
    for (ActiveCall *call : owner.m_activeCalls.values())
        ids.append(call->GetInfo().GetId());
    for (const CLString &id : ids) {
        ActiveCall *call = owner.m_activeCalls.remove(id);
        if (!call)
            continue;
        const int callState = call->GetInfo().GetCallState();
        // The user's hang-up: a BYE of a connected call, a CANCEL of one still being set up.
        const int reason = callState >= ActiveCallInfo::CALL_STATE_CONNECTED ? 200 : 487;
        call->SetState(callState == ActiveCallInfo::CALL_STATE_PARKED ? ActiveCallInfo::CALL_STATE_PARKED
                                                                      : ActiveCallInfo::CALL_STATE_ENDED,
            ActiveCallInfo::MEDIA_STATE_NONE);
        const ActiveCallInfo info = call->GetInfo();
        delete call; // writes the history entry, the queue table still full
        owner.PostEvent(ActiveCallEvent(info, REMOVED, reason));
        ended.insert(id.toQString());
    }

    // Offered calls: one that rang here or that the user was picking up is
    // missed, as when its caller gives up (487); calls waiting in a queue or
    // a park list go on there.
    ids.clear();
    for (IncomingCall *offered : owner.m_incomingCalls.values())
        ids.append(offered->GetInfo().GetId());
    for (const CLString &id : ids) {
        IncomingCall *offered = owner.m_incomingCalls.remove(id);
        if (!offered)
            continue;
        const IncomingCallInfo info = offered->GetInfo();
        const bool ours = dynamic_cast<LocalIncomingCall *>(offered)
            || info.GetSource() == IncomingCallInfo::SOURCE_PICKUP_REQUESTED;
        if (ours && !ended.contains(id.toQString())) {
            RecordMissedCall(info);
            ended.insert(id.toQString());
        }
        if (!offered->IsDismissed())
            owner.PostEvent(IncomingCallEvent(info, REMOVED, ours ? 487 : 0));
        delete offered;
    }

    // A pickup the server has taken over (the call left its queue) whose call has
    // not reached this line yet, or was answered and not reported.
    QList<IncomingCallInfo> pickups;
    {
        std::lock_guard<std::mutex> lock(m_pickupLock);
        if (m_pickedUp.IsValid())
            pickups.append(m_pickedUp);
        std::lock_guard<std::mutex> contexts(m_contextLock);
        for (const auto &accepted : m_autoAnswered) {
            auto found = m_contexts.find(accepted.second.token);
            if (found != m_contexts.end() && found->second->pickupTarget.IsValid())
                pickups.append(found->second->pickupTarget);
        }
    }
    for (const IncomingCallInfo &pickup : pickups) {
        if (ended.contains(pickup.GetId().toQString()))
            continue;
        kTag.debug(operation, CLString::format(u"Pickup of call '%s' ended by the stop", pickup.GetId()));
        RecordMissedCall(pickup);
        owner.PostEvent(IncomingCallEvent(pickup, REMOVED, 487));
        ended.insert(pickup.GetId().toQString());
    }
}

void ZorvCallsServiceImpl::RunPendingOperation(
    const std::shared_ptr<ZorvCallContext> &context, int state, int lastStatus)
{
    std::unique_ptr<ZorvCallsService::PendingOperation> pending = std::move(context->pending);
    if (!pending)
        return;
    if (state == DISCONNECTED || state == HOLD || state == HOLD_IN_CONFERENCE) {
        kTag.debug(CLString(u"OnCallState"), CLString::format(u"Running pending operation %s", pending->name));
        if (pending->run)
            pending->run(*m_owner);
        return;
    }
    // The call stayed up with its media: the far end refused the hold. The
    // waiting operation fails where the user sees it instead of vanishing.
    const int reason = lastStatus >= 300 ? lastStatus : ZORV_ERR_UNKNOWN;
    kTag.error(CLString(u"OnCallState"),
        CLString::format(
            u"Call '%s' was not put on hold (%d); %s not carried out", context->callId, reason, pending->name));
    if (pending->action)
        m_owner->AddErrorLogEntry(pending->action, reason);
    if (pending->refused)
        pending->refused(*m_owner, reason);
}

int ZorvCallsServiceImpl::HoldChangeRefusal(ZorvCallContext &context, int state, int lastStatus)
{
    const int asked = context.holdRequest;
    if (asked < 0)
        return 0;
    const bool held = state == HOLD || state == HOLD_IN_CONFERENCE;
    const bool active = state == CONNECTED || state == IN_CONFERENCE;
    if (state == DISCONNECTED || (asked == 1 && held) || (asked == 0 && active)) {
        context.holdRequest = -1;
        return 0;
    }
    // The call reported as it was, with the far end's refusal (the SIP layer has tried
    // again where that helps).
    if (lastStatus < 300 || !(held || active))
        return 0;
    context.holdRequest = -1;
    if (context.pending)
        return 0; // the operation that waited for the hold tells of it
    kTag.error(CLString(u"OnCallState"),
        CLString::format(u"The far end refused to %s call with ID '%s' (%d)", asked == 1 ? u"hold" : u"resume",
            context.callId, lastStatus));
    m_owner->AddErrorLogEntry(asked == 1 ? kActionHold : kActionResume, lastStatus);
    return lastStatus;
}

void ZorvCallsServiceImpl::UpdateActiveCall(ActiveCall *call, int state, int lastStatus, int refusedHold)
{
    const ActiveCallInfo &info = call->GetInfo();
    const int callState = info.GetCallState();
    const int mediaState = info.GetMediaState();
    switch (state) {
    case DISCONNECTED: {
        if (callState > ActiveCallInfo::CALL_STATE_PARKED)
            return;
        if (callState == ActiveCallInfo::CALL_STATE_CREATED)
            m_owner->AddErrorLogEntry(kActionStartCall, lastStatus);
        call->SetState(callState == ActiveCallInfo::CALL_STATE_PARKED ? ActiveCallInfo::CALL_STATE_PARKED
                                                                      : ActiveCallInfo::CALL_STATE_ENDED,
            ActiveCallInfo::MEDIA_STATE_NONE);
        const ActiveCallInfo ended = call->GetInfo();
        m_owner->m_activeCalls.removeAndDelete(ended.GetId()); // writes the history entry
        m_owner->PostEvent(ActiveCallEvent(ended, REMOVED, lastStatus));
        return;
    }
    case CONNECTING:
        if (callState > ActiveCallInfo::CALL_STATE_DIALLING)
            return;
        call->SetState(ActiveCallInfo::CALL_STATE_RINGING, ActiveCallInfo::MEDIA_STATE_NONE);
        break;
    case CONNECTED:
    case HOLD: {
        const int media = state == HOLD ? ActiveCallInfo::MEDIA_STATE_HELD : ActiveCallInfo::MEDIA_STATE_ACTIVE;
        if (callState == ActiveCallInfo::CALL_STATE_CONNECTED && lastStatus == 200 && mediaState == media)
            return;
        call->SetState(ActiveCallInfo::CALL_STATE_CONNECTED, media);
        break;
    }
    case IN_CONFERENCE:
        call->SetState(ActiveCallInfo::CALL_STATE_IN_CONFERENCE, ActiveCallInfo::MEDIA_STATE_ACTIVE);
        break;
    case HOLD_IN_CONFERENCE:
        call->SetState(ActiveCallInfo::CALL_STATE_IN_CONFERENCE, ActiveCallInfo::MEDIA_STATE_HELD);
        break;
    default:
        kTag.error(
            CLString(u"OnCallState"), CLString::format(u"Could not process state of call in line %d", call->GetLine()));
        return;
    }
    m_owner->PostEvent(ActiveCallEvent(call->GetInfo(), UPDATED, refusedHold));
}

void ZorvCallsServiceImpl::OnActiveCallDestroyed(ActiveCall *call)
{
    ZorvCallsService *owner = m_owner;
    if (!owner)
        return;
    const ActiveCallInfo &info = call->GetInfo();
    auto *history = dynamic_cast<HistoryManager *>(owner->FindService(kHistoryServiceId));
    if (!history)
        return;
    const bool incoming = info.GetOrigin() == ActiveCallInfo::ORIGIN_INCOMING;
    auto *entry
        = new (std::nothrow) HistoryEntry(info.GetNumber(), info.GetDisplayName(), HistoryEntry::KIND_CALL, incoming);
    if (!entry)
        return;
    entry->SetEntryTime(info.GetTime());
    if (info.GetStateTime().toMilliseconds() > info.GetTime().toMilliseconds()) {
        const int duration = static_cast<int>((Now().toMilliseconds() - info.GetStateTime().toMilliseconds()) / 1000);
        entry->SetDuration(duration);
        entry->SetRead(duration != 0);
    } else {
        entry->SetRead(!incoming);
    }
    int type = HistoryEntry::KIND_CALL;
    if (info.GetOrigin() == ActiveCallInfo::ORIGIN_PICKED_UP) {
        type = kHistoryPickedUp;
    } else if (info.GetQueueId().intValue() != -1) {
        if (QueueInfo *queue = owner->m_queues.get(info.GetQueueId()))
            type = queue->GetState() != 0 ? kHistoryQueueKnown : kHistoryQueueUnknownState;
    }
    entry->SetType(type);
    if (info.GetCallState() == ActiveCallInfo::CALL_STATE_PARKED) {
        entry->SetTerminationReason(HistoryEntry::TERM_PARKED);
    } else if (!info.GetTransferTarget().isEmpty()) {
        entry->SetTerminationReason(HistoryEntry::TERM_TRANSFERRED);
        entry->SetTransferTarget(info.GetTransferTarget());
    }
    CLInteger id(0);
    history->AddEntry(entry, id); // takes the entry
}

// --- transfer, queue, park and voicemail reports (GUI thread) ---

void ZorvCallsServiceImpl::HandleTransferState(int line, int statusCode, bool final)
{
    static const CLString operation(u"OnCallTransferState");
    std::shared_ptr<ZorvCallContext> context = LineContext(line);
    if (!context) {
        kTag.error(operation, CLString::format(u"No userdata found for line %d", line));
        return;
    }
    if (statusCode >= 400)
        m_owner->AddErrorLogEntry(
            context->transferStatusFloor >= statusCode ? kActionAttendedTransfer : kActionBlindTransfer, statusCode);
    // Only a transfer that succeeded ends the call, as transferred; after a failure the
    // call goes on as it was.
    const bool succeeded = final && !context->transferCallId.isEmpty() && statusCode >= 200 && statusCode < 300;
    if (final && !context->transferCallId.isEmpty()) {
        if (succeeded) {
            if (ActiveCall *transferred = m_owner->m_activeCalls.get(context->transferCallId))
                transferred->SetTransferTarget(context->transferTarget);
        }
        context->transferCallId = CLString();
        context->transferTarget = CLString();
    }
    ActiveCall *call = m_owner->m_activeCalls.get(context->callId);
    if (statusCode <= context->transferStatusFloor) {
        kTag.debug(operation, CLString::format(u"Ignored Xfer NOTIFY for line %d", line));
    } else {
        context->transferStatusFloor = statusCode;
        if (call)
            m_owner->PostEvent(CallTransferStatusEvent(call->GetInfo(), statusCode, final));
        else if (context->callId.isEmpty())
            kTag.error(operation, CLString::format(u"No call found with id '%s'", context->callId));
    }
    if (!call && !context->callId.isEmpty()) {
        // The stack reports transfers on its own threads and a call's end through the
        // event thread: the call ended before this report came, and nothing is left to end.
        kTag.debug(operation,
            CLString::format(u"Transfer status %d of call '%s', which has ended", statusCode, context->callId));
        return;
    }
    if (!succeeded)
        return;
    // The far end now talks to the transfer target: our part of the call is over.
    const int code = end_call(line);
    if (code == ZORV_ERR_BAD_LINE)
        kTag.debug(operation, CLString::format(u"Transferred call with ID '%s' has ended already", context->callId));
    else if (code != ZORV_SUCCESS)
        kTag.error(operation,
            CLString::format(
                u"Failed to disconnect transferred call with ID '%s' (%s)", context->callId, ZorvErrorToString(code)));
    else
        kTag.info(operation, CLString::format(u"Disconnecting transferred call with ID '%s'", context->callId));
}

void ZorvCallsServiceImpl::HandleQueueState(int queueId)
{
    static const CLString operation(u"OnCallsQueueState");
    zorv_queue_info *info = nullptr;
    if (calls_queue_get_info(queueId, &info) != ZORV_SUCCESS || !info)
        return;
    std::unique_ptr<zorv_queue_info, int (*)(zorv_queue_info *)> guard(info, &calls_queue_free_info);
    const CLInteger id(queueId);
    QueueInfo *queue = m_owner->m_queues.get(id);
    if (!queue) {
        kTag.error(operation, CLString::format(u"Received update for unknown Queue with uri '%s'", text(info->uri)));
        return;
    }
    const bool monitored = info->monitoring != 0;
    kTag.info(operation,
        CLString::format(u"Queue with number '%s' was updated: monitoring=%s; code=%d", queue->GetNumber(),
            monitored ? u"yes" : u"no", info->code));
    queue->SetState(monitored ? QueueInfo::STATE_MONITORED : QueueInfo::STATE_NOT_MONITORED);
    queue->SetStatusCode(info->code);
    if (!monitored && info->code > 399)
        m_owner->AddErrorLogEntry(kActionQueueMonitoring, info->code);
    m_owner->PostEvent(QueueMonitoringEvent(*queue, false));

    const int options = m_owner->GetPickupOptions();
    QList<CLString> listed;
    for (zorv_queue_call *call = info->calls; call; call = call->next) {
        const CLString callId = text(call->callId);
        listed.append(callId);
        if (m_owner->m_incomingCalls.get(callId))
            continue;
        const int r = call->priority;
        const int priority = r >= 1 && r <= 15 ? (20 - r) / 5 : 0;
        auto *offered = new (std::nothrow)
            IncomingCall(callId, id, FromEpochSeconds(call->startTime), CleanQueuedCaller(text(call->number), options),
                IncomingCallInfo::SOURCE_OFFERED, IncomingCallInfo::KIND_QUEUED, priority, CLString());
        if (!offered)
            continue;
        const IncomingCallInfo added = offered->GetInfo();
        m_owner->m_incomingCalls.put(callId, offered);
        m_owner->PostEvent(IncomingCallEvent(added, ADDED, 0));
    }
    QList<CLString> gone;
    for (IncomingCall *offered : m_owner->m_incomingCalls.values()) {
        if (offered->GetInfo().GetQueueId().intValue() == queueId && !dynamic_cast<LocalIncomingCall *>(offered)
            && !listed.contains(offered->GetInfo().GetId()))
            gone.append(offered->GetInfo().GetId());
    }
    for (const CLString &callId : gone) {
        if (IncomingCall *offered = m_owner->m_incomingCalls.remove(callId)) {
            m_owner->PostEvent(IncomingCallEvent(offered->GetInfo(), REMOVED, 0));
            delete offered;
        }
    }
}

void ZorvCallsServiceImpl::HandleParkState()
{
    static const CLString operation(u"OnCallParkState");
    zorv_callpark_info *info = nullptr;
    if (zorv_callpark_get_info(&info) != ZORV_SUCCESS || !info) {
        kTag.warning(operation, CLString(u"Couldn't get CallPark info"));
        return;
    }
    std::unique_ptr<zorv_callpark_info, int (*)(zorv_callpark_info *)> guard(info, &zorv_callpark_free_info);
    QList<CLString> listed;
    for (zorv_parked_call *parked = info->calls; parked; parked = parked->next) {
        const CLString callId = text(parked->parkedId);
        listed.append(callId);
        if (m_owner->m_incomingCalls.get(callId))
            continue;
        const CLString label = text(parked->label);
        auto *offered = new (std::nothrow) IncomingCall(callId, CLInteger(-1), FromEpochSeconds(parked->startTime),
            text(parked->number), IncomingCallInfo::SOURCE_OFFERED,
            parked->state == 10 ? IncomingCallInfo::KIND_GROUP_PARKED : IncomingCallInfo::KIND_PARKED, 0, label);
        if (!offered)
            continue;
        CLString pickup;
        if (PlaceMarkerFormat::apply(CLString(kParkPickupPattern), {label, text(parked->code)}, pickup, kTag, operation,
                PlaceMarkerFormat::FormatText))
            offered->SetPickupText(pickup);
        const IncomingCallInfo added = offered->GetInfo();
        m_owner->m_incomingCalls.put(callId, offered);
        m_owner->PostEvent(IncomingCallEvent(added, ADDED, 0));
    }
    QList<CLString> gone;
    for (IncomingCall *offered : m_owner->m_incomingCalls.values()) {
        const int kind = offered->GetInfo().GetKind();
        if ((kind == IncomingCallInfo::KIND_PARKED || kind == IncomingCallInfo::KIND_GROUP_PARKED)
            && !listed.contains(offered->GetInfo().GetId()))
            gone.append(offered->GetInfo().GetId());
    }
    for (const CLString &callId : gone) {
        kTag.debug(operation, CLString::format(u"Removing parked call '%s'", callId));
        if (IncomingCall *offered = m_owner->m_incomingCalls.remove(callId)) {
            m_owner->PostEvent(IncomingCallEvent(offered->GetInfo(), REMOVED, 0));
            delete offered;
        }
    }
}

void ZorvCallsServiceImpl::HandleMwi(const CLString &body)
{
    const int waiting = body.indexOf(u"Messages-Waiting: yes") >= 0 ? 1 : 0;
    if (ConfigurationManager *config = m_owner->Configuration())
        config->SetIntValue(CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, waiting, true);
    m_owner->PostEvent(VoicemailEvent(waiting));
}
