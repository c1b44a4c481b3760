#pragma once

class CLStatusCode;
class Service;
class ServiceManager;

// Builds the services of the table in place of the manager's own classes; a
// seam for tests that drive the start and stop sequences with scripted services.
// Called on the main thread during ServiceManager::Initialize.
class ServiceFactory
{
public:
    virtual ~ServiceFactory() = default;

    // The service for id (0 to 17), owned by the manager afterwards; null with
    // *result set when it cannot be built.
    virtual Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) = 0;
};
