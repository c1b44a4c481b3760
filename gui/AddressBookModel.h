#pragma once

#include "AbstractContactsModel.h"

class AddressBookModelPrivate;
class Communicator;

// Every contact the user can reach (local address book, directory favourites,
// Lync contacts), sorted by the sort key and cut into sections by letter
// header rows. Loads on its updater thread after sign-in and then follows the
// contact events.
//
// Threads: GUI thread only.
class AddressBookModel : public AbstractContactsModel
{
    Q_OBJECT

public:
    explicit AddressBookModel(Communicator *communicator, QObject *parent = nullptr);
    ~AddressBookModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    CLContact contact(const QModelIndex &index) const override;
    bool favoritesLimitReached() const override;
    void resort(bool sortOrderChanged) override;

    QModelIndex indexOf(const CLContactId &id) const;
    // Only among rows start .. start + count - 1 (to the end for count < 1).
    QModelIndex indexOf(const CLContactId &id, int start, int count) const;
    CLContactId contactId(const QModelIndex &index) const;
    QModelIndex indexOfNumber(const QString &number) const;
    // Replaces contact by the model's row of the same id (with its display fields).
    CLStatusCode refreshContact(CLContact &contact) const;
    QModelIndex saveContact(CLContact &contact, CLStatusCode *status);
    int favoritesCount() const;
    // Every contact loaded so far is in the rows and no load is queued or running.
    bool isSettled() const;

public slots:
    void contactsReady();

private:
    friend class AddressBookModelPrivate;
    AddressBookModelPrivate *d() const;
};
