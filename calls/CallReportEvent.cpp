/*
 * Packs the report's file name under key 0 of the value map, where a receiver's typed view reads
 * it back.
 */
#include "CallReportEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &CallReportEvent::Type = CommunicatorEventTypes::CallReportEvent;

CallReportEvent::CallReportEvent(const CLString &fileName)
    : CallEvent(Type)
{
    Put(0, new CLString(fileName));
}

CallReportEvent::CallReportEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

CLString CallReportEvent::GetFileName() const
{
    return GetText(0);
}
