#pragma once

#include "CallEvent.h"

// A requested call report was written to the file.
class CallReportEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit CallReportEvent(const CLString &fileName);
    // A typed view of a received event: shares its data.
    explicit CallReportEvent(const CommunicatorEvent &event);

    // Empty when absent.
    CLString GetFileName() const;
};
