#include "ContactBackendFactory.h"

#include "Communicator.h"
#include "LDAPContactRepository.h"
#include "Operator.h"
#include "OperatorManager.h"

namespace {

constexpr int kOperatorServiceId = 3;

ContactBackendFactory *&installedFactory()
{
    static ContactBackendFactory *factory = nullptr;
    return factory;
}

} // namespace

ContactBackendFactory::~ContactBackendFactory() = default;

ContactManagerBackend *ContactBackendFactory::createLyncBackend(Communicator *)
{
    return nullptr;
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

DirectoryContactsBackend *ContactBackendFactory::createDirectoryBackend(Communicator *, const LDAPContactRepository &)
{
    return nullptr;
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
