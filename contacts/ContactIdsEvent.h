#pragma once

#include "CLContactId.h"
#include "CommunicatorEvent.h"

#include <QList>

// Base of the contact events that carry contact ids (key 3), never contacts:
// a listener asks the contact operations for the contacts themselves.
class ContactIdsEvent : public CommunicatorEvent
{
public:
    enum Key {
        ContactIdsKey = 3,
    };

    // A view of a received event: shares its data.
    explicit ContactIdsEvent(const CommunicatorEvent &event);

    // A copy of the ids; empty when the event carries none.
    QList<CLContactId> getContactIds() const;

protected:
    ContactIdsEvent(const CommunicatorEventType &type, const QList<CLContactId> &ids);
};
