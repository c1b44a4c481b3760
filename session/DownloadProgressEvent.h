#pragma once

#include "CommunicatorEvent.h"

#include <cstdint>

// How far the installer's download has come, at most once per whole percent of
// its announced length.
class DownloadProgressEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyTotal = 0,
        KeyReceived = 1,
    };

    static const CommunicatorEventType &Type;

    DownloadProgressEvent(int64_t total, int64_t received);
    // A typed view of a received event: shares its data.
    explicit DownloadProgressEvent(const CommunicatorEvent &event);

    // 0 when absent.
    int64_t GetTotal() const;
    int64_t GetReceived() const;
};
