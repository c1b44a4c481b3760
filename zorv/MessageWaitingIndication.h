#pragma once

namespace MessageWaitingIndication {

// Unsolicited message-waiting bodies. Called on the SIP stack's thread.
class MwiCallback
{
public:
    virtual ~MwiCallback() = default;
    virtual void OnMwi(const char16_t *body) = 0;
};

} // namespace MessageWaitingIndication
