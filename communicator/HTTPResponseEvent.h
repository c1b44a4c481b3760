#pragma once

#include "CommunicatorEvent.h"

#include <cstdint>

class CLBuffer;

// The outcome of an HTTPHelper's request, posted from the thread that finished
// the transfer (the HTTP session's thread for asynchronous requests). Receivers
// compare the request id with the one they got from SendRequest.
class HTTPResponseEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyRequestId = 0,
        KeyStatus = 1,
        KeyBody = 2,
    };

    static const CommunicatorEventType &Type;

    // Request id and status -1, no body.
    HTTPResponseEvent();
    // A typed view of a received event: shares its data.
    explicit HTTPResponseEvent(const CommunicatorEvent &event);

    // -1 when missing.
    int32_t GetRequestId() const;
    void SetRequestId(int32_t requestId);
    // 200 for any 2xx answer, the HTTP code for another answer, 404 for a
    // failure without an answer, 0 for network failures and aborts; -1 when missing.
    int32_t GetStatus() const;
    void SetStatus(int32_t status);
    // Only status 200 carries a body; null when missing. Owned by the event.
    const CLBuffer *GetBody() const;
    // Stores a copy of the bytes.
    void SetBody(const CLBuffer &body);
};
