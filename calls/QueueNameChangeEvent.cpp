/*
 * Carries a copy of the queue record under key 0, taken when the event is built, so a later rename
 * does not alter it.
 */
#include "QueueNameChangeEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &QueueNameChangeEvent::Type = CommunicatorEventTypes::QueueNameChangeEvent;

QueueNameChangeEvent::QueueNameChangeEvent(const QueueInfo &queue)
    : CallEvent(Type)
{
    Put(0, new QueueInfo(queue));
}

QueueNameChangeEvent::QueueNameChangeEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

QueueInfo QueueNameChangeEvent::GetQueueInfo() const
{
    return GetRecord<QueueInfo>(0);
}
