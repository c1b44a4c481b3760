#pragma once

#include "AbstractContactsModel.h"

class AddressBookModel;

class Communicator;
class ContactsSearchModelPrivate;

// The results of a free-text contact search over every contact back-end.
// Each search asks all back-ends at once through asynchronous requests and
// appends their answers in arrival order. A new search cancels the requests
// of the one before, and answers that were already on their way are dropped,
// so the rows only ever hold matches of the current text. With the typed
// number row on, a dialable search text that no result carries as its voice
// number adds one unsaved row for the bare number.
//
// Threads: GUI thread only; the requests' answers reach it through queued
// connections.
class ContactsSearchModel : public AbstractContactsModel
{
    Q_OBJECT

public:
    // Answers go into the rows at most this many at a time, one batch per turn of the event loop.
    static constexpr int RowsPerBatch = 200;

    explicit ContactsSearchModel(Communicator *communicator, QObject *parent = nullptr);
    ~ContactsSearchModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    CLContact contact(const QModelIndex &index) const override;
    CLStatusCode remove(const QModelIndex &index) override;
    // Favourites are the address book's: the limit is reached when its favourites are.
    bool favoritesLimitReached() const override;
    // The address book whose favourites count (may be null: then never reached); it must
    // outlive the model or be set to null first.
    void setAddressBookModel(AddressBookModel *addressBook);
    // Results keep their arrival order; views sort through their filter.
    void resort(bool sortOrderChanged) override;

    void setTypedNumberRowEnabled(bool enabled);
    bool isTypedNumberRowEnabled() const;
    QString searchText() const;
    // The requests of the current search that have not finished yet.
    int pendingRequestCount() const;
    // Requests unanswered or answers not yet in the rows.
    bool isSearching() const;

    // Whether text, as a whole, looks like a number the user means to dial.
    static bool isDialableText(const QString &text);

public slots:
    // Starts a search for text unless it compares equal to the current one;
    // an empty text only clears the rows. Always true.
    bool search(const QString &text);

signals:
    // Every request of the current search has answered and its answers are in the rows.
    void searchFinished();

private:
    friend class ContactsSearchModelPrivate;
    ContactsSearchModelPrivate *d() const;
};
