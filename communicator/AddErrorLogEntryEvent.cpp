/*
 * Carries an error log entry inside an event, so that a listener can read it back by value.
 */
#include "AddErrorLogEntryEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &AddErrorLogEntryEvent::Type = CommunicatorEventTypes::AddErrorLogEntryEvent;

AddErrorLogEntryEvent::AddErrorLogEntryEvent(const ErrorLogEntry &entry)
    : ErrorLogEvent(Type)
{
    // A heap copy, so that the event does not refer to the caller's entry.
    Put(KeyEntry, new ErrorLogEntry(entry));
}

AddErrorLogEntryEvent::AddErrorLogEntryEvent(const CommunicatorEvent &event)
    : ErrorLogEvent(event)
{ }

ErrorLogEntry AddErrorLogEntryEvent::GetEntry() const
{
    auto *entry = GetAs<ErrorLogEntry>(KeyEntry);
    return entry ? *entry : ErrorLogEntry();
}
