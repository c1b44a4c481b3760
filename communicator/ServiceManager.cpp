/*
 * Builds the program's services, sets them up and keeps them by id until it deletes them. One
 * fixed order drives this: Initialize walks it twice, first creating and then setting up, and the
 * destructor walks it backwards. CreateService picks the source of each service: the factory, a
 * registered class or the built-in switch, which falls back to a placeholder that succeeds at
 * once. Classes have to be registered before Initialize, because a later registration does not
 * replace a service already created.
 */
#include "ServiceManager.h"

#include "CommunicatorService.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "LogTag.h"
#include "LoggerManager.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "ServiceFactory.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include <new>

namespace {

const LogTag kTag(CLString(u"ServiceManager"));

// The order of creation, setup and start; stop and deletion run backwards.
constexpr int kListOrder[kServiceCount] = {kLoggerServiceId, kStorageServiceId, kSettingsServiceId,
    kConfigurationServiceId, kOperatorServiceId, kAutoUpdateServiceId, kConnectivityServiceId, kLoginServiceId,
    kSessionServiceId, kErrorLogServiceId, kHistoryServiceId, kLyncPluginServiceId, kContactRepositoriesServiceId,
    kAddressBookServiceId, kCallsServiceId, kAudioDevicesServiceId, kShortMessagesServiceId, kPresenceServiceId};

// Stands for a table entry whose own class is not part of the program yet: it
// sets up, starts and stops at once.
class UnbuiltService : public CommunicatorService
{
public:
    UnbuiltService(int id, ServiceManager *owner)
        : CommunicatorService(id, owner, id == kLoginServiceId ? 0 : -1)
    { }

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
};

// The login entry also takes the credentials, refusing empty ones as the login
// service does, and keeps the login for the per-user storage, so that a sign-in
// can run over the unbuilt services.
class UnbuiltLoginService : public UnbuiltService, public LoginOperations, public LoginNameSource
{
public:
    explicit UnbuiltLoginService(ServiceManager *owner)
        : UnbuiltService(kLoginServiceId, owner)
    { }

    bool SetCredentials(const CLString &login, const CLString &password) override
    {
        // A refused call leaves the login of an earlier accepted one in place. The password is
        // only checked for being empty and is not kept.
        if (login.isEmpty() || password.isEmpty())
            return false;
        m_login = login;
        return true;
    }

    CLString GetLoginName() const override { return m_login; }

private:
    CLString m_login;
};

// The classes registered by the subsystems above the core, by id.
ServiceCreator *RegisteredClasses()
{
    // Being local to the function, the table is ready for a subsystem that registers during static
    // initialization, whatever order the source files are initialized in. A null entry means that
    // no class is registered for that id.
    static ServiceCreator creators[kServiceCount] = {};
    return creators;
}

CLString MessageText(const CLStatusCode &status)
{
    return CLString(status.message());
}

void AppendId(CLList<CLInteger> &out, int id)
{
    CLInteger *item = new CLInteger(id);
    // An item the list refuses still belongs to this function, so it is deleted here.
    if (item && !out.add(item))
        delete item;
}

CLString ArgumentText(const char *argument)
{
    return argument ? CLString(argument, 2) : CLString();
}

} // namespace

ServiceManager::ServiceManager(int *argc, char **argv, ServiceFactory *factory)
    : m_registry(16, 0.75f)
    , m_factory(factory)
{
    const int count = argc ? *argc : 0;
    // The last argument cannot name an option: an option needs a value after it.
    for (int i = 1; argv && i < count - 1; ++i) {
        if (!argv[i] || argv[i][0] != '-')
            continue;
        CLString option = ArgumentText(argv[i]);
        if (option.equals(u"-opCo", true)) {
            // Stepping i past the value keeps the value from being read as an option itself: in
            // "-opCo -config x" the operator name becomes "-config" and no configuration path is
            // set. When an option is repeated, the last value wins.
            m_operatorName = ArgumentText(argv[++i]);
        } else if (option.equals(u"-config", true)) {
            m_configurationPath = ArgumentText(argv[++i]);
        }
    }
}

ServiceManager::~ServiceManager()
{
    CLList<CLInteger> ids;
    // No list entry has id -1, so this yields all the ids in reverse order. The logger, created
    // first, is therefore deleted last, and each service goes before the ones created ahead of it.
    // After an Initialize that stopped early, some of these ids have no service in the registry.
    GetServicesBefore(ids, -1);
    for (CLInteger *id : ids)
        delete m_registry.remove(*id);
}

CLStatusCode ServiceManager::Initialize(Communicator *communicator)
{
    static const CLString operation(u"ServiceManager::Initialize");
    if (!communicator)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    if (communicator == m_communicator)
        return CLStatusCode();

    // Set before the first creation, because CreateService hands this pointer to the storage,
    // settings and logger constructors.
    m_communicator = communicator;
    kTag.debug(operation, CLString(u"Creating services..."));

    for (int id : kListOrder) {
        CLStatusCode result;
        Service *service = CreateService(id, &result);
        if (!service) {
            kTag.error(operation,
                CLString::format(u"Failed to create service with ID %d: %s", id, MessageText(result).toUnicode()));
            // The services created so far stay in the registry and are deleted by the destructor.
            return result;
        }
        m_registry.put(CLInteger(id), service);
        kTag.debug(operation, CLString::format(u"Created service %d '%s'", id, service->GetDisplayName().toUnicode()));
    }

    // Setup waits until every service is created, so a setup may look up any other service by id,
    // even one later in the list. That later one has not been set up yet, though.
    for (int id : kListOrder) {
        Service *service = GetService(id);
        CLStatusCode result = service->PerformSetup();
        if (!result.isSuccess()) {
            kTag.error(operation,
                CLString::format(u"Failed to setup service %d '%s': %s", id, service->GetDisplayName().toUnicode(),
                    MessageText(result).toUnicode()));
            return result;
        }
    }
    return CLStatusCode();
}

Service *ServiceManager::CreateService(int id, CLStatusCode *result)
{
    CLStatusCode ignored;
    if (!result)
        result = &ignored;
    if (id < 0 || id >= kServiceCount) {
        *result = CLStatusCode(SC_NOT_FOUND);
        return nullptr;
    }
    // A factory answers for every id in range; neither the registered classes nor the built-in
    // ones are consulted, even when it returns null.
    if (m_factory)
        return m_factory->CreateService(id, this, result);

    // A registered class goes ahead of the switch below, so it can also replace one of the core's
    // own services.
    if (ServiceCreator creator = RegisteredClasses()[id])
        return creator(id, this, result);

    // The core's own services are built here, so that they are part of every program that
    // links the core; each remaining entry is replaced by its own class as the subsystems arrive.
    Service *service = nullptr;
    switch (id) {
    case kStorageServiceId:
        service = new (std::nothrow) StorageManager(m_communicator);
        break;
    case kSettingsServiceId:
        service = new (std::nothrow) SettingsManager(m_communicator);
        break;
    case kLoggerServiceId:
        service = new (std::nothrow) LoggerManager(m_communicator);
        break;
    case kLoginServiceId:
        service = new (std::nothrow) UnbuiltLoginService(this);
        break;
    case kHistoryServiceId:
        service = new (std::nothrow) HistoryManager(this);
        break;
    case kErrorLogServiceId:
        service = new (std::nothrow) ErrorLogManager(this);
        break;
    default:
        service = new (std::nothrow) UnbuiltService(id, this);
        break;
    }
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

bool ServiceManager::RegisterServiceClass(int id, ServiceCreator creator)
{
    if (id < 0 || id >= kServiceCount)
        return false;
    // A second registration for the same id replaces the first, and a null creator brings back the
    // built-in choice.
    RegisteredClasses()[id] = creator;
    return true;
}

Service *ServiceManager::GetService(int id) const
{
    return m_registry.get(CLInteger(id));
}

int ServiceManager::IndexOf(int id) const
{
    for (int i = 0; i < kServiceCount; ++i) {
        if (kListOrder[i] == id)
            return i;
    }
    return -1;
}

void ServiceManager::GetServicesAfter(CLList<CLInteger> &out, int id) const
{
    // An unknown id has index -1, so the loop starts at 0 and appends the whole list; for the last
    // entry it starts at 18 and appends nothing.
    for (int i = IndexOf(id) + 1; i < kServiceCount; ++i)
        AppendId(out, kListOrder[i]);
}

void ServiceManager::GetServicesBefore(CLList<CLInteger> &out, int id) const
{
    int index = IndexOf(id);
    // Taking the end of the list as the position makes an unknown id yield every entry. For a
    // known one such as kSettingsServiceId, at index 2, the result is storage and then logger.
    if (index < 0)
        index = kServiceCount;
    for (int i = index - 1; i >= 0; --i)
        AppendId(out, kListOrder[i]);
}
