#pragma once

#include "ErrorLogEntry.h"
#include "ErrorLogEvent.h"

// An entry was added to the error log: key 1 holds a copy of the whole entry,
// details and full 64-bit error code included.
class AddErrorLogEntryEvent : public ErrorLogEvent
{
public:
    enum Key {
        KeyEntry = 1,
    };

    static const CommunicatorEventType &Type;

    explicit AddErrorLogEntryEvent(const ErrorLogEntry &entry);
    // A typed view of a received event: shares its data.
    explicit AddErrorLogEntryEvent(const CommunicatorEvent &event);

    // A copy of the entry; a default entry when absent.
    ErrorLogEntry GetEntry() const;
};
