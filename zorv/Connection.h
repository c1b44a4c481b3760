#pragma once

namespace Connection {

// Registration states of the SIP line. Called on the zorv event thread.
class StateCallback
{
public:
    virtual ~StateCallback() = default;
    // state: 0 DEVICE_CONNECTED, 1 DEVICE_DISCONNECTED; lastStatus: a SIP code or a
    // stack status (171100 when the credentials failed).
    virtual void OnConnectionState(int state, int lastStatus, int context) = 0;
};

} // namespace Connection
