#pragma once

#include "IncomingCallInfo.h"

// The bookkeeping record of an offered call: its info, the pickup pattern of
// a parked call, and whether the user dismissed it (no more events then).
class IncomingCall
{
public:
    IncomingCall(const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime,
        const CLString &remoteInfo, int source, int kind, int priority, const CLString &extraText);
    IncomingCall(const IncomingCallInfo &info, int source);
    virtual ~IncomingCall();
    IncomingCall(const IncomingCall &) = delete;
    IncomingCall &operator=(const IncomingCall &) = delete;

    const IncomingCallInfo &GetInfo() const { return m_info; }
    const CLString &GetPickupText() const { return m_pickupText; }
    void SetPickupText(const CLString &text) { m_pickupText = text; }
    bool IsDismissed() const { return m_dismissed; }
    void SetDismissed(bool dismissed) { m_dismissed = dismissed; }

private:
    IncomingCallInfo m_info;
    CLString m_pickupText;
    bool m_dismissed = false;
};
