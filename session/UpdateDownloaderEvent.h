#pragma once

#include "CommunicatorEvent.h"

// The outcome of one installer download: once per attempt.
class UpdateDownloaderEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeySuccess = 0,
    };

    static const CommunicatorEventType &Type;

    explicit UpdateDownloaderEvent(bool success);
    // A typed view of a received event: shares its data.
    explicit UpdateDownloaderEvent(const CommunicatorEvent &event);

    // false when absent.
    bool IsSuccess() const;
};
