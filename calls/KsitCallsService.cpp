/*
 * Joins the call server's session (OCP) to the tables and events of the SIP call service.
 * CreateSession builds the session from the settings and StartQueuesManagement opens it. From then
 * on its listener calls drive the rest: stateChanged fills and empties m_queues, queueUpdated
 * changes one entry, and callAdded, callUpdated and callRemoved keep m_incomingCalls in step and
 * post events. A queue is known here by the id QueueIdOf makes from its service number, a call by
 * its reference. The feature codes for pickup, park and conference are read in Start, so they are
 * empty before it.
 */
#include "KsitCallsService.h"

#include "CLQueuedCall.h"
#include "CallsManagerCategory.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "HistoryDestination.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "IncomingCall.h"
#include "IncomingCallEvent.h"
#include "KeyMaterial.h"
#include "LogTag.h"
#include "OcapiMsgLogger.h"
#include "OcpConfigFile.h"
#include "OcpLog.h"
#include "PlaceMarkerFormat.h"
#include "QueueMonitoringEvent.h"
#include "QueueNameChangeEvent.h"
#include "QueuedCallKind.h"
#include "QueuesManagementStateEvent.h"
#include "QuitBudget.h"
#include "ServiceId.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

const LogTag kTag(u"KsitCallsService");

enum EventKind { ADDED = 1, UPDATED = 2, REMOVED = 3 };

// History types of a queued call answered elsewhere: a call with a high bit by its record's kind.
constexpr int kHistoryCall = HistoryEntry::KIND_CALL;
// AddQueuedCallHistory picks among these three for removal reason 1: kind 2 takes 0x101, kind 3
// takes 0x401 and the other kinds take 0x201.
constexpr int kHistoryParkedAnsweredElsewhere = 0x101;
constexpr int kHistoryGroupParkedAnsweredElsewhere = 0x401;
constexpr int kHistoryQueuedAnsweredElsewhere = 0x201;

const QString kAppDataDirMarker = QStringLiteral("${AppDataDir}");
const QString kInstallationConfigFile = QStringLiteral("ocp-config.cfg");
// The session looks the host up with the operator's name servers itself,
// off this thread, before each connection.
const QString kResolveHost = QStringLiteral("resolveHost");

// A call reference becomes part of the number dialled for its pickup: what it
// may hold is what a dialled number may, so that it never changes the address
// ("1@other.example") or adds parameters to it.
constexpr int kMaxReferenceLength = 64;

// Accepts 1 to 64 characters out of ASCII letters, digits and "*#-_.". "12*ab-3" passes; an empty
// text, one of 65 characters, "1@x" and "+12" do not.
bool IsDialableReference(const QString &reference)
{
    if (reference.isEmpty() || reference.size() > kMaxReferenceLength)
        return false;
    for (const QChar c : reference) {
        const char16_t unit = c.unicode();
        // The ranges are spelled out because QChar's own letter and digit tests also accept
        // characters outside ASCII.
        const bool alphanumeric
            = (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
        if (!alphanumeric && unit != u'*' && unit != u'#' && unit != u'-' && unit != u'_' && unit != u'.')
            return false;
    }
    return true;
}

// A format with one "%s" for the call id, from a property whose text holds "%1"; empty when unset.
CLString FacFormat(ConfigurationManager *config, int property, const char16_t *missing, const char16_t *found,
    const CLString &operation)
{
    CLString value;
    // GetStringValue answers 0 on success. A failed read and an empty value end alike: the error
    // is logged and the empty format makes the matching Create...FAC method return false.
    if (!config || config->GetStringValue(property, value) != 0 || value.isEmpty()) {
        kTag.error(operation, CLString(missing));
        return CLString();
    }
    // arg() puts "%s" where "%1" stands, so a property "*12%1" becomes the format "*12%s", ready
    // for PlaceMarkerFormat::apply.
    const CLString format(value.toQString().arg(QStringLiteral("%s")));
    kTag.info(operation, CLString::format(found, format));
    return format;
}

} // namespace

// The log callback is registered before the session is made, so that what the library logs while
// reading the configuration already reaches the program's log. An invalid session gets no
// listeners; Start later refuses to run with it.
KsitCallsService::KsitCallsService(ServiceManager *manager)
    : ZorvCallsService(manager)
{
    ocp::registerLogMsgCallback(OcapiMsgLogger::instance());
    OnSessionThread([this] {
        CreateSession();
        if (m_session && m_session->isValid())
            SetListeners(true);
    });
}

KsitCallsService::~KsitCallsService()
{
    // Capturing this is sound, as OnSessionThread returns after the task has ended or been
    // dropped. The listeners are raw pointers to this object, so they are taken off before the
    // session goes.
    OnSessionThread([this] {
        if (m_session && m_session->isValid())
            SetListeners(false);
        m_session.reset();
    });
    // Unregistered last, so that messages logged while the session closes down still find the
    // logger.
    ocp::unregisterLogMsgCallback(OcapiMsgLogger::instance());
}

void KsitCallsService::OnSessionThread(const std::function<void()> &task)
{
    // The session's socket and timers belong to the GUI thread's event loop;
    // the service sequence may make, stop and delete this back-end on a pool
    // thread, while the GUI thread serves its events.
    QCoreApplication *application = QCoreApplication::instance();
    // On the GUI thread the task runs directly: posting it and then waiting would block the very
    // thread that has to serve it. Without an application object there is no event loop to post
    // to, so it runs here too.
    if (!application || application->thread() == QThread::currentThread()) {
        task();
        return;
    }
    // Queued, with a wait of our own: the call's record then lives and dies on
    // the GUI thread, and the lock orders the task's end before this thread
    // goes on (Qt's blocking call orders them with a wait that race checkers
    // cannot see, as Qt is not built for them).
    //
    // After a quit the GUI thread may serve no more events: the wait then
    // ends with the quit's budget, and a call served later does nothing.
    struct Handover
    {
        std::mutex lock;
        std::condition_variable changed;
        std::function<void()> task; // lock once posted; cleared when the waiter gave up
        bool done = false; // lock
    };
    // Shared between the waiter and the posted closure, because after a quit the waiter may return
    // first and the closure must still find the lock and the empty task.
    auto handover = std::make_shared<Handover>();
    handover->task = task;
    const bool posted = CLQueuedCall::Post(application, [handover] {
        std::unique_lock<std::mutex> taken(handover->lock);
        // Taking the task out under the lock is also the sign that it has begun. It is set to null
        // explicitly because a moved-from std::function has no specified content.
        std::function<void()> run = std::move(handover->task);
        handover->task = nullptr;
        // Empty here means that the waiter gave up and cleared it. The objects the task refers to
        // may be gone by now, so nothing may run.
        if (!run)
            return;
        // Not under the lock: the waiter may give up meanwhile, but
        // it leaves only once the task has begun or been dropped.
        taken.unlock();
        run();
        // Setting done under the lock makes everything the task wrote visible to the waiter once
        // it sees the flag.
        taken.lock();
        handover->done = true;
        handover->changed.notify_all();
    });
    if (!posted) {
        kTag.error(u"OnSessionThread", u"The session step could not be posted to the GUI thread");
        return;
    }
    std::unique_lock<std::mutex> waiting(handover->lock);
    // The condition is tested again after each wake-up, since a condition variable can wake
    // without a notification and a timed wait can end with the task still running.
    while (!handover->done) {
        if (!QuitBudget::IsRunning()) {
            handover->changed.wait(waiting);
            continue;
        }
        // While done is false, an empty task can mean one thing here: the GUI thread took it. The
        // waiter's own clearing below returns at once and does not come back to this test.
        const bool begun = !handover->task;
        if (begun) {
            // Once begun, the task must end before this thread goes on.
            handover->changed.wait(waiting);
            continue;
        }
        const int left = QuitBudget::RemainingMs();
        if (left == 0) {
            // Cleared under the lock, so the GUI thread either took the task before this point,
            // and is waited for, or finds it empty later. Both threads cannot believe they own it.
            handover->task = nullptr;
            kTag.warning(u"OnSessionThread", u"The GUI thread serves no events after the quit: session step dropped");
            return;
        }
        // Sleeps until the task ends or the remaining budget has passed; the next turn of the loop
        // decides which it was. With 300 ms left it waits 300 ms at most before looking again.
        handover->changed.wait_for(waiting, std::chrono::milliseconds(left));
    }
}

// Keeps the id within a positive 32-bit integer: "49301234567" gives 49301234567 % 1000000000 =
// 301234567. Text that is no number, or is too large for 64 bits, gives 0. Numbers that agree in
// their last nine digits share one id, so the full service number is kept in QueueInfo for the
// session and the settings.
CLInteger KsitCallsService::QueueIdOf(const QString &serviceNumber)
{
    bool ok = false;
    const qint64 number = serviceNumber.toLongLong(&ok, 10);
    const qint64 lastDigits = ok ? number % 1000000000 : 0;
    return CLInteger(static_cast<int32_t>(static_cast<uint32_t>(lastDigits) & 0x7fffffffu));
}

// Returns the stored id or makes one from a fresh UUID without braces and dashes, 32 hexadecimal
// digits, and stores it so that later sessions present the same host id. Without a configuration
// manager each call makes a new one.
CLString KsitCallsService::InstallationId()
{
    ConfigurationManager *config = Configuration();
    CLString id;
    if (config && config->GetStringValue(CM_PROP_INSTALATION_UUID, id) == 0 && !id.isEmpty())
        return id;
    QString made = QUuid::createUuid().toString();
    made.remove(QLatin1Char('{')).remove(QLatin1Char('-')).remove(QLatin1Char('}'));
    id = CLString(made);
    if (config)
        config->SetStringValue(CM_PROP_INSTALATION_UUID, id, true);
    return id;
}

// The map is both input and output: "configFile" must be set by the caller, the cipher and key are
// added here, and CreateSession hands the same map on to the session after a successful load.
bool KsitCallsService::LoadConnection(QMap<QString, QString> &params, const CLString &key)
{
    params.insert(QStringLiteral("configFileEncryption"), QStringLiteral("AES"));
    params.insert(QStringLiteral("configFileEncryptionKey"), key.toQString());
    return ocp::loadConfigFile(params);
}

QString KsitCallsService::InstallationConfigFile()
{
    // Beside the program, then in the user's own data; never the working
    // folder, which may be one that other users can write.
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    if (GetCommunicator())
        folders << GetCommunicator()->GetAppDataDir().toQString();
    // The first folder that holds the file wins, so a file beside the program hides one in the
    // user's data.
    for (const QString &folder : qAsConst(folders)) {
        const QString path = QDir(folder).filePath(kInstallationConfigFile);
        if (QFileInfo::exists(path))
            return path;
    }
    // With no file found the path beside the program is still returned, so the load that follows
    // fails on a definite name. The result is empty when neither folder is known.
    return folders.isEmpty() ? QString() : QDir(folders.first()).filePath(kInstallationConfigFile);
}

// Tries the cached remote settings first and the installation's file second, and stops at the
// first session it keeps. An invalid session can be the result, which is why the other methods
// test isValid() as well as the pointer.
void KsitCallsService::CreateSession()
{
    ConfigurationManager *config = Configuration();
    // First the remote settings the operator sent at sign-in.
    CLString cache;
    if (config)
        config->GetStringValue(CM_PROP_REMOTE_SETTINGS_CACHE, cache);
    QString path = cache.toQString().trimmed();
    // The marker counts at the start of the path and is replaced there: "${AppDataDir}/a.cfg"
    // becomes the application data folder followed by "/a.cfg".
    if (path.startsWith(kAppDataDirMarker) && GetCommunicator())
        path.replace(0, kAppDataDirMarker.size(), GetCommunicator()->GetAppDataDir().toQString());
    if (!path.isEmpty()) {
        QMap<QString, QString> params {{QStringLiteral("configFile"), path}};
        // Sign-in writes the cache with the operators key.
        if (LoadConnection(params, KeyMaterial::OperatorsKey())) {
            params.insert(kResolveHost, QStringLiteral("true"));
            params.insert(QStringLiteral("hostId"), InstallationId().toQString());
            m_session.reset(new (std::nothrow) ocp::OcpSession(QStringLiteral(":raw:"), params));
        }
    }
    // An invalid session from the cache is dropped here, to let the installation's file be tried,
    // when the remote settings are not required. When they are, which is the default, it stays and
    // Start reports the configuration error.
    if (m_session && !m_session->isValid() && config
        && !config->GetBool(CM_PROP_REMOTE_SETTINGS_REQUIRED, true, nullptr))
        m_session.reset();
    if (m_session)
        return;
    // Then the installation's own file.
    QMap<QString, QString> params {{QStringLiteral("hostId"), InstallationId().toQString()},
        {QStringLiteral("configFile"), InstallationConfigFile()}};
    if (LoadConnection(params, KeyMaterial::OcpKey())) {
        params.insert(kResolveHost, QStringLiteral("true"));
        m_session.reset(new (std::nothrow) ocp::OcpSession(QStringLiteral(":raw:"), params));
    } else {
        // Reached when the file could not be loaded. A session is made all the same, from the name
        // "ocp-config", and its isValid() decides whether it can be used.
        m_session.reset(new (std::nothrow) ocp::OcpSession(QStringLiteral("ocp-config"), params));
    }
}

void KsitCallsService::SetListeners(bool on)
{
    m_session->setStateListener(on ? this : nullptr);
    m_session->setQueuesListener(on ? this : nullptr);
    m_session->setCallsListener(on ? this : nullptr);
}

CLStatusCode KsitCallsService::Start()
{
    static const CLString operation(u"Start");
    // Tested before the base class starts, so a missing configuration leaves no SIP service
    // running behind the error.
    if (!m_session || !m_session->isValid()) {
        kTag.error(operation, CLString(u"No usable call-server (OCP) configuration"));
        return CLStatusCode(fnk::manager_sc::CallsManagerCategory::ERR_INVALID_OCP_CONFIG,
            fnk::manager_sc::CallsManagerCategory::instance());
    }
    const CLStatusCode result = ZorvCallsService::Start();
    if (result != CLStatusCode())
        return result;
    ConfigurationManager *config = Configuration();
    // Missing feature codes do not fail the start. They are logged, and the action concerned is
    // refused or, for conferences, left to the base class.
    m_pickupFormat = FacFormat(config, CM_PROP_FAC_3PCC_PICKUP, u"Could not build pickup FAC formater!",
        u"Pickup FAC formater is '%s'", operation);
    m_parkFormat = FacFormat(
        config, CM_PROP_FAC_3PCC_PARK, u"Could not build park FAC formater!", u"Park FAC formater is '%s'", operation);
    m_conferenceFac = CLString();
    if (!config || config->GetStringValue(CM_PROP_SIP_CONFIG_CONFERENCE_FAC, m_conferenceFac) != 0
        || m_conferenceFac.isEmpty()) {
        m_conferenceFac = CLString();
        kTag.error(operation, CLString(u"Could not get conference FAC!"));
    } else {
        kTag.info(operation, CLString::format(u"Conference FAC is '%s'", m_conferenceFac));
    }
    return result;
}

CLStatusCode KsitCallsService::Stop()
{
    static const CLString operation(u"Stop");
    // The listeners come off before the close, so closing does not come back through stateChanged
    // and no state event is posted for it. The base service stops after the session step.
    OnSessionThread([this] {
        if (m_session && m_session->isValid()) {
            SetListeners(false);
            if (m_session->state() != ocp::OcpSession::STATE_CLOSED && m_session->close() != 0)
                kTag.error(operation, CLString(u"Could not close open session!"));
        }
    });
    ZorvCallsService::Stop();
    return CLStatusCode();
}

bool KsitCallsService::CreatePickupFAC(const CLString &callId, CLString &fac)
{
    static const CLString operation(u"CreatePickupFAC");
    // The reference comes from the call server and is about to be dialled, so it is checked before
    // the format is filled. With "*12%s" the reference "ab7" gives "*12ab7".
    if (!IsDialableReference(callId.toQString())) {
        kTag.error(operation, CLString::format(u"Call id '%s' cannot be part of a pickup code", callId));
        return false;
    }
    return !m_pickupFormat.isEmpty() && PlaceMarkerFormat::apply(m_pickupFormat, {callId}, fac, kTag, operation);
}

bool KsitCallsService::CreateParkFAC(const CLString &callId, CLString &fac)
{
    static const CLString operation(u"CreateParkFAC");
    return !m_parkFormat.isEmpty() && PlaceMarkerFormat::apply(m_parkFormat, {callId}, fac, kTag, operation);
}

bool KsitCallsService::StartQueuesManagement(const CLString &user, const CLString &password)
{
    if (!m_session || !m_session->isValid())
        return false;
    // The session takes the agent's number without its leading "+", so "+49301234" signs in as
    // "49301234". Credentials are set before open(), which is not called if they are refused.
    QString agent = user.toQString();
    if (agent.startsWith(QLatin1Char('+')))
        agent.remove(0, 1);
    // True tells that opening was accepted. The queues are there once stateChanged reports
    // STATE_OPEN, the same state IsQueuesManagementActive asks for.
    return m_session->setCredentials(agent, password.toQString()) == 0 && m_session->open() == 0;
}

bool KsitCallsService::ChangeQueuesManagementPassword(const CLString &password)
{
    return m_session && m_session->isValid() && m_session->changePassword(password.toQString()) == 0;
}

bool KsitCallsService::StopQueuesManagement()
{
    return m_session && m_session->isValid() && m_session->close() == 0;
}

bool KsitCallsService::IsQueuesManagementActive()
{
    return m_session && m_session->isValid() && m_session->state() == ocp::OcpSession::STATE_OPEN;
}

bool KsitCallsService::SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor)
{
    if (queueIds.isEmpty())
        return true;
    QSet<QString> numbers;
    // Unknown ids are skipped, and the known ones go to the session in a single request. A list of
    // unknown ids alone gives false, while an empty list gave true above.
    for (const CLInteger &id : queueIds) {
        QueueInfo queue;
        if (!GetQueue(id, queue))
            continue;
        // The choice is stored before the session is asked, so it is kept even if the request
        // fails; stateChanged reads it back the next time the session opens.
        SetQueueMonitoringSetting(queue.GetNumber(), monitor);
        numbers.insert(queue.GetNumber().toQString());
    }
    return !numbers.isEmpty() && m_session && m_session->isValid() && m_session->monitorQueues(numbers, monitor) == 0;
}

bool KsitCallsService::ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name)
{
    QueueInfo *queue = m_queues.get(queueId);
    if (!queue)
        return false;
    SetQueueDisplayNameSetting(queue->GetNumber(), name);
    // Looked up afresh after the setting is written instead of relying on the pointer from before
    // that call. If the queue has gone, the stored name stays and no event is posted.
    queue = m_queues.get(queueId);
    if (!queue)
        return false;
    queue->SetDisplayName(name);
    PostEvent(QueueNameChangeEvent(*queue));
    return true;
}

bool KsitCallsService::StartConference()
{
    // Without a conference code the base class builds the conference itself; with one, the code is
    // dialled and the server does it.
    if (m_conferenceFac.isEmpty())
        return ZorvCallsService::StartConference();
    return DialFac(m_conferenceFac, 0);
}

bool KsitCallsService::RemoveFromConference(const CLString &, UserData)
{
    return false;
}

// --- session listeners ---

void KsitCallsService::stateChanged(ocp::OcpSession::State state)
{
    static const CLString operation(u"stateChanged");
    kTag.debug(operation, CLString::format(u"State changed to '%d'", int(state)));
    m_withdrawnWithQueue.clear(); // the session tells of the withdrawn calls right after their queue
    switch (state) {
    case ocp::OcpSession::STATE_OPEN: {
        // The table is rebuilt from the session's list at each opening, so entries from an earlier
        // connection do not linger.
        m_queues.clear();
        QSet<ocp::OcpQueue> queues;
        m_session->queues(queues);
        QMap<QString, QString> names;
        QMap<QString, bool> choices;
        GetQueuesDisplayNames(names);
        GetQueueMonitoringSettings(choices);
        for (const ocp::OcpQueue &queue : qAsConst(queues)) {
            const QString number = queue.serviceNumber();
            // A queue without a stored name gets an empty display name, as value() gives a default
            // for a missing key.
            auto *info = new QueueInfo(QueueIdOf(number), CLString(names.value(number)), CLString(number));
            // What the server says comes first. The stored choice is looked at for a queue that is
            // not monitored, and there it marks the user's wish without starting the monitoring.
            if (queue.isMonitored())
                info->SetState(queue.state() == 1 ? QueueInfo::STATE_MONITORED_CONFIRMED : QueueInfo::STATE_MONITORED);
            else
                info->SetState(
                    choices.value(number) ? QueueInfo::STATE_STORED_CHOICE_MONITOR : QueueInfo::STATE_NOT_MONITORED);
            // The table owns the entries it accepts; one it refuses still belongs to this code and
            // must be deleted.
            if (!m_queues.put(info->GetId(), info))
                delete info;
        }
        // The first argument is the management state: 2 for open, 1 while a password change is
        // awaited and 0 for closed, where the second argument carries the reason.
        PostEvent(QueuesManagementStateEvent(2, 0));
        break;
    }
    case ocp::OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        PostEvent(QueuesManagementStateEvent(1, 0));
        break;
    case ocp::OcpSession::STATE_CLOSED: {
        kTag.debug(operation, CLString(u"OcpSession::STATE_CLOSED"));
        // The session forgot its calls: none of them can be answered any more.
        QList<CLInteger> queueIds;
        for (QueueInfo *queue : m_queues.values())
            queueIds.append(queue->GetId());
        // Calls go while their queues are still in the table, and the ids were copied out first so
        // that no QueueInfo pointer is held while events are posted.
        for (const CLInteger &queueId : qAsConst(queueIds))
            RemoveQueuedCallsOf(queueId);
        m_queues.clear();
        const int error = m_session->lastError();
        const int reason = QueuesManagementStateEvent::ClosedReason(error);
        kTag.debug(operation, CLString::format(u"Sending event [sessionError: '%d' / reason: '%d']", error, reason));
        PostEvent(QueuesManagementStateEvent(0, reason));
        break;
    }
    default:
        break;
    }
}

QList<CLString> KsitCallsService::RemoveQueuedCallsOf(const CLInteger &queueId)
{
    QList<CLString> ids;
    // Two passes: the ids are gathered first because removing a call while walking the table would
    // change what is being walked.
    for (IncomingCall *call : m_incomingCalls.values())
        if (call->GetInfo().GetQueueId().intValue() == queueId.intValue())
            ids.append(call->GetInfo().GetId());
    for (const CLString &id : qAsConst(ids)) {
        IncomingCall *call = m_incomingCalls.remove(id);
        if (!call)
            continue;
        // A dismissed call leaves without a REMOVED event. Its id is still among those returned,
        // since the session will report its removal too.
        if (!call->IsDismissed())
            PostEvent(IncomingCallEvent(call->GetInfo(), REMOVED, 0));
        delete call;
    }
    return ids;
}

void KsitCallsService::queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &previous)
{
    static const CLString operation(u"queueUpdated");
    QueueInfo *info = m_queues.get(QueueIdOf(queue.serviceNumber()));
    if (!info)
        return;
    const bool active = queue.isMonitored();
    if (!active) {
        // The ids are remembered so that callRemoved and callUpdated can tell these expected late
        // reports from calls that are really unknown.
        for (const CLString &id : RemoveQueuedCallsOf(info->GetId()))
            m_withdrawnWithQueue.insert(id.toQString());
    }
    info->SetState(active ? QueueInfo::STATE_MONITORED : QueueInfo::STATE_NOT_MONITORED);
    if (queue.monitoringResult() != 0) {
        // The earlier state shows which change failed: a queue that was monitored failed to be
        // switched off, one that was not failed to be switched on.
        AddErrorLogEntry(previous.isMonitored() ? ACTION_DEACTIVATE_QUEUE_MONITORING : ACTION_ACTIVATE_QUEUE_MONITORING,
            queue.monitoringResult());
        kTag.error(
            operation, CLString::format(u"Failed to toggle monitoring on queue '%s'", CLString(queue.serviceNumber())));
    }
    info->SetMonitored(queue.state() == 1);
    bool changed = false;
    // Set for a monitored queue whose state moved, or which has just become monitored in state 1.
    // Going from unmonitored to monitored with state 1 on both sides gives true; a repeated report
    // of a monitored queue in state 1 gives false.
    if (active)
        changed = queue.state() != previous.state() || (queue.state() == 1 && !previous.isMonitored());
    PostEvent(QueueMonitoringEvent(*info, changed));
}

void KsitCallsService::callAdded(const QString &serviceNumber, const ocp::OcpCall &call)
{
    static const CLString operation(u"callAdded");
    const CLInteger queueId = QueueIdOf(serviceNumber);
    // Status 3 with this user as the agent is taken as a pickup of ours that failed and put the
    // call back, so it is logged as a failed answer and then offered again below.
    if (call.status() == 3 && m_session && call.agent() == m_session->config().user()) {
        kTag.error(operation, CLString::format(u"Failed to pickup call with id '%s'", CLString(call.callReference())));
        AddErrorLogEntry(ACTION_ANSWER_QUEUED_CALL, -1);
    }
    CLDateTime entered;
    entered.setSeconds(call.queueEntryTime());
    auto *record = new (std::nothrow)
        IncomingCall(CLString(call.callReference()), queueId, entered, CLString(call.callingParty()),
            IncomingCallInfo::SOURCE_OFFERED, AddedQueuedCallKind(call.status()), call.priority(), CLString());
    if (!record)
        return;
    const IncomingCallInfo info = record->GetInfo();
    // The call is live again, so a later miss on this reference must count as an error and no
    // longer as a withdrawal.
    m_withdrawnWithQueue.remove(call.callReference());
    // The same reference may already be in the table, for instance after a move from another
    // queue. The old record is deleted first, and deleting null is harmless when there was none.
    delete m_incomingCalls.remove(info.GetId());
    if (!m_incomingCalls.put(info.GetId(), record)) {
        delete record;
        return;
    }
    PostEvent(IncomingCallEvent(info, ADDED, 0));
}

void KsitCallsService::callUpdated(const QString &, const ocp::OcpCall &call)
{
    static const CLString operation(u"callUpdated");
    const CLString id(call.callReference());
    IncomingCall *found = m_incomingCalls.get(id);
    if (!found) {
        if (m_withdrawnWithQueue.contains(call.callReference()))
            kTag.debug(operation, CLString::format(u"Call with id '%s' was withdrawn with its queue", id));
        else
            kTag.error(operation, CLString::format(u"Call with id '%s' not found", id));
        return;
    }
    // Later changes to a dismissed call are ignored, so no UPDATED event brings it up again.
    if (found->IsDismissed())
        return;
    CLDateTime entered;
    entered.setSeconds(call.queueEntryTime());
    const IncomingCallInfo &old = found->GetInfo();
    // The new record is built in full before the old one is deleted, because old refers into it.
    // If the allocation fails, the existing record stays as it was.
    auto *record = new (std::nothrow) IncomingCall(id, old.GetQueueId(), entered, old.GetNumber(),
        IncomingCallInfo::SOURCE_OFFERED, QueuedCallKind(call.status()), call.priority(), CLString());
    if (!record)
        return;
    const IncomingCallInfo info = record->GetInfo();
    delete m_incomingCalls.remove(id);
    if (!m_incomingCalls.put(id, record)) {
        delete record;
        return;
    }
    PostEvent(IncomingCallEvent(info, UPDATED, 0));
}

void KsitCallsService::callRemoved(const QString &serviceNumber, const QString &callReference, int reason)
{
    static const CLString operation(u"callRemoved");
    const CLString id(callReference);
    IncomingCall *found = m_incomingCalls.get(id);
    if (!found) {
        // The session tells of the calls of a queue whose monitoring stopped after
        // the queue's change, which withdrew them here already.
        if (m_withdrawnWithQueue.remove(callReference))
            kTag.debug(operation, CLString::format(u"Call with id '%s' was withdrawn with its queue", id));
        else
            kTag.error(operation, CLString::format(u"Call with id '%s' not found", id));
        return;
    }
    // When a call moves from queue A to queue B, callAdded for B has already replaced the record.
    // The removal then reported for A does not match B's id and must leave the record alone.
    if (found->GetInfo().GetQueueId().intValue() != QueueIdOf(serviceNumber).intValue()) {
        // The call moved on to another queue, where it still waits.
        kTag.debug(operation,
            CLString::format(u"Call with id '%s' left queue '%s' for another one", id, CLString(serviceNumber)));
        return;
    }
    if (found->IsDismissed())
        return;
    // The info is copied out for the event and the history entry, and the record is deleted last.
    const IncomingCallInfo info(found->GetInfo());
    PostEvent(IncomingCallEvent(info, REMOVED, reason));
    if (reason != 1 && reason != 2 && reason != 3 && reason != 4)
        kTag.error(operation, CLString::format(u"Call removed with reason: %d", reason));
    AddQueuedCallHistory(info, serviceNumber, reason);
    delete m_incomingCalls.remove(id);
}

void KsitCallsService::AddQueuedCallHistory(const IncomingCallInfo &call, const QString &serviceNumber, int reason)
{
    int type = kHistoryCall;
    int termination = HistoryEntry::TERM_ERROR;
    switch (reason) {
    case 1:
        // This user asked for the pickup, so the call was not answered elsewhere and gets no such
        // entry here.
        if (call.GetSource() == IncomingCallInfo::SOURCE_PICKUP_REQUESTED)
            return;
        termination = HistoryEntry::TERM_ANSWERED_ELSEWHERE;
        type = call.GetKind() == 2 ? kHistoryParkedAnsweredElsewhere
            : call.GetKind() == 3  ? kHistoryGroupParkedAnsweredElsewhere
                                   : kHistoryQueuedAnsweredElsewhere;
        break;
    case 2:
        termination = HistoryEntry::TERM_ABANDONED;
        break;
    case 3:
    case 4:
        termination = HistoryEntry::TERM_IGNORED;
        break;
    // An unknown reason is still recorded, as a plain call that ended with TERM_ERROR.
    default:
        break;
    }
    auto *history = dynamic_cast<HistoryManager *>(FindService(kHistoryServiceId));
    if (!history)
        return;
    auto *entry = new (std::nothrow) HistoryEntry(call.GetNumber(), call.GetDisplayName(), type, true);
    if (!entry)
        return;
    // The entry is finished before AddEntry, which takes it over; it must not be touched
    // afterwards. If the destination cannot be allocated, the entry is stored without one.
    entry->SetTerminationReason(termination);
    if (auto *destination
        = new (std::nothrow) HistoryDestination(CLString(), CLString(QStringLiteral("+") + serviceNumber)))
        entry->AddDestination(destination);
    CLInteger entryId(0);
    history->AddEntry(entry, entryId); // takes the entry
}
