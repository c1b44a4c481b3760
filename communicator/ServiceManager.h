#pragma once

#include "CLHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"

class Communicator;
class Service;
class ServiceFactory;
class ServiceManager;

// Builds the service of one table entry; null with *result set when it cannot.
typedef Service *(*ServiceCreator)(int id, ServiceManager *manager, CLStatusCode *result);

// Creates the eighteen services in their fixed order, sets them up once, keeps
// them in a registry by id and deletes them in reverse order.
//
// The constructor, Initialize and the destructor run on the main thread. The
// registry and the id list do not change between Initialize and destruction,
// so the lookups may be called from any thread; the manager has no lock.
class ServiceManager
{
public:
    // Reads "-opCo" and "-config" from the command line and fixes the list of
    // ids. Creates no service yet. Without a factory the manager builds the
    // classes of its own table.
    ServiceManager(int *argc, char **argv, ServiceFactory *factory = nullptr);
    virtual ~ServiceManager();
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    // Creates every service in list order, then sets each up in list order.
    // "SC_INVALID_ARGUMENT" for a null communicator; a second call with the same
    // communicator does nothing.
    CLStatusCode Initialize(Communicator *communicator);

    // Puts the class of a subsystem above the core in place of the table's
    // placeholder for id (the subsystem registers itself while the program
    // starts, before any Initialize; the table is not locked). False for an id
    // outside 0 to 17.
    static bool RegisterServiceClass(int id, ServiceCreator creator);

    // Builds the service for id; null and "SC_NOT_FOUND" outside 0 to 17.
    Service *CreateService(int id, CLStatusCode *result);
    // The service registered under id; null when absent.
    Service *GetService(int id) const;

    // Appends the ids after id in list order (all of them for an id not in the list).
    void GetServicesAfter(CLList<CLInteger> &out, int id) const;
    // Appends the ids before id in reverse list order (all of them, reversed,
    // for an id not in the list).
    void GetServicesBefore(CLList<CLInteger> &out, int id) const;

    Communicator *GetCommunicator() const { return m_communicator; }
    // The value of "-config", empty when absent.
    const CLString &GetConfigurationPath() const { return m_configurationPath; }
    // The value of "-opCo", empty when absent.
    const CLString &GetOperatorName() const { return m_operatorName; }

private:
    int IndexOf(int id) const;

    Communicator *m_communicator = nullptr;
    CLList<CLInteger> m_ids;
    mutable CLGenericHashMap<CLInteger, Service> m_registry;
    CLString m_configurationPath;
    CLString m_operatorName;
    ServiceFactory *m_factory;
};
