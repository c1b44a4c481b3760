/*
 * Carries the two download counts as boxed 64-bit values under integer keys; the getters look them
 * up again, also in a view made from a received event.
 */
#include "DownloadProgressEvent.h"

#include "CLInt64.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &DownloadProgressEvent::Type = CommunicatorEventTypes::DownloadProgressEvent;

DownloadProgressEvent::DownloadProgressEvent(int64_t total, int64_t received)
    : CommunicatorEvent(Type)
{
    Put(KeyTotal, new CLInt64(total));
    Put(KeyReceived, new CLInt64(received));
}

DownloadProgressEvent::DownloadProgressEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int64_t DownloadProgressEvent::GetTotal() const
{
    const CLInt64 *value = GetAs<CLInt64>(KeyTotal);
    // An absent total reads as 0, so check it before dividing by it.
    return value ? value->value() : 0;
}

int64_t DownloadProgressEvent::GetReceived() const
{
    const CLInt64 *value = GetAs<CLInt64>(KeyReceived);
    return value ? value->value() : 0;
}
