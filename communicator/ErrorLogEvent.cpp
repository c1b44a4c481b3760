/*
 * Stores the outcome as a boxed boolean; a missing value, or one of another class, reads back as
 * false.
 */
#include "ErrorLogEvent.h"

#include "CLBoolean.h"

ErrorLogEvent::ErrorLogEvent(const CommunicatorEventType &type)
    : CommunicatorEvent(type)
{ }

ErrorLogEvent::ErrorLogEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool ErrorLogEvent::GetResult() const
{
    auto *result = GetAs<CLBoolean>(KeyResult);
    return result && result->booleanValue();
}

void ErrorLogEvent::SetResult(bool result)
{
    Put(KeyResult, new CLBoolean(result));
}
