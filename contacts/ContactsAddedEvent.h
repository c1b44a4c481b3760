#pragma once

#include "ContactIdsEvent.h"

#include <QString>

// Contacts were added to a back-end; a batch save also names its bulk id (key 4).
class ContactsAddedEvent : public ContactIdsEvent
{
public:
    enum Key {
        BulkIdKey = 4,
    };

    static const CommunicatorEventType &Type;

    explicit ContactsAddedEvent(const QList<CLContactId> &ids);
    ContactsAddedEvent(const QList<CLContactId> &ids, const QString &bulkId);
    // A view of a received event: shares its data.
    explicit ContactsAddedEvent(const CommunicatorEvent &event);

    // Empty when the contacts were not added as a batch.
    QString getBulkId() const;
};
