#include "UpdateDownloaderEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &UpdateDownloaderEvent::Type = CommunicatorEventTypes::UpdateDownloaderEvent;

UpdateDownloaderEvent::UpdateDownloaderEvent(bool success)
    : CommunicatorEvent(Type)
{
    Put(KeySuccess, new CLBoolean(success));
}

UpdateDownloaderEvent::UpdateDownloaderEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool UpdateDownloaderEvent::IsSuccess() const
{
    const CLBoolean *value = GetAs<CLBoolean>(KeySuccess);
    return value && value->value();
}
