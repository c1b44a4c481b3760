#pragma once

#include "CLInteger.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "ServiceId.h"

// Base of the eighteen services. A service is identified by its id and shown by
// its display name; Start and Stop run on the thread of the service sequence (the
// Communicator's sequence thread, or the thread that dispatches a pending result),
// Setup and Init once on the main thread at program start.
class Service
{
public:
    // An empty name takes the display name of the service table for the id; an
    // id outside the table is named by its decimal number.
    Service(int id, const CLString &name);
    virtual ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // "SC_PENDING" means the service posts a ServiceResultEvent when it is done.
    virtual CLStatusCode Start() = 0;
    virtual CLStatusCode Stop() = 0;
    // Setup of the services that keep the default Setup; false when it failed.
    virtual bool Init();
    // One-time setup; "SC_NOT_IMPLEMENTED" by default, which hands over to Init.
    virtual CLStatusCode Setup();

    // Setup, or Init when Setup is not implemented: success when Init returns
    // true, "SC_UNKNOWN" when it returns false.
    CLStatusCode PerformSetup();

    int GetServiceId() const { return m_id.intValue(); }
    const CLString &GetDisplayName() const { return m_displayName; }

    // The display name of the table entry for id; its decimal number outside the table.
    static CLString TableDisplayName(int id);

private:
    CLInteger m_id;
    CLString m_displayName;
};

// Result of a service operation by kind: 1 success, 2 "SC_PENDING", any other "SC_UNKNOWN".
CLStatusCode MakeServiceResult(int kind);
