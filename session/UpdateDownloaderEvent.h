#pragma once

#include "CommunicatorEvent.h"

// The outcome of one installer download: once per attempt, with the id of
// the downloader that made it (UpdateDownloader::GetId).
class UpdateDownloaderEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeySuccess = 0,
        KeyDownloaderId = 1,
    };

    static const CommunicatorEventType &Type;

    UpdateDownloaderEvent(bool success, int downloaderId);
    // A typed view of a received event: shares its data.
    explicit UpdateDownloaderEvent(const CommunicatorEvent &event);

    // false when absent.
    bool IsSuccess() const;
    // 0 when absent.
    int GetDownloaderId() const;
};
