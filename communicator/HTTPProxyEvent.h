#pragma once

#include "CommunicatorEvent.h"

#include <cstdint>

// Posted by an HTTPHelper after the HTTPResponseEvent of an answer with HTTP
// status 407 (the proxy wants credentials), on the same thread.
class HTTPProxyEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyCode = 0,
    };

    static const CommunicatorEventType &Type;

    explicit HTTPProxyEvent(int32_t code);
    // A typed view of a received event: shares its data.
    explicit HTTPProxyEvent(const CommunicatorEvent &event);

    // -1 when missing.
    int32_t GetCode() const;
};
