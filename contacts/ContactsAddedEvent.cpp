/*
 * Builds the event that announces added contact ids and reads its bulk id back.
 */
#include "ContactsAddedEvent.h"

#include "CLString.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ContactsAddedEvent::Type = CommunicatorEventTypes::ContactsAddedEvent;

ContactsAddedEvent::ContactsAddedEvent(const QList<CLContactId> &ids)
    : ContactsAddedEvent(ids, QString())
{ }

ContactsAddedEvent::ContactsAddedEvent(const QList<CLContactId> &ids, const QString &bulkId)
    : ContactIdsEvent(Type, ids)
{
    // Stored even when empty, as the shorter constructor passes an empty string.
    Put(BulkIdKey, new CLString(bulkId));
}

ContactsAddedEvent::ContactsAddedEvent(const CommunicatorEvent &event)
    : ContactIdsEvent(event)
{ }

QString ContactsAddedEvent::getBulkId() const
{
    const CLString *bulkId = GetAs<CLString>(BulkIdKey);
    // An event without this key also reads as empty.
    return bulkId ? bulkId->toQString() : QString();
}
