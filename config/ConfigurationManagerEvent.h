#pragma once

#include "CommunicatorEvent.h"
#include "PropertyChange.h"

// A configuration property was set (kind 0, with the texts before and after)
// or removed (kind 1). Posted by the configuration store after its lock is
// released; read on the dispatching thread.
class ConfigurationManagerEvent : public CommunicatorEvent
{
public:
    enum ChangeType {
        PropertySet = 0,
        PropertyUnset = 1,
    };

    enum Key {
        KeyChangeType = 0,
        KeyPropertyId = 1,
        KeyHadPreviousValue = 2,
        KeyPreviousValue = 3,
        KeyNewValue = 4,
    };

    static const CommunicatorEventType &Type;

    ConfigurationManagerEvent(int changeType, int propertyId);
    ConfigurationManagerEvent(int changeType, int propertyId, const PropertyChange &change);
    // A typed view of a received event: shares its data.
    explicit ConfigurationManagerEvent(const CommunicatorEvent &event);

    // -1 when missing.
    int GetChangeType() const;
    int GetPropertyId() const;
    // A new record owned by the caller; null unless keys 2 to 4 are all there
    // (never for an unset).
    PropertyChange *GetChange() const;
};
