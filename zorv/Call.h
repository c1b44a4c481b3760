#pragma once

namespace Call {

// The calls of the SIP line. OnCallState runs on the zorv event thread, the others
// on the SIP stack's thread. Texts are valid during the call only.
class StateCallback
{
public:
    virtual ~StateCallback() = default;
    // 1 ring, 2 answer automatically, anything else reject.
    virtual int EvalAnswerMode(int line, const char16_t *referenceToken) = 0;
    virtual void OnCallState(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
        int lastStatus, void *userData)
        = 0;
    virtual void OnCallTransferState(int line, int statusCode, bool final) = 0;
    virtual void OnCallsQueueState(int queueId) = 0;
    virtual void OnCallParkState() = 0;
};

} // namespace Call
