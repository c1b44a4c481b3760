/*
 * Packs the outcome of a service operation into the keyed data of a CommunicatorEvent and reads it
 * back through typed getters. The two filling constructors put different sets of keys, and a
 * getter's default stands in for a key that was not put.
 */
#include "ServiceResultEvent.h"

#include "CommunicatorEventTypes.h"
#include "CommunicatorService.h"

const CommunicatorEventType &ServiceResultEvent::Type = CommunicatorEventTypes::ServiceResultEvent;

ServiceResultEvent::ServiceResultEvent(int serviceId, const CLStatusCode &result, bool async)
    : CommunicatorEvent(Type)
{
    Put(KeyServiceId, new CLInteger(serviceId));
    PutWrapped(KeyResult, result);
    PutWrapped(KeyAsync, async);
}

ServiceResultEvent::ServiceResultEvent(CommunicatorService *service, const CLStatusCode &result)
    : CommunicatorEvent(Type)
{
    if (!service)
        return;
    Put(KeyServiceId, new CLInteger(service->GetServiceId()));
    PutWrapped(KeyResult, result);
    // KeyAsync is left out here, so IsAsync falls back to its default. The other constructor
    // leaves out KeyServiceState instead.
    Put(KeyServiceState, new CLInteger(service->GetServiceState()));
}

ServiceResultEvent::ServiceResultEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int32_t ServiceResultEvent::GetServiceId() const
{
    return GetInteger(KeyServiceId, -1);
}

CLStatusCode ServiceResultEvent::GetResult() const
{
    return GetWrapped(KeyResult, CLStatusCode(SC_BUG));
}

bool ServiceResultEvent::IsAsync() const
{
    return GetWrapped(KeyAsync, true);
}

int32_t ServiceResultEvent::GetServiceState() const
{
    return GetInteger(KeyServiceState, 0);
}
