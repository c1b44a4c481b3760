#pragma once

#include "CallEvent.h"
#include "QueueInfo.h"

// A queue's monitoring, and whether its monitoring state changed.
class QueueMonitoringEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    QueueMonitoringEvent(const QueueInfo &queue, bool changed);
    // A typed view of a received event: shares its data.
    explicit QueueMonitoringEvent(const CommunicatorEvent &event);

    // A record without data when absent.
    QueueInfo GetQueueInfo() const;
    // False when absent.
    bool IsChanged() const;
};
