/*
 * Packs a copy of the queue record under key 0 and the changed flag under key 1; the getters read
 * the same keys, so both sides must change together.
 */
#include "QueueMonitoringEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &QueueMonitoringEvent::Type = CommunicatorEventTypes::QueueMonitoringEvent;

QueueMonitoringEvent::QueueMonitoringEvent(const QueueInfo &queue, bool changed)
    : CallEvent(Type)
{
    Put(0, new QueueInfo(queue));
    Put(1, new CLBoolean(changed));
}

QueueMonitoringEvent::QueueMonitoringEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

QueueInfo QueueMonitoringEvent::GetQueueInfo() const
{
    return GetRecord<QueueInfo>(0);
}

bool QueueMonitoringEvent::IsChanged() const
{
    return GetFlag(1, false);
}
