#pragma once

#include "CallEvent.h"
#include "QueueInfo.h"

// A queue with its new display name.
class QueueNameChangeEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit QueueNameChangeEvent(const QueueInfo &queue);
    // A typed view of a received event: shares its data.
    explicit QueueNameChangeEvent(const CommunicatorEvent &event);

    // A record without data when absent.
    QueueInfo GetQueueInfo() const;
};
