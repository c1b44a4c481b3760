#include "SessionManager.h"

#include "AsyncTaskRunner.h"
#include "CLStringList.h"
#include "Communicator.h"
#include "CommunicatorCLStatusCategory.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConnectionStateRelay.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "LoginManager.h"
#include "OperatorManager.h"
#include "ReconnectTask.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SessionManagerImpl.h"
#include "SessionStateEvent.h"
#include "SettingsManager.h"
#include "SipCoordinator.h"
#include "StorageManager.h"
#include "TestAccount.h"
#include "zorv.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <new>

namespace {

const LogTag kTag(u"SessionManager");

using Registration = SessionManagerImpl::Registration;
using StateByte = SessionManagerImpl::StateByte;

// Communicator error codes.
constexpr int kErrNoNetworkConnection = -2;
constexpr int kErrLogin = -4;
constexpr int kErrServiceUnavailable = -8;
// PJSIP_EFAILEDCREDENTIAL: the digest could not be calculated.
constexpr int kFailedCredential = 171100;

Service *createSessionManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) SessionManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the session entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kSessionServiceId, &createSessionManager);

// The user's own instance of the line (RFC 5626), made once and kept in the user's
// settings: every machine the user signs in on gets one of its own, and a machine
// image copied many times does not give them all the same one.
const CLString kSipInstanceKey(u"SipInstanceId");

CLString sipInstanceId(SettingsManager *settings)
{
    static const CLString operation(u"SessionManager::Start");
    if (!settings)
        return CLString();
    CLString stored;
    if (settings->GetValue(SettingsManager::SCOPE_USER, kSipInstanceKey, stored)) {
        const QUuid kept = QUuid::fromString(stored.toQString());
        if (!kept.isNull())
            return CLString(kept.toString(QUuid::WithoutBraces));
    }
    const CLString made(QUuid::createUuid().toString(QUuid::WithoutBraces));
    settings->SetValue(SettingsManager::SCOPE_USER, kSipInstanceKey, made);
    CLString kept;
    if (!settings->GetValue(SettingsManager::SCOPE_USER, kSipInstanceKey, kept) || kept != made) {
        // Not kept: the next start would send another one, which is worse than the stack's.
        kTag.warning(operation, u"Unable to keep the line's instance id; the SIP stack's own is used");
        return CLString();
    }
    return made;
}

// Appends "@domain" unless the name already carries a domain.
void addDomain(CLString &name, const CLString &domain)
{
    if (name.indexOf(u'@') >= 0)
        return;
    name.append(u'@');
    name.append(domain);
}

// The codecs to register: "g729" variants switch voice activity detection
// and register as plain "g729". Joined with tabs.
CLString registeredCodecs(OperatorManager *operators)
{
    CLStringList codecs;
    if (operators)
        operators->GetAudioCodecs(codecs);
    CLString list;
    bool first = true;
    for (CLString *codec : codecs) {
        if (!first)
            list.append(u'\t');
        first = false;
        if (codec->startsWith(u"g729", true)) {
            set_vad(!codec->equals(u"g729-annexb=no", true));
            list.append(u"g729");
        } else {
            list.append(*codec);
        }
    }
    return list;
}

// The stack log's path with its "${AppDataDir}" or "${UserDataDir}" prefix
// expanded; the user's part is the folder the storage chose for the signed-in
// user, so that the log lies beside the user's data and no login leads outside
// the application-data folder. No path while there is no such folder.
QString stackLogPath(ConfigurationManager *configuration, Communicator *communicator)
{
    QString path = configuration->GetQString(CM_PROP_SIP_STACK_LOG, QString(), nullptr);
    const bool create = configuration->GetBool(CM_PROP_SIP_STACK_LOG_CREATE, false, nullptr);
    if (path.startsWith(QLatin1String("${"))) {
        if (path.startsWith(QLatin1String("${AppDataDir}"))) {
            path = communicator->GetAppDataDir().toQString() + path.mid(13);
        } else if (path.startsWith(QLatin1String("${UserDataDir}"))) {
            StorageManager *storage = communicator->GetStorageManager();
            const QString folder = storage ? storage->GetUserFolder().toQString() : QString();
            if (folder.isEmpty()) {
                kTag.warning(u"SessionManager::Start", u"No user folder for the SIP stack's log");
                return QString();
            }
            path = folder + path.mid(14);
        }
    }
    if (!path.isEmpty() && !create && !QFile::exists(path))
        path.clear();
    return path;
}

} // namespace

SessionManager::SessionManager(ServiceManager *owner)
    : CommunicatorService(kSessionServiceId, owner, -1)
{ }

SessionManager::~SessionManager()
{
    if (!m_impl)
        return;
    ConnectionStateRelay::Instance().Detach(m_impl);
    // A running attempt's lookup must not hold the cancel below.
    m_impl->lookupsStopped = true;
    ReconnectTask *task;
    {
        std::lock_guard<std::mutex> locker(m_impl->m_lock);
        m_impl->reconnectStopped = true;
        task = m_impl->reconnectTask;
    }
    if (task && GetCommunicator())
        GetCommunicator()->GetAsyncTaskRunner()->Cancel(task);
    delete m_impl;
}

bool SessionManager::Init()
{
    m_impl = new SessionManagerImpl(this);
    CLStatusCode status;
    if (!SipCoordinator::Initialize(false, &status))
        kTag.warning(u"SessionManager::Init", u"No SIP coordinator for the connection state!");
    ConnectionStateRelay::Instance().Attach(m_impl);
    SetServiceState(CLStatusCode(), StateByte::NotRegistered);
    return true;
}

CLStatusCode SessionManager::Start()
{
    if (!m_impl)
        return makeStatusCode(SC_BUG);
    std::lock_guard<std::mutex> locker(m_impl->m_startLock);
    // A new sign-in looks names up again, unless its abort came already: the
    // sequence looked before this call, the abort's flag may have come since.
    m_impl->lookupsStopped = false;
    if (GetCommunicator() && GetCommunicator()->GetState().state == Communicator::COMMUNICATOR_START_ABORT)
        m_impl->lookupsStopped = true;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->reconnectStopped = false;
        m_impl->stopRequested = false;
        m_impl->resultOwed = false;
        m_impl->lastFailure = 0;
        // A sign-in takes the proxies of the settings as they are now (an
        // earlier sign-in that failed was not stopped, and left its own).
        m_impl->proxies.clear();
    }
    return startLocked(true);
}

CLStatusCode SessionManager::RunReconnectAttempt()
{
    std::lock_guard<std::mutex> locker(m_impl->m_startLock);
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        if (m_impl->reconnectStopped)
            return CLStatusCode();
    }
    return startLocked(false);
}

void SessionManager::ReconnectAttemptFailed(const CLStatusCode &status)
{
    // A lookup that a sign-out or a quit ended says nothing of the name server,
    // and the sign-out tells the window itself.
    const bool aborted = status == CLStatusCode(SC_ABORTED);
    if (!aborted)
        DNSResolver::rotateNameServer();
    bool owed;
    int failure;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        if (m_impl->reconnectStopped)
            return;
        owed = m_impl->resultOwed;
        failure = m_impl->lastFailure;
        if (m_impl->registrationState != 0)
            m_impl->registrationState = Registration::NotRegistered;
    }
    if (owed) {
        // The attempt continued a sign-in whose proxy refused: that refusal is its outcome.
        SetServiceState(CLStatusCode(), (failure << 8) | StateByte::Pending);
        m_impl->postResult(makeStatusCode(SC_UNKNOWN));
        return;
    }
    if (!aborted)
        GetCommunicator()->GetEventDispatcher()->Post(SessionStateEvent(1, 1, status));
}

void SessionManager::buildProxyList(ConfigurationManager *configuration)
{
    const CLString route(configuration->GetQString(CM_PROP_SIP_CONFIG_ROUTE, QString(), nullptr));
    const CLString altRoute(configuration->GetQString(CM_PROP_SIP_CONFIG_ALTROUTE, QString(), nullptr));
    const QString resolveType = configuration->GetQString(CM_PROP_SIP_CONFIG_ROUTE_RESOLVE_TYPE, QString(), nullptr);
    const int port = configuration->GetInt(CM_PROP_SIP_CONFIG_PORT, 0, nullptr);
    const int altPort = configuration->GetInt(CM_PROP_SIP_CONFIG_ALTPORT, 0, nullptr);

    std::vector<SessionManagerImpl::OutboundProxy> proxies;
    if (resolveType.compare(QLatin1String("SRV"), Qt::CaseInsensitive) == 0) {
        kTag.debug(u"SessionManager::Start", CLString::format(u"Fetching DNS SRV records for %s", route));
        CLStringList hosts;
        CLList<CLInteger> ports;
        if (DNSResolver::QuerySrvRecords(route, hosts, ports)) {
            int index = 0;
            for (CLString *host : hosts) {
                CLInteger *hostPort = index < ports.count() ? ports.get(index) : nullptr;
                const int chosen = hostPort ? hostPort->intValue() : port;
                proxies.push_back({*host, chosen});
                kTag.debug(u"SessionManager::Start", CLString::format(u"-- Found: <%s:%d>", *host, chosen));
                ++index;
            }
        }
    } else {
        proxies.push_back({route, port});
        if (!altRoute.isEmpty())
            proxies.push_back({altRoute, altPort});
    }
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->proxies = std::move(proxies);
        m_impl->currentProxy = 0;
        m_impl->lastGoodProxy = 0;
    }
    const int timeout = configuration->GetInt(CM_PROP_SIP_CONFIG_REGTIMEOUT, 0, nullptr);
    zorv_set_registration_timeout(
        timeout < 0 ? 0 : timeout, configuration->GetBool(CM_PROP_SIP_CONFIG_HALFTIMEREREGISTER, false, nullptr));
    const int expires = configuration->GetInt(CM_PROP_SIP_CONFIG_SESSION_EXPIRES, 0, nullptr);
    zorv_set_session_expires(expires < 0 ? 0u : static_cast<unsigned>(expires));
}

CLStatusCode SessionManager::startLocked(bool signIn)
{
    static const CLString operation(u"SessionManager::Start");
    if (!signIn) {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        // The REGISTER under way answers this request too; another one now would
        // register the line a second time, and both would be granted.
        if (m_impl->registerOutstanding) {
            kTag.debug(operation, u"A registration is under way: nothing is sent");
            return makeStatusCode(SC_PENDING);
        }
        if (m_impl->registrationState == Registration::Registered && m_impl->currentProxy == m_impl->lastGoodProxy)
            return SetServiceState(makeStatusCode(SC_PENDING), StateByte::Registered);
    }

    auto *login = dynamic_cast<LoginManager *>(GetServiceManager()->GetService(kLoginServiceId));
    CLString userName = login ? login->GetLogin() : CLString();
    CLString sipIdentity = login ? login->GetSipIdentity() : CLString();
    const CLString sipPassword = login ? login->GetSipPassword() : CLString();
    if (userName.isEmpty() && !SipCoordinator::GetDigestResponseCalculator()) {
        kTag.error(operation, u"No valid credentials found!");
        return MakeCommunicatorStatus(kErrLogin);
    }

    // The same rule as the login service's, so that the test account never registers.
    if (TestAccount::IsTestAccountName(userName)) {
        if (TestAccount::IsFailurePassword(sipPassword))
            return SetServiceState(makeStatusCode(SC_UNKNOWN), (403 << 8) | StateByte::NotRegistered);
        return SetServiceState(CLStatusCode(), StateByte::NotRegistered);
    }

    auto *configuration
        = dynamic_cast<ConfigurationManager *>(GetServiceManager()->GetService(kConfigurationServiceId));
    if (!configuration)
        return makeStatusCode(SC_BUG);
    const CLString domain(configuration->GetQString(CM_PROP_SIP_CONFIG_DOMAIN, QString(), nullptr));
    if (!domain.isEmpty() && domain.indexOf(u'@') < 0) {
        addDomain(userName, domain);
        addDomain(sipIdentity, domain);
    }
    const CLString realm(configuration->GetQString(CM_PROP_SIP_CONFIG_REALM, QString(), nullptr));

    bool empty;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        empty = m_impl->proxies.empty();
    }
    if (empty)
        buildProxyList(configuration);

    SessionManagerImpl::OutboundProxy proxy {CLString(), 0};
    int index;
    int count;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        count = static_cast<int>(m_impl->proxies.size());
        index = m_impl->currentProxy;
        if (index >= 0 && index < count)
            proxy = m_impl->proxies[index];
    }
    if (count == 0) {
        kTag.error(operation, u"No outbound proxies found!");
        return SetServiceState(makeStatusCode(SC_UNKNOWN), (500 << 8) | StateByte::NotRegistered);
    }

    CLString address;
    if (index >= 0 && index < count) {
        DNSResolver resolver;
        resolver.setStopFlag(&m_impl->lookupsStopped);
        const CLStatusCode lookup = resolver.Lookup(proxy.host, address);
        if (lookup == CLStatusCode(SC_ABORTED)) {
            kTag.debug(operation, CLString::format(u"The lookup of '%s' was stopped", proxy.host));
            return SetServiceState(lookup, StateByte::NotRegistered);
        }
        if (!lookup.isSuccess()) {
            kTag.error(operation, CLString::format(u"Unable to resolve '%s'!", proxy.host));
            return SetServiceState(lookup, StateByte::NotRegistered);
        }
    }
    kTag.debug(operation,
        CLString::format(u"Registering towards outbound-proxy <%s:%d> (%d/%d)", address, proxy.port, index + 1, count));

    auto *operators = dynamic_cast<OperatorManager *>(GetServiceManager()->GetService(kOperatorServiceId));
    const CLString codecs = registeredCodecs(operators);
    configuration->SetStringValue(CM_PROP_SIP_AUDIO_CODECS_CODEC, codecs, false);

    const QString logPath = stackLogPath(configuration, GetCommunicator());
    if (logPath.isEmpty())
        zorv_set_log_file(u"", -1);
    else
        zorv_set_log_file(CLString(QDir::toNativeSeparators(logPath)).toUnicode(),
            configuration->GetInt(CM_PROP_SIP_STACK_LOG_LEVEL, -1, nullptr));

    const int dtmfMask = configuration->GetInt(CM_PROP_SIP_DTMF_SUPPORT, 1, nullptr);
    const int transport = configuration->GetBool(CM_PROP_SIP_CONFIG_USE_TLS, false, nullptr) ? 2
        : configuration->GetBool(CM_PROP_SIP_CONFIG_USE_TCP, false, nullptr)                 ? 1
                                                                                             : 0;
    // The line connects to the address the name servers gave, while the proxy keeps
    // its host name in SIP and for TLS (the name sent and the certificate checked).
    // (The SIP layer takes a proxy name of 5 characters or more: a shorter one goes
    // as its address, as it always did.)
    const CLString &named = proxy.host.length() >= 5 ? proxy.host : address;
    zorv_set_proxy_address(address.toUnicode());
    zorv_set_instance_id(
        sipInstanceId(dynamic_cast<SettingsManager *>(GetServiceManager()->GetService(kSettingsServiceId)))
            .toUnicode());
    // Without a configured realm the credentials answer whichever realm challenges
    // (the SIP layer refuses an empty one).
    {
        // Before the REGISTER leaves: its outcome may come before zorv_register returns.
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->registerOutstanding = true;
        if (signIn)
            m_impl->resultOwed = true;
    }
    // Pending before the REGISTER leaves too: an outcome that comes first, on the
    // stack's thread, only counts for a start that waits for it.
    SetServiceState(CLStatusCode(), StateByte::Pending);
    const int code = zorv_register(sipIdentity.toUnicode(), userName.toUnicode(), sipPassword.toUnicode(),
        realm.isEmpty() ? nullptr : realm.toUnicode(), named.toUnicode(),
        static_cast<unsigned>(proxy.port < 0 ? 0 : proxy.port), dtmfMask, transport, codecs.toUnicode(), 0, nullptr, 0,
        nullptr, nullptr);
    if (code != ZORV_SUCCESS) {
        kTag.error(operation, CLString::format(u"Registration failed: %s", ZorvErrorToString(code)));
        {
            std::lock_guard<std::mutex> fields(m_impl->m_lock);
            m_impl->registerOutstanding = false;
            if (signIn)
                m_impl->resultOwed = false;
        }
        return SetServiceState(makeStatusCode(SC_UNKNOWN), (code << 8) | StateByte::Lost);
    }
    {
        // An outcome that came already set the state it leaves.
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        if (m_impl->registerOutstanding && m_impl->currentProxy == m_impl->lastGoodProxy)
            m_impl->registrationState = Registration::Registering;
    }
    // Operators with third-party pickup (2 or more) let incoming calls be asked about first.
    set_incoming_call_response(configuration->GetInt(CM_PROP_FAC_3PCC_PICKUP_OPTIONS, 0, nullptr) >= 2 ? 3 : 0);
    set_suppress_xfer_refresh(configuration->GetBool(CM_PROP_MISC_SUPRESS_XFER_REFRESH, false, nullptr));
    return makeStatusCode(SC_PENDING);
}

CLStatusCode SessionManager::Stop()
{
    if (!m_impl)
        return CLStatusCode();
    // A reconnect attempt's lookup ends soon, so that the cancel below does not wait for it.
    m_impl->lookupsStopped = true;
    ReconnectTask *task;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->proxies.clear();
        m_impl->reconnectStopped = true;
        m_impl->reconnectAgain = false;
        task = m_impl->reconnectActive ? m_impl->reconnectTask : nullptr;
    }
    // An attempt already running ends before the line is taken down.
    if (task) {
        GetCommunicator()->GetAsyncTaskRunner()->Cancel(task);
        // Taken out of the queue or ended: the next Reconnect schedules afresh.
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->reconnectActive = false;
    }

    const int byte = GetServiceState() & 0xFF;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->resultOwed = false;
        if (byte == StateByte::Unregistering && m_impl->registerOutstanding) {
            m_impl->resultOwed = true;
            return makeStatusCode(SC_PENDING);
        }
        if (byte == StateByte::Pending && m_impl->registerOutstanding) {
            kTag.debug(u"SessionManager::Stop", u"Stop requested while registering");
            m_impl->stopRequested = true;
            m_impl->resultOwed = true;
            return makeStatusCode(SC_PENDING);
        }
    }
    // Unregistering before the un-REGISTER leaves: its answer can arrive on the stack's
    // thread before unregister() returns here, and must find the stop it answers.
    SetServiceState(CLStatusCode(), StateByte::Unregistering);
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->registerOutstanding = true;
        m_impl->resultOwed = true;
    }
    const int code = unregister();
    if (code == ZORV_SUCCESS)
        return makeStatusCode(SC_PENDING);
    // Nothing on the way: a failed start (its outcome came, or the next
    // proxy's attempt was cancelled above) or a lost line ends here. The
    // stack was asked all the same: a line it still holds would refuse the
    // next sign-in.
    if (byte != StateByte::Registered)
        return stopped(CLStatusCode(), StateByte::NotRegistered);
    if (code == ZORV_ERR_NOT_REGISTERED)
        return stopped(makeStatusCode(SC_UNKNOWN), (408 << 8) | StateByte::NotRegistered);
    return stopped(makeStatusCode(SC_UNKNOWN), (code << 8) | StateByte::NotRegistered);
}

CLStatusCode SessionManager::stopped(const CLStatusCode &result, int serviceState)
{
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        m_impl->registerOutstanding = false;
        m_impl->resultOwed = false;
        m_impl->stopRequested = false;
        if (m_impl->registrationState != 0)
            m_impl->registrationState = Registration::NotRegistered;
    }
    return SetServiceState(result, serviceState);
}

bool SessionManager::MapStateToError(int serviceState, int *errorCode)
{
    const int byte = serviceState & 0xFF;
    const int detail = serviceState >> 8;
    int mapped = 0;
    if (byte == StateByte::Pending || byte == StateByte::Registered) {
        if (detail == 401 || detail == 403 || detail == 404 || detail == kFailedCredential)
            mapped = kErrLogin;
        else if (detail == 408)
            mapped = kErrNoNetworkConnection;
        else if (detail >= 400)
            mapped = kErrServiceUnavailable;
    } else if (byte == StateByte::Lost) {
        if (detail == 408)
            mapped = kErrNoNetworkConnection;
        else if (detail >= 400)
            mapped = kErrServiceUnavailable;
    }
    if (mapped == 0)
        return false;
    if (errorCode)
        *errorCode = mapped;
    return true;
}

CLStatusCode SessionManager::Reconnect()
{
    Communicator *communicator = GetCommunicator();
    if (!m_impl || !communicator)
        return makeStatusCode(SC_BUSY);
    ReconnectTask *finished = nullptr;
    ReconnectTask *task;
    {
        std::lock_guard<std::mutex> fields(m_impl->m_lock);
        if (m_impl->reconnectActive) {
            // The running task makes one more attempt when it ends; it is never deleted under itself.
            m_impl->reconnectAgain = true;
            return CLStatusCode();
        }
        task = new (std::nothrow) ReconnectTask(this);
        if (!task)
            return makeStatusCode(SC_BUSY);
        finished = m_impl->reconnectTask;
        m_impl->reconnectTask = task;
        m_impl->reconnectActive = true;
    }
    delete finished;
    if (communicator->GetAsyncTaskRunner()->Schedule(task))
        return CLStatusCode();
    std::lock_guard<std::mutex> fields(m_impl->m_lock);
    m_impl->reconnectActive = false;
    return makeStatusCode(SC_BUSY);
}

bool SessionManager::ReconnectAttemptEnded(ReconnectTask *task)
{
    std::lock_guard<std::mutex> fields(m_impl->m_lock);
    if (m_impl->reconnectTask == task && m_impl->reconnectAgain && !m_impl->reconnectStopped) {
        m_impl->reconnectAgain = false;
        return true;
    }
    m_impl->reconnectAgain = false;
    m_impl->reconnectActive = false;
    return false;
}

int SessionManager::GetRegistrationState() const
{
    if (!m_impl)
        return 0;
    std::lock_guard<std::mutex> fields(m_impl->m_lock);
    return m_impl->registrationState;
}

void SessionManager::AbortNameLookups()
{
    if (m_impl)
        m_impl->lookupsStopped = true;
}
