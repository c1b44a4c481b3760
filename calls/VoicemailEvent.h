#pragma once

#include "CallEvent.h"

// Whether voicemail messages wait (1) or not (0).
class VoicemailEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit VoicemailEvent(int messagesWaiting);
    // A typed view of a received event: shares its data.
    explicit VoicemailEvent(const CommunicatorEvent &event);

    // 0 when absent.
    int GetMessagesWaiting() const;
};
