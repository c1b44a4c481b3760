#pragma once

#include "CLList.h"
#include "CLString.h"
#include "CommunicatorService.h"

class ContactRepository;
class ContactRepositoryManagerImpl;
class ServiceManager;

// The contact repositories service (kContactRepositoriesServiceId): at sign-in it completes the server
// settings of every directory of the operator profile, from the local
// configuration or from the signed-in account's corporate directory, and
// keeps the usable ones in a registry by name. The profile owns the
// repositories; the registry only points at them.
//
// Threads: Start and Stop on the service sequence; the registry is locked, so
// lookups may come from any thread.
class ContactRepositoryManager : public CommunicatorService
{
public:
    explicit ContactRepositoryManager(ServiceManager *owner);
    ~ContactRepositoryManager() override;

    // Always success: a missing or unusable directory never stops the sign-in.
    CLStatusCode Start() override;
    // Leaves the registry as it is.
    CLStatusCode Stop() override;
    CLStatusCode Setup() override;

    // Completes the server settings of each directory and registers the usable
    // ones; what Start does with the current operator profile's list.
    void registerRepositories(const CLList<ContactRepository> &repositories);

    // False when the name is taken.
    bool registerContactRepository(ContactRepository *repository);
    // False when absent; deleteIt also deletes the repository.
    bool unregisterContactRepository(const CLString &name, bool deleteIt);
    bool unregisterContactRepository(ContactRepository *repository, bool deleteIt);
    bool hasRepositories() const;
    // Null when no repository of that name is registered.
    ContactRepository *findRepository(const CLString &name) const;

private:
    ContactRepositoryManagerImpl *d;
};
