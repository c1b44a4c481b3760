/*
 * Packs a download's result and its downloader's id into a generic communicator event under two
 * keys, and reads them back from a received one.
 */
#include "UpdateDownloaderEvent.h"

#include "CLBoolean.h"
#include "CLInteger.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &UpdateDownloaderEvent::Type = CommunicatorEventTypes::UpdateDownloaderEvent;

UpdateDownloaderEvent::UpdateDownloaderEvent(bool success, int downloaderId)
    : CommunicatorEvent(Type)
{
    Put(KeySuccess, new CLBoolean(success));
    Put(KeyDownloaderId, new CLInteger(downloaderId));
}

UpdateDownloaderEvent::UpdateDownloaderEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool UpdateDownloaderEvent::IsSuccess() const
{
    const CLBoolean *value = GetAs<CLBoolean>(KeySuccess);
    return value && value->value();
}

int UpdateDownloaderEvent::GetDownloaderId() const
{
    const CLInteger *value = GetAs<CLInteger>(KeyDownloaderId);
    // A missing id cannot be taken for a real downloader's, since UpdateDownloader ids are never
    // 0.
    return value ? value->intValue() : 0;
}
