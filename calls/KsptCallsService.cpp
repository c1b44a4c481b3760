/*
 * Adds the account's call queues, server-side do-not-disturb and call forwarding to the SIP call
 * service. Start brings up the base service and the feature subscription, then fills the queue
 * table on the GUI thread and asks again for the monitoring the user had chosen; Stop undoes this.
 * Changes to the server's features are requests: the setters report whether one was accepted, and
 * HandleFeatureNotify posts the events when the server's answer arrives. Queues without an id of
 * their own get one from the SIP layer, and m_layerQueueIds remembers it by number for later
 * lookups and for the removal in Stop.
 */
#include "KsptCallsService.h"

#include "AccountInfo.h"
#include "CallsForwardingEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "DoNotDisturbEvent.h"
#include "KsptCallsService_p.h"
#include "LogTag.h"
#include "LoginOperations.h"
#include "QueueInfo.h"
#include "QueueNameChangeEvent.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "zorv.h"

namespace {

const LogTag kTag(u"KsptCallsService");

// The highest accepted ring count, inclusive: 0 and 99 pass, 100 is refused.
constexpr int kMaxNoAnswerRingCount = 99;

const char16_t *ErrorText(int code)
{
    return ZorvErrorToString(code);
}

} // namespace

KsptCallsService::KsptCallsService(ServiceManager *manager)
    : ZorvCallsService(manager)
    , d(new KsptCallsServicePrivate)
{ }

KsptCallsService::~KsptCallsService() = default;

// Asks the login service at each call instead of keeping the pointer. The result is null when
// there is no such service, so callers must test it.
Orbiline::AccountInfo *KsptCallsService::Account() const
{
    auto *login = dynamic_cast<LoginOperations *>(GetServiceManager()->GetService(kLoginServiceId));
    return login ? login->GetAccountInfo() : nullptr;
}

CLStatusCode KsptCallsService::Start()
{
    static const CLString operation(u"KsptCallsService::Start");
    const CLStatusCode result = ZorvCallsService::Start();
    // A code of 0 counts as success here when it also belongs to the default category; anything
    // else is returned before the feature setup begins.
    if (result.code() != 0 || result.category() != defaultStatusCategory())
        return result;
    d->Reset();
    if (!SipCoordinator::Initialize(false, nullptr))
        kTag.warning(operation, CLString(u"Unable to set Notify Callback!"));
    // Switched on before the subscription is asked for, so that the first reports already find it
    // on. Stop goes the other way round.
    SetFeatureNotifyEnabled(true);
    const int code = zorv_monitor_as_feature_events(1);
    // A refused subscription is logged but does not fail the start, since calls and queues work
    // without it.
    if (code != ZORV_SUCCESS)
        kTag.error(CLString(u"Start"),
            CLString::format(u"Failed to start monitoring AS Feature Events (%s)", ErrorText(code)));
    // The queue table belongs to the GUI thread, where the queue reports land.
    RunOnGuiThread([this] {
        // The order matters: RestoreQueuesMonitoring finds queues through the ids and table
        // entries that AddAccountQueues makes, and skips those it does not find.
        AddAccountQueues();
        RestoreQueuesMonitoring();
    });
    return CLStatusCode();
}

CLStatusCode KsptCallsService::Stop()
{
    // The calls first, and the start's deferred work (which adds the queues below) is
    // over or dropped once the base has stopped its queue.
    const CLStatusCode stopped = ZorvCallsService::Stop();
    const int code = zorv_monitor_as_feature_events(0);
    SetFeatureNotifyEnabled(false);
    if (code != ZORV_SUCCESS)
        kTag.error(
            CLString(u"Stop"), CLString::format(u"Failed to stop monitoring AS Feature Events (%s)", ErrorText(code)));
    // The queues this sign-in added leave the SIP layer with it: the next sign-in adds
    // them again, and their subscriptions must not outlive the account.
    for (auto it = m_layerQueueIds.cbegin(); it != m_layerQueueIds.cend(); ++it) {
        const int removed = calls_queue_remove(it.value());
        if (removed != ZORV_SUCCESS)
            kTag.error(CLString(u"Stop"),
                CLString::format(
                    u"Failed to remove Queue with number '%s' (%s)", CLString(it.key()), ErrorText(removed)));
    }
    // Cleared even where a removal failed, so that QueueIdOf cannot hand out an id from the
    // previous sign-in.
    m_layerQueueIds.clear();
    return stopped;
}

// --- A-number ---

bool KsptCallsService::NormalizeOutgoingNumber(CLString &number)
{
    ConfigurationManager *config = Configuration();
    const QString mode
        = config ? config->GetQString(CM_PROP_MISC_CLIP_SELECTION, QStringLiteral("OFF"), nullptr) : QString("OFF");
    CLString clipId(u"PC");
    if (config)
        config->GetStringValue(CM_PROP_USER_CLIP_ID, clipId);
    const Orbiline::AccountInfo *account = Account();
    KsptCallsServicePrivate::FormatANumber(number, mode, clipId, account ? &account->clips : nullptr);
    return true;
}

// --- queues ---

void KsptCallsService::AddAccountQueues()
{
    static const CLString operation(u"KsptCallsService::AddAccountQueues");
    const Orbiline::AccountInfo *account = Account();
    if (!account)
        return;
    QMap<QString, QString> names;
    GetQueuesDisplayNames(names);
    for (const Orbiline::MonitoredQueueInfo *accountQueue : account->monitoredQueues) {
        int id = accountQueue->queueId;
        // An id of -1 means that the SIP layer does not know the queue yet. calls_queue_add writes
        // the new id into id, and a failure skips this queue while the others go on.
        if (id == -1) {
            const int code = calls_queue_add(accountQueue->number, 0, &id);
            if (code != ZORV_SUCCESS) {
                kTag.error(operation,
                    CLString::format(
                        u"Failed to add Queue with number '%s' (%s)", accountQueue->number, ErrorText(code)));
                continue;
            }
            m_layerQueueIds.insert(accountQueue->number.toQString(), id);
        }
        const CLInteger key(id);
        // An id already in the table keeps its entry, with its state and display name, so a second
        // run does not undo them.
        if (m_queues.get(key))
            continue;
        // The user's stored name comes before the account's. An empty one counts as none, which
        // ChangeQueueDisplayName uses to go back to the account's name.
        const QString stored = names.value(accountQueue->number.toQString());
        auto *queue
            = new QueueInfo(key, stored.isEmpty() ? accountQueue->name : CLString(stored), accountQueue->number);
        if (queue && !m_queues.put(key, queue))
            delete queue;
    }
}

// An account id of 12 gives 12. With -1, a number the layer added as 7 gives 7, and one that was
// never added gives -1.
int KsptCallsService::QueueIdOf(int accountQueueId, const CLString &number) const
{
    return accountQueueId != -1 ? accountQueueId : m_layerQueueIds.value(number.toQString(), -1);
}

// Queues come with the account, so there is no separate sign-in: starting succeeds at once,
// management counts as active, and stopping it or changing its password is refused.
bool KsptCallsService::StartQueuesManagement(const CLString &, const CLString &)
{
    return true;
}

bool KsptCallsService::ChangeQueuesManagementPassword(const CLString &)
{
    return false;
}

bool KsptCallsService::StopQueuesManagement()
{
    return false;
}

bool KsptCallsService::IsQueuesManagementActive()
{
    return true;
}

bool KsptCallsService::RestoreQueuesMonitoring()
{
    const Orbiline::AccountInfo *account = Account();
    if (!account || account->monitoredQueues.isEmpty())
        return false;
    QMap<QString, bool> choices;
    if (!GetQueueMonitoringSettings(choices))
        return false;
    for (const Orbiline::MonitoredQueueInfo *accountQueue : account->monitoredQueues) {
        const int id = QueueIdOf(accountQueue->queueId, accountQueue->number);
        if (id == -1)
            continue;
        QueueInfo *queue = m_queues.get(CLInteger(id));
        if (!queue)
            continue;
        const QString number = accountQueue->number.toQString();
        const bool mandatory = (accountQueue->flags & Orbiline::MonitoredQueueInfo::FlagMandatory) != 0;
        // Monitoring is on unless the user switched it off and the queue allows that. No stored
        // choice gives on, a stored "off" leaves the queue alone, and a stored "off" on a
        // mandatory queue still gives on.
        if (mandatory || !choices.contains(number) || choices.value(number)) {
            // Marked as requested before the request goes out, so that the mark cannot overwrite a
            // state reported in answer to it.
            queue->SetState(QueueInfo::STATE_MONITORING_REQUESTED);
            SetQueueMonitoring(CLInteger(id), true);
        }
    }
    return true;
}

bool KsptCallsService::SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor)
{
    const CLString operation(monitor ? u"ActivateQueueMonitoring" : u"DeactivateQueueMonitoring");
    const int action = monitor ? ACTION_ACTIVATE_QUEUE_MONITORING : ACTION_DEACTIVATE_QUEUE_MONITORING;
    // One queue at a time: an empty list is refused as well as one with several ids.
    if (queueIds.size() != 1) {
        kTag.error(CLString(u"SetQueuesMonitoring"), CLString(u"Invalid number of queues"));
        return false;
    }
    QueueInfo *queue = m_queues.get(queueIds.first());
    if (!queue) {
        kTag.error(operation,
            CLString::format(
                u"Failed to change monitoring for Queue with ID '%d' (not found)", queueIds.first().intValue()));
        AddErrorLogEntry(action, 1);
        return false;
    }
    const bool monitored = queue->GetState() == QueueInfo::STATE_MONITORED;
    if (monitored && (queue->IsMonitored() || queue->IsMonitoringConfirmed())) {
        kTag.error(operation,
            CLString::format(u"Trying to change monitoring for Queue with number '%s' (queue monitoring is "
                             u"mandatory)",
                queue->GetNumber()));
        // Such a queue cannot be changed, so the answer is whether it is already as asked: true
        // for switching on, false for switching off.
        return monitor;
    }
    // Stored before the SIP layer is asked, so RestoreQueuesMonitoring follows the choice at the
    // next start even if the request below fails.
    SetQueueMonitoringSetting(queue->GetNumber(), monitor);
    if (monitored == monitor)
        return true;
    const int code = calls_queue_monitor(queueIds.first().intValue(), monitor ? 1 : 0);
    if (code != ZORV_SUCCESS) {
        kTag.error(operation,
            CLString::format(
                u"Failed to change monitoring for Queue with number '%s' (%s)", queue->GetNumber(), ErrorText(code)));
        AddErrorLogEntry(action, code);
        return false;
    }
    kTag.info(operation, CLString::format(u"Changing monitoring for Queue with number '%s'", queue->GetNumber()));
    // True means that the request was accepted. The queue's state is left as it is here.
    return true;
}

bool KsptCallsService::ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name)
{
    QueueInfo *queue = m_queues.get(queueId);
    if (!queue)
        return false;
    const Orbiline::AccountInfo *account = Account();
    const Orbiline::MonitoredQueueInfo *own = nullptr;
    if (account) {
        for (const Orbiline::MonitoredQueueInfo *accountQueue : account->monitoredQueues) {
            if (accountQueue->number == queue->GetNumber()) {
                own = accountQueue;
                break;
            }
        }
    }
    // A queue of the account given an empty name or the account's own returns to that name; other
    // renames go to the base class. With the account name "Sales", "Desk" is stored as a custom
    // name, while "" and "Sales" clear it.
    if (!own || (!name.isEmpty() && name != own->name))
        return ZorvCallsService::ChangeQueueDisplayName(queueId, name);
    // Storing an empty name rather than a copy lets a later change of the account's name show
    // through at the next start.
    SetQueueDisplayNameSetting(queue->GetNumber(), CLString());
    queue->SetDisplayName(own->name);
    PostEvent(QueueNameChangeEvent(*queue));
    return true;
}

// --- do-not-disturb and forwarding ---

bool KsptCallsService::SetDoNotDisturb(bool on)
{
    // Taken either way: a change asked for while the feature subscription starts is
    // sent once it runs, and the server's NOTIFY confirms it as it does any other.
    const int answer = zorv_set_dnd(on ? 1 : 0);
    if (answer == ZORV_DND_PENDING)
        kTag.info(CLString(u"KsptCallsService::SetDoNotDisturb"),
            CLString(u"Do-not-disturb change pending until the feature subscription runs"));
    return answer == ZORV_DND_APPLIED || answer == ZORV_DND_PENDING;
}

bool KsptCallsService::IsCallsForwardingSupported()
{
    ConfigurationManager *config = Configuration();
    return config ? config->GetBool(CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED, true, nullptr) : true;
}

CLStatusCode KsptCallsService::SetCallsForwardingSettings(int type, const CallsForwardingSettings &settings)
{
    static const CLString operation(u"KsptCallsService::SetCallsForwardingSettings");
    // The range check also guards the type - 1 passed on below, as the SIP layer counts the types
    // from one lower.
    if (type < CallsForwardingSettings::TYPE_UNCONDITIONAL || type > CallsForwardingSettings::TYPE_NO_ANSWER)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    int code = ZORV_SUCCESS;
    if (settings.enabled) {
        // A number is needed for each enabled type, but the ring count is checked for the
        // no-answer type alone.
        if (settings.number.isEmpty()
            || (type == CallsForwardingSettings::TYPE_NO_ANSWER
                && (settings.ringCount < 0 || settings.ringCount > kMaxNoAnswerRingCount)))
            return CLStatusCode(SC_INVALID_ARGUMENT);
        code = zorv_enable_call_forwarding(type - 1, CLString(settings.number), settings.ringCount);
    } else {
        code = zorv_disable_call_forwarding(type - 1);
    }
    // A change asked for while the feature subscription starts is sent once it runs.
    if (code != ZORV_SUCCESS && code != ZORV_REQUEST_PENDING) {
        kTag.error(operation, CLString::format(u"Failed to set calls forwarding (%s)", ErrorText(code)));
        return CLStatusCode(SC_UNKNOWN);
    }
    // Marks that a change is under way, also for a pending request. HandleFeatureNotify needs a
    // valid time here to post CallsForwardingEvent.
    d->state.forwardingChanged = QDateTime::currentDateTime();
    return CLStatusCode();
}

// Answers from the settings already held, without asking the server, so the status, when wanted,
// is success.
CallsForwardingSettings KsptCallsService::GetCallsForwardingSettings(int type, CLStatusCode *status)
{
    if (status)
        *status = CLStatusCode();
    return d->Settings(type);
}

// One report may arrive in several parts. Each part that is not empty is taken in as it comes, and
// the events wait for the last, so that listeners do not see a half-read state. An empty last part
// still completes the report.
void KsptCallsService::HandleFeatureNotify(const CLString &bodyPart, bool last)
{
    static const CLString operation(u"KsptCallsService::OnNotify");
    if (!bodyPart.isEmpty())
        d->processNotifyBody(bodyPart.toQString());
    if (!last)
        return;
    PostEvent(DoNotDisturbEvent(d->state.doNotDisturb));
    if (!d->state.forwardingChanged.isValid()) {
        kTag.trace(operation, CLString(u"No CFW change detected, skipping..."));
        return;
    }
    // The mark is cleared before the event is posted, so one change is announced once. It is
    // cleared too when forwarding is disabled in the configuration, and then no event follows.
    d->state.forwardingChanged = QDateTime();
    kTag.trace(operation, CLString(u"CFW change detected..."));
    if (IsCallsForwardingSupported())
        PostEvent(CallsForwardingEvent());
    else
        kTag.trace(operation, CLString(u"Ignoring CFW change (feature not enabled)..."));
}
