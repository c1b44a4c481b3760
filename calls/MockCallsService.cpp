/*
 * Simulates the call service without a telephone line: calls are records in two tables, active and
 * incoming, and each operation changes or moves a record and posts an event about it. Dialling,
 * answering, parking and conferences act on the tables directly, and EndCall is the common way out
 * for hang-up, parking and transfer, writing the history entry as it goes. Queues and queued calls
 * come from a session object, whose listener callbacks fill the queue table and the incoming
 * calls. A call keeps its id when it moves between the tables, so user data and later operations
 * can still refer to it.
 */
#include "MockCallsService.h"

#include "ActiveCallEvent.h"
#include "CallsForwardingEvent.h"
#include "Communicator.h"
#include "DoNotDisturbEvent.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "IncomingCallEvent.h"
#include "LogTag.h"
#include "MockOcpSession.h"
#include "OcapiMsgLogger.h"
#include "OcpLog.h"
#include "OperatorQuery.h"
#include "QueueMonitoringEvent.h"
#include "QueueNameChangeEvent.h"
#include "QueueSettingsStore.h"
#include "QueuedCallKind.h"
#include "QueuesManagementStateEvent.h"
#include "ServiceId.h"
#include "StorageManager.h"
#include "TestAccount.h"

#include <QSet>
#include <QUuid>

namespace {

const LogTag kTag(u"MockCallsService");

constexpr int kOpCoCount = 4;
constexpr int kCallServerOpCoIndex = 3; // "DI-DI"
constexpr int kEndedCallDuration = 7; // seconds, as the demonstration shows it

// Sent with the call events to tell listeners whether the record appeared, changed or went away.
enum EventKind { ADDED = 1, UPDATED = 2, REMOVED = 3 };

// History entry types: a call, with the high bits for picked-up and queued calls.
constexpr int kHistoryCall = HistoryEntry::KIND_CALL;
constexpr int kHistoryPickedUp = 0x101;
constexpr int kHistoryQueueKnown = 0x201;
constexpr int kHistoryQueueUnknownState = 0x401;

CLDateTime Now()
{
    return CLDateTime(CLDateTime::currentTimeMillis());
}

CLString NewCallId()
{
    return CLString(QUuid::createUuid().toString());
}

// The queue id and remote text are passed in rather than read from the call, so that an update can
// keep those already on record. The queue entry time is in seconds, and the kind is derived from
// the call's status.
IncomingCallInfo QueuedCall(
    const CLString &id, const CLInteger &queueId, const CLString &remote, const ocp::OcpCall &call)
{
    CLDateTime entered;
    entered.setSeconds(call.queueEntryTime());
    return IncomingCallInfo(id, queueId, entered, remote, IncomingCallInfo::SOURCE_OFFERED,
        QueuedCallKind(call.status()), call.priority(), CLString());
}

// The demonstration calls: OpCo index, age in seconds, queue (A, B or none), remote text and kind.
struct DemoCall
{
    int opCoIndex;
    int ageSeconds;
    // Holds the address of the queue number, not its text, so this table does not depend on
    // strings of another source file being constructed first. Null marks a call that belongs to no
    // queue.
    const QString *queue;
    const char16_t *remote;
    int kind;
};

const DemoCall kDemoCalls[] = {
    {3, 5, &ocp::MockOcpSession::QueueA, u"\"Alda Ferri\" <tel:+390655512301>", IncomingCallInfo::KIND_QUEUED},
    {3, 10, &ocp::MockOcpSession::QueueB, u"\"Bruno Conti\" <tel:+390655512302>", IncomingCallInfo::KIND_QUEUED},
    {3, 20, nullptr, u"\"Carla Neri\" <tel:+390655512303>", IncomingCallInfo::KIND_RINGING_HERE},
    {3, 20, nullptr, u"<tel:+390655512304>", IncomingCallInfo::KIND_RINGING_HERE},
    {3, 45, &ocp::MockOcpSession::QueueA, u"\"Dario Galli\" <tel:+390655512305>", IncomingCallInfo::KIND_QUEUED},
    {0, 0, nullptr, u"\"Rita Sousa\" <tel:+351215550106>", IncomingCallInfo::KIND_RINGING_HERE},
};

} // namespace

MockCallsService::MockCallsService(Communicator *communicator)
    : m_communicator(communicator)
    , m_queues(16, 0.75f)
    , m_activeCalls(16, 0.75f)
    , m_incomingCalls(16, 0.75f)
{
    // Registered before the session is created, so that messages logged during its construction
    // already reach the logger; the destructor unregisters it last for the same reason.
    ocp::registerLogMsgCallback(OcapiMsgLogger::instance());
    m_session.reset(new ocp::OcpSession(QString::fromUtf16(TestAccount::Name()), QMap<QString, QString>()));
    m_session->setStateListener(this);
    m_session->setQueuesListener(this);
    m_session->setCallsListener(this);
}

MockCallsService::~MockCallsService()
{
    // The listeners are detached first, so that closing the session during its destruction cannot
    // call back into this object.
    m_session->setStateListener(nullptr);
    m_session->setQueuesListener(nullptr);
    m_session->setCallsListener(nullptr);
    m_session.reset();
    ocp::unregisterLogMsgCallback(OcapiMsgLogger::instance());
}

CLInteger MockCallsService::QueueIdOf(const QString &serviceNumber)
{
    const qint64 number = serviceNumber.toLongLong(nullptr, 10); // 0 when not a number
    // Keeping the low 31 bits makes the id non-negative, so it cannot be confused with -1, which
    // stands for no queue. 655512300 stays as it is, while 4294967301 becomes 5 and would share
    // its id with queue number 5.
    return CLInteger(static_cast<int32_t>(static_cast<uint32_t>(number) & 0x7fffffffu));
}

void MockCallsService::Post(const CommunicatorEvent &event)
{
    // Without a communicator or dispatcher the event is dropped, but the change it reports has
    // already been made in the tables.
    if (m_communicator && m_communicator->GetEventDispatcher())
        m_communicator->GetEventDispatcher()->Post(event);
}

int MockCallsService::CurrentOpCoIndex() const
{
    const auto *operators = m_communicator ? m_communicator->GetService<OperatorQuery>(kOperatorServiceId) : nullptr;
    for (int index = 0; operators && index < kOpCoCount; ++index) {
        if (operators->IsCurrentOpCo(index))
            return index;
    }
    // Also the answer when there is no operator service. GenerateDemoCalls then makes nothing, and
    // IsCallServerProfile is false.
    return -1;
}

bool MockCallsService::IsCallServerProfile() const
{
    return CurrentOpCoIndex() == kCallServerOpCoIndex;
}

QueueSettingsStore MockCallsService::Settings() const
{
    return QueueSettingsStore(m_communicator ? m_communicator->GetService<StorageManager>(kStorageServiceId) : nullptr);
}

void MockCallsService::UpdateActiveCall(const ActiveCallInfo &call)
{
    // Stores a fresh copy under the call's id and posts the same values. Callers therefore change
    // a copy of their own and hand it over whole, instead of editing the stored record.
    m_activeCalls.put(call.GetId(), new ActiveCallInfo(call));
    Post(ActiveCallEvent(call, UPDATED, 0));
}

// --- calls ---

bool MockCallsService::MakeCall(const CLString &number, UserData userData)
{
    return MakeNamedCall(number, CLString(), userData);
}

bool MockCallsService::MakeNamedCall(const CLString &number, const CLString &displayName, UserData userData)
{
    // The whole set-up runs within this one call: listeners get the call as created, then as
    // ringing, then as connected with active media. Only an empty number is refused.
    if (number.isEmpty())
        return false;
    const CLDateTime now = Now();
    ActiveCallInfo call(NewCallId(), CLInteger(-1), now, number, displayName, now, ActiveCallInfo::ORIGIN_OUTGOING,
        ActiveCallInfo::CALL_STATE_CREATED, ActiveCallInfo::MEDIA_STATE_NONE);
    m_activeCalls.put(call.GetId(), new ActiveCallInfo(call));
    // Stored before the first event, so that a listener handling it can already look the user data
    // up.
    m_userData.insert(call.GetId().toQString(), userData);
    Post(ActiveCallEvent(call, ADDED, 0));

    call.SetCallState(ActiveCallInfo::CALL_STATE_RINGING);
    UpdateActiveCall(call);
    call.SetCallState(ActiveCallInfo::CALL_STATE_CONNECTED);
    call.SetMediaState(ActiveCallInfo::MEDIA_STATE_ACTIVE);
    UpdateActiveCall(call);
    return true;
}

bool MockCallsService::HangUpCall(const CLString &callId)
{
    return EndCall(callId, false, CLString());
}

bool MockCallsService::DialDtmfOnActiveCall(const CLString &digits)
{
    for (ActiveCallInfo *call : m_activeCalls.values()) {
        if (call->GetMediaState() == ActiveCallInfo::MEDIA_STATE_ACTIVE)
            return DialDtmf(call->GetId(), digits);
    }
    // With no call on active media the result depends only on whether there were digits to dial.
    return !digits.isEmpty();
}

bool MockCallsService::DialDtmf(const CLString &callId, const CLString &digits)
{
    if (!m_activeCalls.get(callId))
        return false;
    // The digits are only logged; no tone is produced and the record of the call does not change.
    kTag.info(CLString(u"DialDtmf"), CLString::format(u"Dialling DTMF '%s' for call with ID '%s'", digits, callId));
    return !digits.isEmpty();
}

bool MockCallsService::HoldCall(const CLString &callId, bool hold)
{
    const ActiveCallInfo *found = m_activeCalls.get(callId);
    if (!found)
        return false;
    const int media = hold ? ActiveCallInfo::MEDIA_STATE_HELD : ActiveCallInfo::MEDIA_STATE_ACTIVE;
    if (found->GetCallState() != ActiveCallInfo::CALL_STATE_IN_CONFERENCE) {
        ActiveCallInfo changed(*found);
        changed.SetMediaState(media);
        UpdateActiveCall(changed);
        return true;
    }
    // A conference is held and resumed as a whole.
    QList<ActiveCallInfo> members;
    // Copies are collected before anything is updated, because UpdateActiveCall puts new records
    // in place of those these pointers refer to.
    for (ActiveCallInfo *call : m_activeCalls.values()) {
        if (call->GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE)
            members.append(*call);
    }
    for (ActiveCallInfo &member : members) {
        member.SetMediaState(media);
        UpdateActiveCall(member);
    }
    return true;
}

bool MockCallsService::ParkCall(const CLString &callId, bool park)
{
    if (park) {
        const ActiveCallInfo *found = m_activeCalls.get(callId);
        if (!found)
            return false;
        const IncomingCallInfo parked(callId, found->GetQueueId(), Now(), found->GetNumber(),
            IncomingCallInfo::SOURCE_OFFERED, IncomingCallInfo::KIND_PARKED, 0, CLString());
        // The call is entered as parked under its own id before the active one ends, so the later
        // retrieval finds it by that same id.
        m_incomingCalls.put(callId, new IncomingCallInfo(parked));
        Post(IncomingCallEvent(parked, ADDED, 0));
        // EndCall looks among the active calls first, so it takes the active record and leaves the
        // parked one with the same id. If the call was in a conference, the other members end with
        // it.
        return EndCall(callId, true, CLString());
    }
    IncomingCallInfo *parked = m_incomingCalls.remove(callId);
    if (!parked)
        return false;
    // The time of parking becomes the arrival time, and the connection counts from now. The origin
    // is incoming here, whereas AnswerCall marks a parked call as picked up, which gives it
    // another history type.
    const ActiveCallInfo call(callId, parked->GetQueueId(), parked->GetTime(), parked->GetNumber(),
        parked->GetDisplayName(), Now(), ActiveCallInfo::ORIGIN_INCOMING, ActiveCallInfo::CALL_STATE_CONNECTED,
        ActiveCallInfo::MEDIA_STATE_ACTIVE);
    m_activeCalls.put(callId, new ActiveCallInfo(call));
    Post(IncomingCallEvent(*parked, REMOVED, 0));
    // Freed only now, because both the new call and the event above are built from it.
    delete parked;
    Post(ActiveCallEvent(call, ADDED, 0));
    return true;
}

bool MockCallsService::TransferCall(const CLString &callId, const CLString &targetCallId)
{
    // The first call must end while the target is still active, so that its history entry can name
    // the target. The target is hung up even if the first call was not found, and the result is
    // true only when both ended.
    const bool transferred = EndCall(callId, false, targetCallId);
    const bool targetEnded = HangUpCall(targetCallId);
    return transferred && targetEnded;
}

bool MockCallsService::TransferCallToNumber(const CLString &callId, const CLString &destination)
{
    return EndCall(callId, false, destination);
}

void MockCallsService::AddHistoryEntry(
    const GenericCallInfo &call, int type, bool incoming, int duration, int reason, const CLString &target)
{
    HistoryManager *history = m_communicator ? m_communicator->GetService<HistoryManager>(kHistoryServiceId) : nullptr;
    // History is optional: without the service the call still ends normally and only the entry is
    // left out.
    if (!history)
        return;
    auto *entry = new (std::nothrow) HistoryEntry(call.GetNumber(), call.GetDisplayName(), type, incoming);
    if (!entry)
        return;
    entry->SetDuration(duration);
    if (reason != HistoryEntry::TERM_NONE)
        entry->SetTerminationReason(reason);
    if (!target.isEmpty())
        entry->SetTransferTarget(target);
    CLInteger id(0);
    history->AddEntry(entry, id); // takes the entry, also when it fails
}

bool MockCallsService::EndCall(const CLString &callId, bool park, const CLString &transferTarget)
{
    // The record leaves the table before anything else happens, so the nested calls for a
    // conference cannot find it again and the recursion ends. An id that is not active is tried
    // among the incoming calls; one found in neither gives false.
    if (ActiveCallInfo *ended = m_activeCalls.remove(callId)) {
        int type = kHistoryCall;
        // Being picked up outranks the queue: such a call gets 0x101 even with a queue id.
        // Otherwise a queue with a non-zero state gives 0x201 and one with state 0 gives 0x401. A
        // queue that is no longer in the table leaves the plain call type.
        if (ended->GetOrigin() == ActiveCallInfo::ORIGIN_PICKED_UP) {
            type = kHistoryPickedUp;
        } else if (ended->GetQueueId().intValue() != -1) {
            QueueInfo queue;
            if (GetQueue(ended->GetQueueId(), queue))
                type = queue.GetState() != 0 ? kHistoryQueueKnown : kHistoryQueueUnknownState;
        }
        int reason = HistoryEntry::TERM_NONE;
        CLString target;
        if (park) {
            reason = HistoryEntry::TERM_PARKED;
        } else if (!transferTarget.isEmpty()) {
            reason = HistoryEntry::TERM_TRANSFERRED;
            target = transferTarget;
            // The target may be the id of an active call or a plain number. For an id the entry
            // gets the display name, or the number if there is no name; anything else is recorded
            // as given.
            if (const ActiveCallInfo *targetCall = m_activeCalls.get(transferTarget))
                target
                    = targetCall->GetDisplayName().isEmpty() ? targetCall->GetNumber() : targetCall->GetDisplayName();
        }
        // The duration is the fixed 7 seconds, however long the call lasted. Only the incoming
        // origin is recorded as incoming, so a picked-up call is not.
        AddHistoryEntry(
            *ended, type, ended->GetOrigin() == ActiveCallInfo::ORIGIN_INCOMING, kEndedCallDuration, reason, target);
        Post(ActiveCallEvent(*ended, REMOVED, 0));

        m_userData.remove(callId.toQString());
        // Read before the record is deleted, since the decision to end the other members depends
        // on it.
        const bool conference = ended->GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE;
        delete ended;
        if (conference) {
            // The other members end with it, each with its own history entry.
            QList<CLString> members;
            for (ActiveCallInfo *call : m_activeCalls.values()) {
                if (call->GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE)
                    members.append(call->GetId());
            }
            // With members A, B and C, ending A lists B and C; ending B then ends C as well, and
            // the last round finds nothing for C and does no harm. The ids are copied because the
            // table shrinks meanwhile.
            for (const CLString &member : members)
                EndCall(member, false, CLString());
        }
        return true;
    }
    if (IncomingCallInfo *offered = m_incomingCalls.remove(callId)) {
        // An offered call that is ended was never answered, so it is recorded as incoming with
        // duration 0.
        AddHistoryEntry(*offered, kHistoryCall, true, 0, HistoryEntry::TERM_NONE, CLString());
        Post(IncomingCallEvent(*offered, REMOVED, 0));
        delete offered;
        return true;
    }
    return false;
}

void MockCallsService::Stop()
{
    // The ids are gathered first because ending a call removes it from the table being walked.
    QList<CLString> ids;
    for (ActiveCallInfo *call : m_activeCalls.values())
        ids.append(call->GetId());
    for (const CLString &id : ids)
        EndCall(id, false, CLString()); // a conference member may have gone with an earlier one
    QList<CLString> offered;
    for (IncomingCallInfo *call : m_incomingCalls.values())
        offered.append(call->GetId());
    for (const CLString &id : offered) {
        IncomingCallInfo *removed = m_incomingCalls.remove(id);
        // A call that rang here is missed; queued and parked calls were never ours.
        if (removed->GetKind() == IncomingCallInfo::KIND_RINGING_HERE)
            AddHistoryEntry(*removed, kHistoryCall, true, 0, HistoryEntry::TERM_NONE, CLString());
        Post(IncomingCallEvent(*removed, REMOVED, 0));
        delete removed;
    }
    // EndCall drops the data of the active calls it ends; this also clears entries set for other
    // ids, which SetCallUserData accepts without looking them up.
    m_userData.clear();
}

bool MockCallsService::AnswerCall(const IncomingCallInfo &call, UserData userData)
{
    return AnswerCall(call.GetId(), userData);
}

bool MockCallsService::AnswerCall(const CLString &callId, UserData userData)
{
    IncomingCallInfo *offered = m_incomingCalls.remove(callId);
    if (!offered)
        return false;
    // The removal is posted before the active call is announced, so listeners see the id leave one
    // list before it enters the other.
    Post(IncomingCallEvent(*offered, REMOVED, 0));
    // Taking a parked call counts as picking it up. EndCall later reads this origin to choose the
    // history type.
    const bool parked = offered->GetKind() == IncomingCallInfo::KIND_PARKED
        || offered->GetKind() == IncomingCallInfo::KIND_GROUP_PARKED;
    const ActiveCallInfo call(callId, offered->GetQueueId(), offered->GetTime(), offered->GetNumber(),
        offered->GetDisplayName(), Now(), parked ? ActiveCallInfo::ORIGIN_PICKED_UP : ActiveCallInfo::ORIGIN_INCOMING,
        ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE);
    m_activeCalls.put(callId, new ActiveCallInfo(call));
    m_userData.insert(callId.toQString(), userData);
    delete offered;
    Post(ActiveCallEvent(call, ADDED, 0));
    return true;
}

bool MockCallsService::EnableCallDiagnostics(bool)
{
    return true;
}

bool MockCallsService::StartCallReport(const CLString &, const CLString &)
{
    return true;
}

bool MockCallsService::AbortCallReport(const CLString &)
{
    return true;
}

bool MockCallsService::SetCallUserData(const CLString &callId, UserData userData)
{
    // Zero means no data. Removing the entry has the same effect as storing 0, since
    // GetCallUserData answers 0 for an unknown id.
    if (userData == 0)
        m_userData.remove(callId.toQString());
    else
        m_userData.insert(callId.toQString(), userData);
    return true;
}

CallsOperations::UserData MockCallsService::GetCallUserData(const CLString &callId)
{
    return m_userData.value(callId.toQString(), 0);
}

bool MockCallsService::CanStartConference()
{
    return m_activeCalls.count() > 1;
}

bool MockCallsService::StartConference()
{
    // The same condition as CanStartConference, checked again because a call may have ended since
    // the caller asked.
    if (m_activeCalls.count() <= 1)
        return false;
    QList<ActiveCallInfo> calls;
    // Copies are needed because both branches below replace or delete the stored records; the
    // removal event is still built from the copy after its record is gone.
    for (ActiveCallInfo *call : m_activeCalls.values())
        calls.append(*call);
    const bool callServer = IsCallServerProfile();
    for (ActiveCallInfo &call : calls) {
        if (callServer) {
            // The call server joins the calls itself: they leave this device.
            if (call.GetCallState() != ActiveCallInfo::CALL_STATE_CONNECTED)
                continue;
            m_activeCalls.removeAndDelete(call.GetId());
            Post(ActiveCallEvent(call, REMOVED, 0));
        } else {
            // Every active call joins, whatever its state, and a held one becomes active again.
            call.SetCallState(ActiveCallInfo::CALL_STATE_IN_CONFERENCE);
            call.SetMediaState(ActiveCallInfo::MEDIA_STATE_ACTIVE);
            UpdateActiveCall(call);
        }
    }
    return true;
}

bool MockCallsService::RemoveFromConference(const CLString &callId, UserData userData)
{
    if (m_activeCalls.count() <= 1)
        return false;
    const ActiveCallInfo *found = m_activeCalls.get(callId);
    if (!found || found->GetCallState() != ActiveCallInfo::CALL_STATE_IN_CONFERENCE)
        return false;
    // Taking A out of a conference of A, B and C leaves A connected and active, with B and C as a
    // held conference. With only A and B, B becomes an ordinary connected call on hold.
    ActiveCallInfo removed(*found);
    removed.SetCallState(ActiveCallInfo::CALL_STATE_CONNECTED);
    removed.SetMediaState(ActiveCallInfo::MEDIA_STATE_ACTIVE);
    UpdateActiveCall(removed);
    SetCallUserData(callId, userData);

    QList<ActiveCallInfo> others;
    for (ActiveCallInfo *call : m_activeCalls.values()) {
        if (call->GetCallState() == ActiveCallInfo::CALL_STATE_IN_CONFERENCE)
            others.append(*call);
    }
    // The last one left is a plain call on hold; more stay a held conference.
    for (ActiveCallInfo &other : others) {
        // The list is not changed in the loop, so its size is the number of members left after the
        // removal.
        if (others.size() == 1)
            other.SetCallState(ActiveCallInfo::CALL_STATE_CONNECTED);
        other.SetMediaState(ActiveCallInfo::MEDIA_STATE_HELD);
        UpdateActiveCall(other);
    }
    return true;
}

bool MockCallsService::SetDoNotDisturb(bool on)
{
    m_doNotDisturb = on;
    Post(DoNotDisturbEvent(on));
    return true;
}

void MockCallsService::ReportFeatureState()
{
    Post(DoNotDisturbEvent(m_doNotDisturb));
}

bool MockCallsService::IsCallsForwardingSupported()
{
    return true;
}

CLStatusCode MockCallsService::SetCallsForwardingSettings(int type, const CallsForwardingSettings &settings)
{
    // The range check relies on the types being consecutive, from unconditional as the lowest to
    // no answer as the highest. A number is required only when forwarding is switched on, so it
    // can be switched off without one.
    if (type < CallsForwardingSettings::TYPE_UNCONDITIONAL || type > CallsForwardingSettings::TYPE_NO_ANSWER
        || (settings.enabled && settings.number.isEmpty()))
        return CLStatusCode(SC_INVALID_ARGUMENT);
    m_forwarding.insert(type, settings);
    Post(CallsForwardingEvent());
    // Do-not-disturb has not changed; its current value is simply reported again after the
    // forwarding event.
    Post(DoNotDisturbEvent(m_doNotDisturb));
    return CLStatusCode();
}

CallsForwardingSettings MockCallsService::GetCallsForwardingSettings(int type, CLStatusCode *status)
{
    const bool known
        = type >= CallsForwardingSettings::TYPE_UNCONDITIONAL && type <= CallsForwardingSettings::TYPE_NO_ANSWER;
    // The status is optional. An unknown type gives default settings with an error, while a valid
    // type that was never set gives the same defaults with success.
    if (status)
        *status = known ? CLStatusCode() : CLStatusCode(SC_INVALID_ARGUMENT);
    return m_forwarding.value(type);
}

void MockCallsService::GenerateDemoCalls()
{
    const int opCoIndex = CurrentOpCoIndex();
    if (opCoIndex < 0)
        return;
    const CLDateTime now = Now();
    QList<IncomingCallInfo> made;
    for (const DemoCall &demo : kDemoCalls) {
        if (demo.opCoIndex != opCoIndex)
            continue;
        CLInteger queueId(-1);
        if (demo.queue) {
            queueId = QueueIdOf(*demo.queue);
            const QueueInfo *queue = m_queues.get(queueId);
            // A queue call appears only while its queue is in the table and monitored. At index 3
            // with neither queue monitored, just the two calls without a queue are made; with only
            // queue A monitored there are four.
            if (!queue || queue->GetState() != QueueInfo::STATE_MONITORED)
                continue;
        }
        // The arrival time lies in the past by the demonstration age: 45 seconds puts it 45000
        // milliseconds before now, and all ages count from the same moment.
        const IncomingCallInfo call(NewCallId(), queueId, CLDateTime(now.toMilliseconds() - demo.ageSeconds * 1000LL),
            CLString(demo.remote), IncomingCallInfo::SOURCE_OFFERED, demo.kind, 0, CLString());
        m_incomingCalls.put(call.GetId(), new IncomingCallInfo(call));
        made.append(call);
    }
    // Posted only after all calls are stored, so a listener that reads the list on the first event
    // finds them all.
    for (const IncomingCallInfo &call : made)
        Post(IncomingCallEvent(call, ADDED, 0));
}

// --- records ---

int MockCallsService::GetIncomingCalls(QList<IncomingCallInfo> &calls)
{
    calls.clear();
    for (IncomingCallInfo *call : m_incomingCalls.values())
        calls.append(*call);
    return calls.size();
}

int MockCallsService::GetActiveCalls(QList<ActiveCallInfo> &calls)
{
    calls.clear();
    for (ActiveCallInfo *call : m_activeCalls.values())
        calls.append(*call);
    return calls.size();
}

int MockCallsService::GetQueues(QList<QueueInfo> &queues)
{
    queues.clear();
    const QueueSettingsStore settings = Settings();
    const QMap<QString, QString> names = settings.DisplayNames();
    const QMap<QString, bool> choices = settings.MonitoringChoices();
    for (QueueInfo *queue : m_queues.values()) {
        const QString number = queue->GetNumber().toQString();
        const QString storedName = names.value(number);
        // A name stored by the user goes before the queue's own. The result is a copy, so the
        // record in the table keeps its name and state.
        QueueInfo copy(
            queue->GetId(), storedName.isEmpty() ? queue->GetDisplayName() : CLString(storedName), queue->GetNumber());
        copy.SetMonitored(queue->IsMonitored());
        // The test is for the presence of a stored choice, not its value: a stored "false" wins
        // over a queue that is monitored at the moment, and only a queue without a choice shows
        // its live state.
        const bool monitored
            = choices.contains(number) ? choices.value(number) : queue->GetState() == QueueInfo::STATE_MONITORED;
        copy.SetState(monitored ? QueueInfo::STATE_MONITORED : QueueInfo::STATE_NOT_MONITORED);
        queues.append(copy);
    }
    return queues.size();
}

bool MockCallsService::GetIncomingCall(const CLString &callId, IncomingCallInfo &call)
{
    const IncomingCallInfo *found = m_incomingCalls.get(callId);
    // When the id is unknown the caller's object is left untouched, so the result must be checked
    // before it is used; the two lookups below work the same way.
    if (found)
        call = *found;
    return found;
}

bool MockCallsService::GetActiveCall(const CLString &callId, ActiveCallInfo &call)
{
    const ActiveCallInfo *found = m_activeCalls.get(callId);
    if (found)
        call = *found;
    return found;
}

bool MockCallsService::GetQueue(const CLInteger &queueId, QueueInfo &queue)
{
    const QueueInfo *found = m_queues.get(queueId);
    if (found)
        queue = *found;
    return found;
}

// --- queue management ---

bool MockCallsService::StartQueuesManagement(const CLString &user, const CLString &password)
{
    // The session's calls answer 0 for success, and it is not opened when the credentials are
    // refused. The resulting state is announced through stateChanged.
    return m_session->setCredentials(user.toQString(), password.toQString()) == 0 && m_session->open() == 0;
}

bool MockCallsService::ChangeQueuesManagementPassword(const CLString &password)
{
    return m_session->changePassword(password.toQString()) == 0;
}

bool MockCallsService::StopQueuesManagement()
{
    return m_session->close() == 0;
}

bool MockCallsService::IsQueuesManagementActive()
{
    // Only the call-server profile depends on the session; for the others, queue management counts
    // as active even when the session is closed.
    return !IsCallServerProfile() || m_session->state() == ocp::OcpSession::STATE_OPEN;
}

bool MockCallsService::SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor)
{
    if (queueIds.isEmpty())
        return true;
    QueueSettingsStore settings = Settings();
    QSet<QString> numbers;
    for (const CLInteger &id : queueIds) {
        QueueInfo queue;
        if (!GetQueue(id, queue))
            continue;
        // The choice is stored before the session is asked, so it remains even if the session
        // refuses. Unknown ids are skipped, and the call fails when no known queue is left.
        settings.SetMonitoring(queue.GetNumber(), monitor);
        numbers.insert(queue.GetNumber().toQString());
    }
    return !numbers.isEmpty() && m_session->monitorQueues(numbers, monitor) == 0;
}

bool MockCallsService::ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name)
{
    QueueInfo *queue = m_queues.get(queueId);
    if (!queue)
        return false;
    // Stored by queue number, because the table is rebuilt with empty names when the session
    // opens; GetQueues then puts the stored name back.
    Settings().SetDisplayName(queue->GetNumber(), name);
    queue->SetDisplayName(name);
    Post(QueueNameChangeEvent(*queue));
    return true;
}

// --- session listeners ---

void MockCallsService::stateChanged(ocp::OcpSession::State state)
{
    switch (state) {
    case ocp::OcpSession::STATE_OPEN: {
        // The table is rebuilt from the session each time it opens, so nothing from an earlier
        // session remains.
        m_queues.clear();
        QSet<ocp::OcpQueue> queues;
        m_session->queues(queues);
        for (const ocp::OcpQueue &queue : queues) {
            auto *info = new QueueInfo(QueueIdOf(queue.serviceNumber()), CLString(), CLString(queue.serviceNumber()));
            info->SetState(queue.isMonitored() ? QueueInfo::STATE_MONITORED : QueueInfo::STATE_NOT_MONITORED);
            // When the table does not accept the record it still belongs to this function and must
            // be freed here.
            if (!m_queues.put(info->GetId(), info))
                delete info;
        }
        // The first value is the state: 2 open, 1 waiting for a new password, 0 closed. It is
        // posted after the table is filled, so a listener can read the queues at once.
        Post(QueuesManagementStateEvent(2, 0));
        break;
    }
    case ocp::OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        Post(QueuesManagementStateEvent(1, 0));
        break;
    case ocp::OcpSession::STATE_CLOSED: {
        m_queues.clear();
        // The mock has no connection to lose and reports no reason for a plain close.
        const int error = m_session->lastError();
        // No error and a socket error are both reported as -1, meaning no reason; other errors are
        // translated by ClosedReason.
        const bool unexplained = error == ocp::OcpSession::ERR_NONE || error == ocp::OcpSession::ERR_SOCKET;
        Post(QueuesManagementStateEvent(0, unexplained ? -1 : QueuesManagementStateEvent::ClosedReason(error)));
        break;
    }
    default:
        break;
    }
}

void MockCallsService::RemoveIncomingCallsOfQueue(const CLInteger &queueId)
{
    // The ids are collected first, because the loop that follows removes records from the table.
    QList<CLString> ids;
    for (IncomingCallInfo *call : m_incomingCalls.values()) {
        if (call->GetQueueId().intValue() == queueId.intValue())
            ids.append(call->GetId());
    }
    for (const CLString &id : ids) {
        IncomingCallInfo *call = m_incomingCalls.remove(id);
        Post(IncomingCallEvent(*call, REMOVED, 0));
        delete call;
    }
}

void MockCallsService::queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &)
{
    QueueInfo *info = m_queues.get(QueueIdOf(queue.serviceNumber()));
    if (!info)
        return;
    // The queue's waiting calls go before the monitoring event is posted, so listeners do not see
    // an unmonitored queue that still has calls.
    if (!queue.isMonitored())
        RemoveIncomingCallsOfQueue(info->GetId());
    info->SetState(queue.isMonitored() ? QueueInfo::STATE_MONITORED : QueueInfo::STATE_NOT_MONITORED);
    Post(QueueMonitoringEvent(*info, false));
}

void MockCallsService::callAdded(const QString &serviceNumber, const ocp::OcpCall &call)
{
    // The session's call reference becomes the call id, which is how the later update and removal
    // find this record.
    const IncomingCallInfo info
        = QueuedCall(CLString(call.callReference()), QueueIdOf(serviceNumber), CLString(call.callingParty()), call);
    m_incomingCalls.put(info.GetId(), new IncomingCallInfo(info));
    Post(IncomingCallEvent(info, ADDED, 0));
}

void MockCallsService::callUpdated(const QString &, const ocp::OcpCall &call)
{
    const CLString id(call.callReference());
    const IncomingCallInfo *found = m_incomingCalls.get(id);
    // The call may have left the incoming table already, for instance because it was answered
    // here; an update must not bring it back.
    if (!found)
        return;
    // Queue and number are taken from the stored record before it is replaced; only the time, kind
    // and priority come from the update.
    const IncomingCallInfo info = QueuedCall(id, found->GetQueueId(), found->GetNumber(), call);
    m_incomingCalls.put(id, new IncomingCallInfo(info));
    Post(IncomingCallEvent(info, UPDATED, 0));
}

void MockCallsService::callRemoved(const QString &, const QString &callReference, int)
{
    IncomingCallInfo *call = m_incomingCalls.remove(CLString(callReference));
    // Nothing is announced for a call that was answered or ended here, since its removal has
    // already been posted.
    if (!call)
        return;
    Post(IncomingCallEvent(*call, REMOVED, 0));
    delete call;
}
