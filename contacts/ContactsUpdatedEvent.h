#pragma once

#include "ContactIdsEvent.h"

// Contacts of a back-end were updated.
class ContactsUpdatedEvent : public ContactIdsEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit ContactsUpdatedEvent(const QList<CLContactId> &ids);
};
