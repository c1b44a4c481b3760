/*
 * At start, the service walks the current operator's repository list, fills in each LDAP entry's
 * server settings and registers it by name. Entries marked as locally configured take overrides
 * from the configuration manager; the others need directory data from the signed-in account and
 * are skipped without it. Lookups and changes of the registry share one mutex, while the settings
 * are written to the repositories outside it. Problems with single entries are logged and do not
 * change the success status of Start.
 */
#include "ContactRepositoryManager.h"

#include "AccountInfo.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "DNSResolver.h"
#include "LDAPContactRepository.h"
#include "LogTag.h"
#include "LoginOperations.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include <QHash>

#include <mutex>
#include <new>

namespace {

const LogTag kTag(CLString(u"ContactRepositoryManager"));

// Allocates without throwing, so that running out of memory reaches the caller as a null service
// with SC_NO_MEMORY.
Service *createContactRepositoryManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) ContactRepositoryManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// The initializer exists for its side effect: the factory is registered during static
// initialization, before anyone asks for the service.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kContactRepositoriesServiceId, &createContactRepositoryManager);

// Local settings override the profile's server where they are set and usable.
void applyLocalSettings(ConfigurationManager *configuration, LDAPContactRepository &repository)
{
    // Without a configuration the repository keeps the settings it came with.
    if (!configuration)
        return;
    CLString address;
    if (configuration->GetStringValue(CM_PROP_LDAP_SERVER_ADDRESS, address) == 0 && !address.isEmpty())
        repository.setServerAddress(address);
    int port = 0;
    // The getters return 0 on success. A stored port of 0 or -1 leaves the repository's port
    // alone, while 1389 replaces it.
    if (configuration->GetIntValue(CM_PROP_LDAP_SERVER_PORT, &port) == 0 && port > 0)
        repository.setPort(CLInteger(port));
    bool secure = false;
    // Both values are usable here, so a stored false also overrides and turns the secure setting
    // off.
    if (configuration->GetBoolValue(CM_PROP_LDAP_SERVER_SECURE, &secure) == 0)
        repository.setSecure(CLBoolean(secure));
}

} // namespace

// The mutex is mutable so that const lookups can lock it. The map holds plain pointers, and
// destroying it deletes no repository.
class ContactRepositoryManagerImpl
{
public:
    bool applyRemoteSettings(Communicator *communicator, LDAPContactRepository &repository) const;

    mutable std::mutex lock;
    QHash<QString, ContactRepository *> registry;
};

bool ContactRepositoryManagerImpl::applyRemoteSettings(
    Communicator *communicator, LDAPContactRepository &repository) const
{
    static const CLString operation(u"ContactRepositoryManager::Start");
    auto *login = communicator ? communicator->GetService<LoginOperations>(kLoginServiceId) : nullptr;
    const Orbiline::AccountInfo *account = login ? login->GetAccountInfo() : nullptr;
    // Everything that can fail is checked before the first setter, so a false return leaves the
    // repository unchanged.
    if (!account || account->directoryHost.isEmpty() || account->directoryPort == 0)
        return false;
    kTag.debug(operation, CLString::format(u"Setting remote config for %s repository...", *repository.getName()));
    // A host that does not resolve is kept by name: the refresh resolves it again.
    // A secure server keeps its name, which its certificate must carry.
    CLString address;
    DNSResolver resolver;
    // The order matters: a secure account skips the lookup altogether. For a plain one, a failed
    // lookup or an empty answer falls back to the host name, and only a non-empty result replaces
    // it.
    if (account->directorySecure || !resolver.Lookup(account->directoryHost, address).isSuccess() || address.isEmpty())
        address = account->directoryHost;
    repository.setServerAddress(address);
    repository.setPort(CLInteger(account->directoryPort));
    repository.setSecure(CLBoolean(account->directorySecure));
    repository.setBaseDn(account->directoryBaseDn);
    repository.setUser(account->directoryUser);
    repository.setPassword(account->directoryPassword);
    return true;
}

ContactRepositoryManager::ContactRepositoryManager(ServiceManager *owner)
    : CommunicatorService(kContactRepositoriesServiceId, owner, 0)
    , d(new ContactRepositoryManagerImpl)
{ }

ContactRepositoryManager::~ContactRepositoryManager()
{
    delete d;
}

CLStatusCode ContactRepositoryManager::Setup()
{
    return CLStatusCode();
}

CLStatusCode ContactRepositoryManager::Start()
{
    kTag.debug(CLString(u"ContactRepositoryManager::Start"), CLString(u"Registering Repositorires..."));
    Communicator *communicator = GetCommunicator();
    OperatorManager *operators = communicator ? communicator->GetOperatorManager() : nullptr;
    // Each step may yield null, and a break anywhere in the chain ends in the warning below rather
    // than in an error.
    const Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    if (current)
        registerRepositories(current->GetLdapRepositories());
    else
        kTag.warning(CLString(u"ContactRepositoryManager::Start"), CLString(u"No valid repositories found!"));
    return CLStatusCode();
}

void ContactRepositoryManager::registerRepositories(const CLList<ContactRepository> &repositories)
{
    static const CLString operation(u"ContactRepositoryManager::Start");
    Communicator *communicator = GetCommunicator();
    ConfigurationManager *configuration = communicator ? communicator->GetConfigurationManager() : nullptr;
    for (ContactRepository *entry : repositories) {
        if (!entry) {
            kTag.warning(operation, CLString(u"Null repository found"));
            continue;
        }
        // The server setters belong to the LDAP class, so an entry of another kind cannot be
        // completed and is passed over.
        auto *repository = dynamic_cast<LDAPContactRepository *>(entry);
        if (!repository) {
            kTag.warning(operation, CLString(u"Non-LDAP repository found"));
            continue;
        }
        const CLString &name = *repository->getName();
        if (repository->isLocalConfig().booleanValue()) {
            applyLocalSettings(configuration, *repository);
            kTag.debug(operation, CLString::format(u"Registering LDAP Repository '%s' with local cfg...", name));
            // The result is ignored: if the name is already taken, the earlier entry stays,
            // although this repository's settings have been updated by now.
            registerContactRepository(repository);
            continue;
        }
        kTag.debug(operation, CLString(u"Processing remote configs..."));
        if (!d->applyRemoteSettings(communicator, *repository)) {
            kTag.warning(
                operation, CLString::format(u"Invalid remote config for %s repository, unregistering...", name));
            continue;
        }
        kTag.debug(operation, CLString::format(u"Registering LDAP Repository %s with remote cfg...", name));
        registerContactRepository(repository);
    }
    // This looks at the whole registry, so entries left from an earlier call also keep the warning
    // away.
    if (!hasRepositories())
        kTag.warning(operation, CLString(u"No valid repositories found!"));
}

CLStatusCode ContactRepositoryManager::Stop()
{
    return CLStatusCode();
}

bool ContactRepositoryManager::registerContactRepository(ContactRepository *repository)
{
    if (!repository)
        return false;
    const QString name = repository->getName()->toQString();
    // The check and the insertion share one lock; otherwise two threads could both find the name
    // free and the second would replace the first.
    std::lock_guard<std::mutex> locker(d->lock);
    if (d->registry.contains(name))
        return false;
    kTag.debug(CLString(u"ContactRepositoryManagerImpl::registerContactRepository"),
        CLString::format(u"Registering repository %s...", *repository->getName()));
    d->registry.insert(name, repository);
    return true;
}

bool ContactRepositoryManager::unregisterContactRepository(const CLString &name, bool deleteIt)
{
    ContactRepository *repository = nullptr;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        // Taking finds and removes in one step and gives null for an unknown name, so of two
        // concurrent callers just one gets the repository to delete.
        repository = d->registry.take(name.toQString());
    }
    if (!repository)
        return false;
    // Logged before the deletion, because the name may be a reference into the repository itself,
    // as in the overload below.
    kTag.debug(CLString(u"ContactRepositoryManagerImpl::unregisterContactRepository"),
        CLString::format(u"Unregistering repository %s...", name));
    if (deleteIt)
        delete repository;
    return true;
}

bool ContactRepositoryManager::unregisterContactRepository(ContactRepository *repository, bool deleteIt)
{
    // The removal goes by the repository's name, not by its pointer; null gives false.
    return repository && unregisterContactRepository(*repository->getName(), deleteIt);
}

bool ContactRepositoryManager::hasRepositories() const
{
    std::lock_guard<std::mutex> locker(d->lock);
    return !d->registry.isEmpty();
}

ContactRepository *ContactRepositoryManager::findRepository(const CLString &name) const
{
    std::lock_guard<std::mutex> locker(d->lock);
    // The lock covers the lookup only. It does not keep the returned repository alive if another
    // thread unregisters and deletes it.
    return d->registry.value(name.toQString(), nullptr);
}
