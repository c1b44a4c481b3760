/*
 * Wraps a back-end's URI as a string object in an event of the reset type and reads it back.
 */
#include "ContactListResetEvent.h"

#include "CLString.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ContactListResetEvent::Type = CommunicatorEventTypes::ContactListResetEvent;

ContactListResetEvent::ContactListResetEvent(const QString &backendUri)
    : CommunicatorEvent(Type)
{
    Put(BackendUriKey, new CLString(backendUri));
}

ContactListResetEvent::ContactListResetEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

QString ContactListResetEvent::getBackendUri() const
{
    // Without a stored URI the result is a null QString.
    const CLString *uri = GetAs<CLString>(BackendUriKey);
    return uri ? uri->toQString() : QString();
}
