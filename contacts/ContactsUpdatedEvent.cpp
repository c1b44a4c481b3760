/*
 * Builds the event that carries the ids of changed contacts under its own type.
 */
#include "ContactsUpdatedEvent.h"

#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ContactsUpdatedEvent::Type = CommunicatorEventTypes::ContactsUpdatedEvent;

ContactsUpdatedEvent::ContactsUpdatedEvent(const QList<CLContactId> &ids)
    : ContactIdsEvent(Type, ids)
{ }
