#include "ContactBackendFactory.h"

#include "Communicator.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "LyncContactsBackend.h"
#include "Operator.h"
#include "OperatorManager.h"

#include <new>

namespace {

constexpr int kOperatorServiceId = 3;

ContactBackendFactory *&installedFactory()
{
    static ContactBackendFactory *factory = nullptr;
    return factory;
}

} // namespace

ContactBackendFactory::~ContactBackendFactory() = default;

ContactManagerBackend *ContactBackendFactory::createLyncBackend(Communicator *communicator)
{
    return new (std::nothrow) LyncContactsBackend(communicator);
}

QList<const LDAPContactRepository *> ContactBackendFactory::directoryRepositories(Communicator *communicator)
{
    QList<const LDAPContactRepository *> directories;
    auto *operators = communicator ? communicator->GetService<OperatorManager>(kOperatorServiceId) : nullptr;
    const Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    if (!current)
        return directories;
    for (const ContactRepository *repository : current->GetLdapRepositories()) {
        if (auto *directory = dynamic_cast<const LDAPContactRepository *>(repository))
            directories.append(directory);
    }
    return directories;
}

DirectoryContactsBackend *ContactBackendFactory::createDirectoryBackend(
    Communicator *communicator, const LDAPContactRepository &repository)
{
    return new (std::nothrow) LdapContactsBackend(communicator, &repository);
}

ContactBackendFactory *ContactBackendFactory::installed()
{
    static ContactBackendFactory plain;
    return installedFactory() ? installedFactory() : &plain;
}

void ContactBackendFactory::install(ContactBackendFactory *factory)
{
    installedFactory() = factory;
}
