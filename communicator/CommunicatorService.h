#pragma once

#include "Service.h"

#include <atomic>
#include <cstdint>

class Communicator;
class ServiceManager;

// A service that belongs to a ServiceManager and keeps a packed service state:
// by convention a state code in the low byte and a detail value shifted left by 8.
//
// The packed state is written by the service on whatever thread finishes its
// work and read by the Communicator on the sequence thread, so it is atomic.
class CommunicatorService : public Service
{
public:
    // The display name always comes from the service table.
    CommunicatorService(int id, ServiceManager *owner, int initialServiceState);
    ~CommunicatorService() override;

    // Translates a packed service state into a Communicator error code (a
    // "CommunicatorLib" code); false when there is no translation (the default).
    virtual bool MapStateToError(int serviceState, int *errorCode);

    // The Communicator the owning manager was initialised with; null before.
    Communicator *GetCommunicator() const;
    ServiceManager *GetServiceManager() const { return m_owner; }

    int GetServiceState() const { return m_serviceState.load(); }
    // Stores the packed state and hands result back, so that a service can
    // record its state and answer in one statement.
    CLStatusCode SetServiceState(CLStatusCode result, int serviceState);

private:
    ServiceManager *m_owner;
    std::atomic<int32_t> m_serviceState;
};
