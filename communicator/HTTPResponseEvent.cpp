/*
 * Stores a request's id, status and body as separate objects in the event's keyed data, so that a
 * typed view of a received event reads what the sender put there. The body goes in as a copy of
 * its own.
 */
#include "HTTPResponseEvent.h"

#include "CLBuffer.h"
#include "CommunicatorEventTypes.h"

#include <new>

const CommunicatorEventType &HTTPResponseEvent::Type = CommunicatorEventTypes::HTTPResponseEvent;

HTTPResponseEvent::HTTPResponseEvent()
    : CommunicatorEvent(Type)
{
    Put(KeyRequestId, new CLInteger(-1));
    Put(KeyStatus, new CLInteger(-1));
}

HTTPResponseEvent::HTTPResponseEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int32_t HTTPResponseEvent::GetRequestId() const
{
    return GetInteger(KeyRequestId, -1);
}

void HTTPResponseEvent::SetRequestId(int32_t requestId)
{
    Put(KeyRequestId, new CLInteger(requestId));
}

int32_t HTTPResponseEvent::GetStatus() const
{
    return GetInteger(KeyStatus, -1);
}

void HTTPResponseEvent::SetStatus(int32_t status)
{
    Put(KeyStatus, new CLInteger(status));
}

const CLBuffer *HTTPResponseEvent::GetBody() const
{
    return GetAs<CLBuffer>(KeyBody);
}

void HTTPResponseEvent::SetBody(const CLBuffer &body)
{
    CLBuffer *copy = new CLBuffer(body);
    // A copy whose bytes could not be allocated would read as an empty body.
    if (copy && body.length() > 0 && !copy->hasMemory()) {
        delete copy;
        // Leaving the key out makes GetBody answer null, which a receiver can tell from an empty
        // body.
        return;
    }
    Put(KeyBody, copy);
}
