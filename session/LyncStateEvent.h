#pragma once

#include "CommunicatorEvent.h"

// The Lync client's connection became ready or not, or the integration failed.
class LyncStateEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyReady = 0,
        KeyFailed = 1,
    };

    static const CommunicatorEventType &Type;

    explicit LyncStateEvent(bool ready);
    LyncStateEvent(bool ready, bool failed);
    // A typed view of a received event: shares its data.
    explicit LyncStateEvent(const CommunicatorEvent &event);

    // false when absent.
    bool IsReady() const;
    bool HasFailed() const;
};
