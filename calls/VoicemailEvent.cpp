/*
 * Keeps the value as an integer under key 0; an event without it reads the same as no messages
 * waiting.
 */
#include "VoicemailEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &VoicemailEvent::Type = CommunicatorEventTypes::VoicemailEvent;

VoicemailEvent::VoicemailEvent(int messagesWaiting)
    : CallEvent(Type)
{
    Put(0, new CLInteger(messagesWaiting));
}

VoicemailEvent::VoicemailEvent(const CommunicatorEvent &event)
    : CallEvent(event)
{ }

int VoicemailEvent::GetMessagesWaiting() const
{
    return GetInteger(0, 0);
}
