/*
 * Writes a property change into the keyed data of a CommunicatorEvent and reads it back. Both
 * writing constructors put the kind and the id; the longer one delegates to the shorter and adds
 * the three change fields, which GetChange needs together.
 */
#include "ConfigurationManagerEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ConfigurationManagerEvent::Type = CommunicatorEventTypes::ConfigurationManagerEvent;

ConfigurationManagerEvent::ConfigurationManagerEvent(int changeType, int propertyId)
    : CommunicatorEvent(Type)
{
    Put(KeyChangeType, new CLInteger(changeType));
    Put(KeyPropertyId, new CLInteger(propertyId));
}

ConfigurationManagerEvent::ConfigurationManagerEvent(int changeType, int propertyId, const PropertyChange &change)
    : ConfigurationManagerEvent(changeType, propertyId)
{
    Put(KeyHadPreviousValue, new CLBoolean(change.hadPreviousValue));
    Put(KeyPreviousValue, new CLString(change.previousValue));
    Put(KeyNewValue, new CLString(change.newValue));
}

ConfigurationManagerEvent::ConfigurationManagerEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int ConfigurationManagerEvent::GetChangeType() const
{
    // The fallback -1 lies outside ChangeType, so a missing kind cannot pass for PropertySet (0).
    return GetInteger(KeyChangeType, -1);
}

int ConfigurationManagerEvent::GetPropertyId() const
{
    return GetInteger(KeyPropertyId, -1);
}

PropertyChange *ConfigurationManagerEvent::GetChange() const
{
    auto *had = GetAs<CLBoolean>(KeyHadPreviousValue);
    auto *previous = GetAs<CLString>(KeyPreviousValue);
    auto *next = GetAs<CLString>(KeyNewValue);
    // An event built without a PropertyChange has none of the three keys and ends here.
    if (!had || !previous || !next)
        return nullptr;
    auto *change = new (std::nothrow) PropertyChange;
    if (!change)
        return nullptr;
    change->hadPreviousValue = had->booleanValue();
    change->previousValue = *previous;
    change->newValue = *next;
    return change;
}
