#pragma once

#include "ContactIdsEvent.h"

// Contacts of a back-end were deleted.
class ContactsDeletedEvent : public ContactIdsEvent
{
public:
    static const CommunicatorEventType &Type;

    explicit ContactsDeletedEvent(const QList<CLContactId> &ids);
};
