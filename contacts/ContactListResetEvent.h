#pragma once

#include "CommunicatorEvent.h"

#include <QString>

// The whole contact list of one back-end must be read again (key 2: its URI).
class ContactListResetEvent : public CommunicatorEvent
{
public:
    enum Key {
        BackendUriKey = 2,
    };

    static const CommunicatorEventType &Type;

    explicit ContactListResetEvent(const QString &backendUri);
    // A view of a received event: shares its data.
    explicit ContactListResetEvent(const CommunicatorEvent &event);

    QString getBackendUri() const;
};
