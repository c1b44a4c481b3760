#pragma once

#include "AbstractContactsModel_p.h"
#include "AddressBookModelUpdater.h"

#include <QList>
#include <QSet>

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
    // The first row from `from` whose key is not less than key.
    int lowerBound(const QString &key, int from = 0) const;
    void insertHeaders(QList<AddressBookRow> &sorted) const;
    void insertRows(int at, const QList<AddressBookRow> &items);
    // Adds sorted rows to the waiting ones (dropping those already shown) and starts feeding them in.
    void queueRows(QList<AddressBookRow> &items, bool sorted);
    // Moves waiting rows into the rows in one forward walk until the time
    // slice is used up; the rest follows on the next turn of the event loop.
    void feedRows();
    int findWaiting(const CLContactId &id) const;
    void setRows(QList<AddressBookRow> &&all);
    void removeRows(int first, int last);
    // Removes row i and the header above it when it was the last of its section.
    void removeContactRow(int i);
    void repairHeaders();

    AddressBookModelUpdater updater;
    QList<AddressBookRow> rows;
    QSet<CLContactId> rowIds; // the ids of the contact rows, so that a new contact is not looked for row by row
    QList<AddressBookRow> waiting; // sorted; taken from the updater, not yet in the rows
    bool feedScheduled = false;
    bool directoryGrouping = false;
    int patternsGeneration = 0; // of the patterns the updater prepares with
};
