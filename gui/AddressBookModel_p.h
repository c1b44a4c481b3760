#pragma once

#include "AbstractContactsModel_p.h"
#include "AddressBookModelUpdater.h"

#include <QList>

class AddressBookModel;

struct AddressBookRow
{
    CLContact contact;
    bool directoryGrouping;
};

class AddressBookModelPrivate : public AbstractContactsModelPrivate
{
public:
    explicit AddressBookModelPrivate(Communicator *communicator);

    bool isRowValid(int row) const override;
    void onContactsAdded(const CommunicatorEvent &event) override;
    void onContactsUpdated(const CommunicatorEvent &event) override;
    void onContactsDeleted(const CommunicatorEvent &event) override;
    void onContactListReset(const CommunicatorEvent &event) override;
    void onCommunicatorStateChanged(int state) override;
    void init() override;

    AddressBookModel *model() const;
    AddressBookRow makeRow(const CLContact &contact) const;
    AddressBookRow makeHeader(QChar letter) const;
    static QChar rowLetter(const AddressBookRow &row);
    static QString key(const AddressBookRow &row);
    static bool keyLess(const QString &a, const QString &b);
    int findRow(const CLContactId &id, int start = 0) const;
    int lowerBound(const QString &key) const;
    void insertHeaders(QList<AddressBookRow> &sorted) const;
    void insertRow(const AddressBookRow &row);
    void insertRows(int at, const QList<AddressBookRow> &items);
    void removeRows(int first, int last);
    // Removes row i and the header above it when it was the last of its section.
    void removeContactRow(int i);
    void repairHeaders();

    AddressBookModelUpdater updater;
    QList<AddressBookRow> rows;
    bool directoryGrouping = false;
    int patternsGeneration = 0; // of the patterns the updater prepares with
};
