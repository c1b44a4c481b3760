#pragma once

#include "CommunicatorEvent.h"

// An operator profile was selected: the first one (kind 0) or another one
// than before (kind 1). Posted by the operator service on the selecting thread.
class OperatorEvent : public CommunicatorEvent
{
public:
    enum Kind {
        FirstSelection = 0,
        SelectionChanged = 1,
    };

    static const CommunicatorEventType &Type;

    explicit OperatorEvent(int kind);
    // A typed view of a received event: shares its data.
    explicit OperatorEvent(const CommunicatorEvent &event);

    // Hides CommunicatorEvent::GetType of the same name: the kind, -1 when missing.
    int GetType() const;
};
