/*
 * Supplies the default ways to make back-ends and to choose the company directories, and holds the
 * process-wide pointer to a replacement factory. Directories come from the current operator's LDAP
 * repositories, unless the login name is the test account's, which gets an empty list. A caller
 * asks installed() for the factory, then lists the directories and makes one back-end for each.
 */
#include "ContactBackendFactory.h"

#include "Communicator.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "LyncContactsBackend.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "TestAccount.h"

#include <new>

namespace {

const LogTag kTag(CLString(u"ContactBackendFactory"));

// Returns a reference to the pointer, so install() assigns through it. As a function-local static
// it is initialised on first use, whatever order the program's static objects are built in.
ContactBackendFactory *&installedFactory()
{
    static ContactBackendFactory *factory = nullptr;
    return factory;
}

} // namespace

ContactBackendFactory::~ContactBackendFactory() = default;

ContactManagerBackend *ContactBackendFactory::createLyncBackend(Communicator *communicator)
{
    // The non-throwing new turns an allocation failure into null, which callers already read as no
    // back-end.
    return new (std::nothrow) LyncContactsBackend(communicator);
}

QList<const LDAPContactRepository *> ContactBackendFactory::directoryRepositories(Communicator *communicator)
{
    // The same rule as the login service's: the test account stays off the
    // network, whatever directory its profile names.
    auto *login = communicator ? communicator->GetService<LoginNameSource>(kLoginServiceId) : nullptr;
    if (login && TestAccount::IsTestAccountName(login->GetLoginName())) {
        kTag.debug(CLString(u"ContactBackendFactory::directoryRepositories"),
            CLString(u"The test account reads no company directory"));
        return QList<const LDAPContactRepository *>();
    }
    return profileDirectories(communicator);
}

QList<const LDAPContactRepository *> ContactBackendFactory::profileDirectories(Communicator *communicator)
{
    QList<const LDAPContactRepository *> directories;
    auto *operators = communicator ? communicator->GetService<OperatorManager>(kOperatorServiceId) : nullptr;
    const Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    // A missing communicator, operator service or current operator ends here with an empty list.
    if (!current)
        return directories;
    for (const ContactRepository *repository : current->GetLdapRepositories()) {
        // The profile lists base-class repositories, and the cast drops those of another kind.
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
