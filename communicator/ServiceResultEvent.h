#pragma once

#include "CLStatusCode.h"
#include "CommunicatorEvent.h"

class CommunicatorService;

// The result of a service's Start or Stop. The Communicator posts it (async
// false) for every service whose Start answers at once; a service whose Start
// or Stop answered "SC_PENDING" posts it (async) when the operation is done.
class ServiceResultEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyServiceId = 0,
        KeyResult = 1,
        KeyAsync = 2,
        KeyServiceState = 3,
    };

    static const CommunicatorEventType &Type;

    ServiceResultEvent(int serviceId, const CLStatusCode &result, bool async);
    // From the service itself: its id and packed state; counts as asynchronous.
    // A null service gives an event without keys.
    ServiceResultEvent(CommunicatorService *service, const CLStatusCode &result);
    // A typed view of a received event: shares its data.
    explicit ServiceResultEvent(const CommunicatorEvent &event);

    // -1 when missing.
    int32_t GetServiceId() const;
    // "SC_BUG" when missing.
    CLStatusCode GetResult() const;
    // true when missing.
    bool IsAsync() const;
    // 0 when missing.
    int32_t GetServiceState() const;
};
