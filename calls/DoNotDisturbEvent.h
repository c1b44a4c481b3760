#pragma once

#include "CallEvent.h"

// The do-not-disturb state.
class DoNotDisturbEvent : public CallEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit DoNotDisturbEvent(bool enabled);
    // A typed view of a received event: shares its data.
    explicit DoNotDisturbEvent(const CommunicatorEvent &event);

    // False when absent.
    bool IsEnabled() const;
};
