#pragma once

namespace DialogInfo {

// Busy-lamp states. Called on the SIP stack's thread.
class DialogInfoCallback
{
public:
    virtual ~DialogInfoCallback() = default;
    virtual void OnDialogInfo(int state, bool terminated, void *userData) = 0;
};

} // namespace DialogInfo
