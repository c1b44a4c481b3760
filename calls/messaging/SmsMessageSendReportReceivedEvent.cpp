/*
 * Keeps the outcome of a message as an integer in slot 0 of the event's data, where the getter
 * reads it back.
 */
#include "SmsMessageSendReportReceivedEvent.h"

#include "CLInteger.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &SmsMessageSendReportReceivedEvent::Type
    = CommunicatorEventTypes::SmsMessageSendReportReceivedEvent;

SmsMessageSendReportReceivedEvent::SmsMessageSendReportReceivedEvent(int outcome)
    : SmsMessagingEvent(Type)
{
    Put(0, new CLInteger(outcome));
}

SmsMessageSendReportReceivedEvent::SmsMessageSendReportReceivedEvent(const CommunicatorEvent &event)
    : SmsMessagingEvent(event)
{ }

int SmsMessageSendReportReceivedEvent::GetOutcome() const
{
    const CLInteger *outcome = GetAs<CLInteger>(0);
    // Zero matches neither Outcome value, so an absent outcome cannot pass for a result.
    return outcome ? outcome->intValue() : 0;
}
