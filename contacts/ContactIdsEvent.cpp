/*
 * Stores a list of contact ids in an event under one key and reads it back, with an empty list as
 * default.
 */
#include "ContactIdsEvent.h"

ContactIdsEvent::ContactIdsEvent(const CommunicatorEventType &type, const QList<CLContactId> &ids)
    : CommunicatorEvent(type)
{
    PutWrapped(ContactIdsKey, ids);
}

QList<CLContactId> ContactIdsEvent::getContactIds() const
{
    return GetWrapped(ContactIdsKey, QList<CLContactId>());
}

ContactIdsEvent::ContactIdsEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }
