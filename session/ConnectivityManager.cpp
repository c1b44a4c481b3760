#include "ConnectivityManager.h"

#include "AutoUpdateManager.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConnectivityManagerCategory.h"
#include "DNSResolver.h"
#include "HTTPHelper.h"
#include "LogTag.h"
#include "NetworkHelpers.h"
#include "RemoteSettingValue.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SessionManager.h"
#include "SipCoordinator.h"
#include "SystemNameServers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

const LogTag kTag(u"ConnectivityManager");

constexpr int kDnsPort = 53;
constexpr unsigned kSoundDevicesWaitMs = 5000;

enum DnsMethod {
    DnsGatewayOrSystemServers = 0,
    DnsSystem = 1,
    DnsConfigured = 2,
};

Service *createConnectivityManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) ConnectivityManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the connectivity entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kConnectivityServiceId, &createConnectivityManager);

bool appendServer(CLStringList &addresses, CLList<CLInteger> &ports, const CLString &address, int port)
{
    auto *portItem = new CLInteger(port);
    if (!portItem || !addresses.append(address)) {
        delete portItem;
        return false;
    }
    if (!ports.add(portItem)) {
        delete portItem;
        delete addresses.removeAt(addresses.count() - 1);
        return false;
    }
    return true;
}

} // namespace

class ConnectivityManagerImpl final : public HTTPHelper::DestructionHandler
{
public:
    // One abortActiveRequests under way, on the stack of its thread.
    struct Round
    {
        std::vector<HTTPHelper *> pending; // still to abort
        HTTPHelper *current = nullptr; // its Abort runs now, outside the lock
        std::thread::id thread = std::this_thread::get_id();
    };

    void OnHTTPHelperDestroyed(HTTPHelper *helper) override
    {
        std::unique_lock<std::mutex> locker(lock);
        helpers.erase(helper);
        for (Round *round : rounds)
            round->pending.erase(
                std::remove(round->pending.begin(), round->pending.end(), helper), round->pending.end());
        // An Abort on another thread uses the helper until it returns; it
        // needs no lock of ours to return. On the aborting thread itself the
        // helper is never destroyed from inside its own Abort.
        abortEnded.wait(locker, [&] { return !isBeingAborted(helper, std::this_thread::get_id()); });
    }

    // Under the lock: an abort on a thread other than except runs the helper's Abort now.
    bool isBeingAborted(const HTTPHelper *helper, std::thread::id except = std::thread::id()) const
    {
        return std::any_of(rounds.begin(), rounds.end(),
            [&](const Round *round) { return round->current == helper && round->thread != except; });
    }

    std::mutex lock;
    std::condition_variable abortEnded;
    std::unordered_set<HTTPHelper *> helpers; // not owned
    std::vector<Round *> rounds;
};

ConnectivityManager::ConnectivityManager(ServiceManager *owner)
    : ConnectivityManager(owner, Platform())
{ }

ConnectivityManager::ConnectivityManager(ServiceManager *owner, const Platform &platform)
    : CommunicatorService(kConnectivityServiceId, owner, -1)
    , m_impl(new ConnectivityManagerImpl)
    , m_platform(platform)
{ }

ConnectivityManager::~ConnectivityManager()
{
    {
        // A helper that outlives the service must not call back into it.
        std::lock_guard<std::mutex> locker(m_impl->lock);
        for (HTTPHelper *helper : m_impl->helpers)
            helper->SetDestructionHandler(nullptr);
    }
    delete m_impl;
    SipCoordinator::DeleteInstance();
}

bool ConnectivityManager::readMacAddress(const CLString &operation, const char16_t *message)
{
    CLString address;
    if (!getPrimaryMacAddress(address, m_platform.network)) {
        kTag.error(operation, u"Could not obtain primary MAC Address");
        return false;
    }
    if (auto *configuration = GetServiceManager()->GetService(kConfigurationServiceId)) {
        if (auto *store = dynamic_cast<ConfigurationManager *>(configuration))
            store->SetStringValue(CM_PROP_MAC_ADDRESS, address, true);
    }
    kTag.info(operation, CLString::format(message, address));
    return true;
}

CLStatusCode ConnectivityManager::Setup()
{
    static const CLString operation(u"ConnectivityManager::Setup");
    readMacAddress(operation, u"MAC Address is %s");
    CLStatusCode status;
    if (!SipCoordinator::Initialize(true, &status))
        return status;
    configureNameservers();
    return CLStatusCode();
}

CLStatusCode ConnectivityManager::Start()
{
    static const CLString operation(u"ConnectivityManager::Start");
    // The first call should sound on the user's devices, which the stack lists
    // after its start without holding the window; the sign-in waits for them.
    if (!SipCoordinator::WaitForSoundDevices(kSoundDevicesWaitMs))
        kTag.warning(operation, u"Sound devices are not listed yet: calls use no sound card until they are");
    if (!readMacAddress(operation, u"Using MAC Address: %s"))
        return MakeConnectivityManagerStatus(fnk::manager_sc::ConnectivityManagerCategory::ERR_NO_PRIMARY_MAC_ADDRESS);
    return configureNameservers();
}

CLStatusCode ConnectivityManager::Stop()
{
    std::lock_guard<std::mutex> locker(m_impl->lock);
    // An abort under way leaves the helpers it has not reached yet.
    for (ConnectivityManagerImpl::Round *round : m_impl->rounds)
        round->pending.clear();
    if (!m_impl->helpers.empty()) {
        kTag.warning(u"ConnectivityManager::Stop", u"Not all HTTP helpers were destroyed");
        // They belong to their creators; they just stop reporting here, but
        // for one being aborted now, whose destruction still waits for that.
        auto &helpers = m_impl->helpers;
        for (auto it = helpers.begin(); it != helpers.end();) {
            if (m_impl->isBeingAborted(*it)) {
                ++it;
                continue;
            }
            (*it)->SetDestructionHandler(nullptr);
            it = helpers.erase(it);
        }
    }
    return CLStatusCode();
}

HTTPHelper *ConnectivityManager::CreateHTTPHelper(bool track)
{
    auto *helper = new (std::nothrow) HTTPHelper(GetCommunicator());
    if (!helper || !track)
        return helper;
    std::lock_guard<std::mutex> locker(m_impl->lock);
    try {
        m_impl->helpers.insert(helper);
    } catch (const std::bad_alloc &) {
        delete helper;
        return nullptr;
    }
    helper->SetDestructionHandler(m_impl);
    return helper;
}

CLStatusCode ConnectivityManager::abortActiveRequests()
{
    // Nor does a sign-out or a quit wait for a name server that stays silent.
    if (auto *session = dynamic_cast<SessionManager *>(GetServiceManager()->GetService(kSessionServiceId)))
        session->AbortNameLookups();
    if (auto *updates = dynamic_cast<AutoUpdateManager *>(GetServiceManager()->GetService(kAutoUpdateServiceId)))
        updates->AbortNameLookups();
    int aborted = 0;
    // The helpers are aborted outside the lock: a cancelled request reports at
    // once, on this thread, and that report may go on with the sign-in
    // sequence, create or delete helpers, or stop this service.
    ConnectivityManagerImpl::Round round;
    std::unique_lock<std::mutex> locker(m_impl->lock);
    if (m_impl->helpers.empty())
        return makeStatusCode(SC_NOT_FOUND);
    try {
        round.pending.assign(m_impl->helpers.begin(), m_impl->helpers.end());
        m_impl->rounds.push_back(&round);
    } catch (const std::bad_alloc &) {
        return makeStatusCode(SC_NO_MEMORY);
    }
    while (!round.pending.empty()) {
        round.current = round.pending.back();
        round.pending.pop_back();
        locker.unlock();
        if (round.current->Abort())
            ++aborted;
        locker.lock();
        round.current = nullptr;
        m_impl->abortEnded.notify_all();
    }
    m_impl->rounds.erase(std::find(m_impl->rounds.begin(), m_impl->rounds.end(), &round));
    locker.unlock();
    if (aborted > 0)
        kTag.debug(u"ConnectivityManager::abortActiveRequests",
            CLString::format(u"Aborted %d HttpHelper(s) successfully!", aborted));
    return CLStatusCode();
}

CLStatusCode ConnectivityManager::configureNameservers()
{
    static const CLString operation(u"ConnectivityManager::configureNameservers");
    auto *configuration = GetServiceManager()->GetService(kConfigurationServiceId)
        ? dynamic_cast<ConfigurationManager *>(GetServiceManager()->GetService(kConfigurationServiceId))
        : nullptr;
    int method = DnsGatewayOrSystemServers;
    if (configuration)
        method = configuration->GetInt(CM_PROP_DNS_METHOD, DnsGatewayOrSystemServers, nullptr);
    kTag.trace(operation, CLString::format(u"Stored resolution method is: %d!", method));

    const bool known = method == DnsGatewayOrSystemServers || method == DnsSystem || method == DnsConfigured;
    DNSResolver::SetUseSystemResolver(known ? method : DnsSystem);
    if (method == DnsSystem) {
        kTag.debug(operation, u"Setting Default System DNS as resolver!");
        return CLStatusCode();
    }
    if (!known) {
        kTag.warning(operation, u"Unknown DNS resolver type. Defaulting to System DNS!");
        return CLStatusCode();
    }

    CLStringList addresses;
    CLList<CLInteger> ports;
    if (method == DnsConfigured) {
        const struct
        {
            int address;
            int port;
        } servers[] = {{CM_PROP_DNS_PRIMARY_ADDRESS, CM_PROP_DNS_PRIMARY_PORT},
            {CM_PROP_DNS_SECONDARY_ADDRESS, CM_PROP_DNS_SECONDARY_PORT}};
        for (const auto &server : servers) {
            const CLString address(configuration->GetQString(server.address, QString(), nullptr));
            // An empty value is no server.
            if (address.isEmpty())
                continue;
            // A stored value that is no address (one with a port, a name) would
            // fail every sign-in: it is left out.
            if (!RemoteSettingValue::IsAddress(address.toQString())) {
                kTag.warning(operation, CLString::format(u"Ignoring the name server '%s': no address", address));
                continue;
            }
            appendServer(addresses, ports, address, configuration->GetInt(server.port, 0, nullptr));
        }
        if (addresses.count() == 0)
            kTag.warning(operation, u"No usable configured name server. Defaulting to System DNS!");
    }
    if (addresses.count() == 0) {
        // The system's name servers, as its own resolver uses them; the gateway
        // only when there are none (a gateway is often no name server).
        CLStringList system;
        const bool haveSystem = m_platform.resolvConfPath.isEmpty()
            ? SystemNameServers::Read(system)
            : SystemNameServers::Read(system, m_platform.resolvConfPath);
        if (haveSystem) {
            for (int i = 0; i < system.count(); ++i) {
                kTag.debug(
                    operation, CLString::format(u"Setting system name server '%s' as resolver!", *system.get(i)));
                appendServer(addresses, ports, *system.get(i), kDnsPort);
            }
        } else {
            CLString gateway;
            if (!getDefaultGatewayAddress(gateway, m_platform.network)) {
                kTag.error(operation, u"An error has occurred while retrieving the systems default gateway address!");
                return MakeConnectivityManagerStatus(
                    fnk::manager_sc::ConnectivityManagerCategory::ERR_NO_DEFAULT_GATEWAY);
            }
            kTag.debug(operation, CLString::format(u"Setting Default System Gateway '%s' as resolver!", gateway));
            appendServer(addresses, ports, gateway, kDnsPort);
        }
    }
    if (!DNSResolver::SetNameServers(addresses, ports)) {
        kTag.warning(operation, u"Unable to setup DNS servers!");
        return MakeConnectivityManagerStatus(fnk::manager_sc::ConnectivityManagerCategory::ERR_DNS_CONFIGURATION);
    }
    return CLStatusCode();
}
