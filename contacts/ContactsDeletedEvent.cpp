/*
 * Builds the event that carries the ids of deleted contacts under its own type.
 */
#include "ContactsDeletedEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ContactsDeletedEvent::Type = CommunicatorEventTypes::ContactsDeletedEvent;

ContactsDeletedEvent::ContactsDeletedEvent(const QList<CLContactId> &ids)
    : ContactIdsEvent(Type, ids)
{ }
