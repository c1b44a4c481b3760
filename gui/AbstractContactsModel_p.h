#pragma once

#include "AbstractContactsModel.h"
#include "EventListener.h"
#include "ServiceLease.h"

#include <QString>

class Communicator;
class CommunicatorEvent;
class ContactOperations;

// The core-facing half of a contact list: subscribed to the contact,
// Communicator-state and configuration events, and holder of the name orders.
class AbstractContactsModelPrivate : public EventListener
{
public:
    explicit AbstractContactsModelPrivate(Communicator *communicator);
    ~AbstractContactsModelPrivate() override;

    void OnEvent(const CommunicatorEvent &event) override;

    virtual bool isRowValid(int row) const = 0;
    virtual void onContactsAdded(const CommunicatorEvent &event);
    virtual void onContactsUpdated(const CommunicatorEvent &event);
    virtual void onContactsDeleted(const CommunicatorEvent &event);
    virtual void onContactListReset(const CommunicatorEvent &event);
    virtual void onCommunicatorStateChanged(int state);
    virtual void init();

    void prepareContact(CLContact &contact) const;
    // The same with given patterns; touches nothing else, so any thread may call it.
    static void prepareContact(CLContact &contact, const QString &nameFormat, const QString &sortFormat);
    void reloadOrders();
    // Null when the contact service offers none.
    ServiceLease<ContactOperations> contacts() const;

    Communicator *communicator;
    AbstractContactsModel *q = nullptr;
    int sortOrder = 0;
    QString sortFormat;
    int namesDisplayOrder = 1;
    QString nameFormat;
};
