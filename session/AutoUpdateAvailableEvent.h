#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// A newer version of the program is offered.
class AutoUpdateAvailableEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyMandatory = 0,
        KeyVersion = 1,
        KeyDescription = 2,
    };

    static const CommunicatorEventType &Type;

    AutoUpdateAvailableEvent(bool mandatory, const CLString &version, const CLString &description);
    // A typed view of a received event: shares its data.
    explicit AutoUpdateAvailableEvent(const CommunicatorEvent &event);

    // false when absent.
    bool IsMandatory() const;
    // Empty when absent.
    CLString GetVersion() const;
    CLString GetDescription() const;
};
