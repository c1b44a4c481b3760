#pragma once

#include "IncomingCall.h"

// A call ringing on this device: offered (source 1), kind 6, priority 0, on a SIP line.
class LocalIncomingCall : public IncomingCall
{
public:
    LocalIncomingCall(int line, const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime,
        const CLString &remoteInfo);
    ~LocalIncomingCall() override;

    int GetLine() const { return m_line; }

private:
    int m_line;
};
