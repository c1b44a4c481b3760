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

#include <memory>
#include <mutex>
#include <new>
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
    void OnHTTPHelperDestroyed(HTTPHelper *helper) override
    {
        std::lock_guard<std::mutex> locker(lock);
        helpers.erase(helper);
    }

    // Under the lock: forgets every helper, whose destruction no longer comes
    // here once the link returned is severed (outside the lock: it waits for a
    // helper telling this impl now). Later helpers get a new link.
    std::shared_ptr<HTTPHelper::DestructionLink> forgetHelpers()
    {
        helpers.clear();
        std::shared_ptr<HTTPHelper::DestructionLink> previous = std::move(link);
        link = std::make_shared<HTTPHelper::DestructionLink>(this);
        return previous;
    }

    std::mutex lock;
    // A helper in the set is alive: its destructor first tells this impl
    // through its link, which takes the lock.
    std::unordered_set<HTTPHelper *> helpers; // not owned
    std::shared_ptr<HTTPHelper::DestructionLink> link = std::make_shared<HTTPHelper::DestructionLink>(this);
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
    std::shared_ptr<HTTPHelper::DestructionLink> link;
    {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        m_impl->helpers.clear();
        link = m_impl->link;
    }
    // A helper that outlives the service no longer calls back into it.
    link->Sever();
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
    std::shared_ptr<HTTPHelper::DestructionLink> severed;
    {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        if (!m_impl->helpers.empty())
            severed = m_impl->forgetHelpers();
    }
    if (severed) {
        kTag.warning(u"ConnectivityManager::Stop", u"Not all HTTP helpers were destroyed");
        // They belong to their creators; they just stop reporting here. An
        // abort under way keeps them: it holds handles of its own.
        severed->Sever();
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
    helper->SetDestructionLink(m_impl->link);
    return helper;
}

CLStatusCode ConnectivityManager::abortActiveRequests()
{
    // Nor does a sign-out or a quit wait for a name server that stays silent.
    if (auto *session = dynamic_cast<SessionManager *>(GetServiceManager()->GetService(kSessionServiceId)))
        session->AbortNameLookups();
    if (auto *updates = dynamic_cast<AutoUpdateManager *>(GetServiceManager()->GetService(kAutoUpdateServiceId)))
        updates->AbortNameLookups();
    // The helpers are aborted through handles, outside the lock: a cancelled
    // request reports at once, on this thread, and that report may go on with
    // the sign-in sequence, create or delete helpers, or stop this service.
    // A helper deleted meanwhile answers false; every other one is aborted.
    std::vector<HTTPHelper::AbortHandle> handles;
    {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        if (m_impl->helpers.empty())
            return makeStatusCode(SC_NOT_FOUND);
        try {
            handles.reserve(m_impl->helpers.size());
        } catch (const std::bad_alloc &) {
            return makeStatusCode(SC_NO_MEMORY);
        }
        for (HTTPHelper *helper : m_impl->helpers)
            handles.push_back(helper->GetAbortHandle());
    }
    int aborted = 0;
    for (const HTTPHelper::AbortHandle &handle : handles) {
        if (handle.Abort())
            ++aborted;
    }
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
