/*
 * Gives the services of a ServiceManager their shared state handling and their way to the
 * Communicator.
 */
#include "CommunicatorService.h"

#include "ServiceManager.h"

CommunicatorService::CommunicatorService(int id, ServiceManager *owner, int initialServiceState)
    : Service(id, CLString())
    , m_owner(owner)
    , m_serviceState(initialServiceState)
{ }

CommunicatorService::~CommunicatorService() = default;

// The base version leaves *errorCode unwritten, so a caller may read it only after a true result.
bool CommunicatorService::MapStateToError(int serviceState, int *errorCode)
{
    return false;
}

Communicator *CommunicatorService::GetCommunicator() const
{
    return m_owner ? m_owner->GetCommunicator() : nullptr;
}

CLStatusCode CommunicatorService::SetServiceState(CLStatusCode result, int serviceState)
{
    m_serviceState.store(serviceState);
    return result;
}
