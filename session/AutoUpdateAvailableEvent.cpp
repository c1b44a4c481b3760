/*
 * Packs an update offer into a generic event as boxed values, one under each key, and unpacks it
 * at the receiver. The constructor taking an event wraps one already received, so the getters read
 * whatever data that event carries.
 */
#include "AutoUpdateAvailableEvent.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &AutoUpdateAvailableEvent::Type = CommunicatorEventTypes::AutoUpdateAvailableEvent;

AutoUpdateAvailableEvent::AutoUpdateAvailableEvent(bool mandatory, const CLString &version, const CLString &description)
    : CommunicatorEvent(Type)
{
    Put(KeyMandatory, new CLBoolean(mandatory));
    Put(KeyVersion, new CLString(version));
    Put(KeyDescription, new CLString(description));
}

AutoUpdateAvailableEvent::AutoUpdateAvailableEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

bool AutoUpdateAvailableEvent::IsMandatory() const
{
    // Null when nothing is stored under the key, which reads as not mandatory.
    const CLBoolean *value = GetAs<CLBoolean>(KeyMandatory);
    return value && value->value();
}

CLString AutoUpdateAvailableEvent::GetVersion() const
{
    const CLString *value = GetAs<CLString>(KeyVersion);
    return value ? *value : CLString();
}

CLString AutoUpdateAvailableEvent::GetDescription() const
{
    const CLString *value = GetAs<CLString>(KeyDescription);
    return value ? *value : CLString();
}
