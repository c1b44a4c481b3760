#pragma once

#include "ActiveCallInfo.h"
#include "CallEvent.h"

// Progress of a blind transfer: the SIP status of the report and whether it is final.
class CallTransferStatusEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    CallTransferStatusEvent(const ActiveCallInfo &call, int statusCode, bool final);
    // A typed view of a received event: shares its data.
    explicit CallTransferStatusEvent(const CommunicatorEvent &event);

    // A record without data when absent.
    ActiveCallInfo GetCallInfo() const;
    // 0 when absent.
    int GetStatusCode() const;
    // False when absent.
    bool IsFinal() const;
};
