#pragma once

#include "SmsMessagingEvent.h"

// The outcome of one message sent through the SMS gateway, posted once per
// message: when its last part was accepted, or when a part failed.
class SmsMessageSendReportReceivedEvent : public SmsMessagingEvent
{
public:
    enum Outcome {
        OutcomeSent = 1,
        OutcomeFailed = 2,
    };

    static const CommunicatorEventType &Type;

    explicit SmsMessageSendReportReceivedEvent(int outcome);
    // A typed view of a received event: shares its data.
    explicit SmsMessageSendReportReceivedEvent(const CommunicatorEvent &event);

    // 0 when absent.
    int GetOutcome() const;
};
