#pragma once

#include "CLContactPhoneNumber.h"

#include <QWidget>

class AddressBookModel;
class CLContact;
class Communicator;
class ContactListFilter;
class ContactsListView;
class ContactsSearchModel;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QTimer;

// A search line over the user's contacts with the list below it: the address
// book while the line is empty, the search results (matches marked) while it
// holds text, a "nothing found" page when the list shown is empty. Rows drag
// as "application/x-qb-contact". Activating a row with a number asks for a
// call (makeCallTriggered); the owner reads the number with
// selectedPhoneNumber. Escape empties the line; Down moves into the list.
//
// Threads: GUI thread only.
class ContactsSearchWidget : public QWidget
{
    Q_OBJECT

public:
    enum Page {
        EmptyPage = 0,
        ContactsPage = 1,
        SearchPage = 2,
    };

    // addressBook may be null (search only); both must outlive the widget.
    ContactsSearchWidget(Communicator *communicator, AddressBookModel *addressBook, QWidget *parent = nullptr);
    ~ContactsSearchWidget() override;

    void setAddressBookModel(AddressBookModel *addressBook);
    // The pause after a keystroke before the search starts (three keyboard input intervals at first).
    void setSearchDelay(int milliseconds);
    int searchDelay() const;

    // The chosen row's preferred voice number; contactOut gets its contact
    // when it is stored (else an empty contact). An empty number without a choice.
    CLContactPhoneNumber selectedPhoneNumber(CLContact *contactOut = nullptr) const;
    Page currentPage() const;

    QLineEdit *searchLineEdit() const;
    ContactsListView *contactsView() const;
    ContactsListView *searchContactsView() const;
    ContactsSearchModel *searchModel() const;
    ContactListFilter *contactListFilter() const;
    ContactListFilter *searchFilter() const;

public slots:
    // Puts text in the search line and searches at once.
    void setSearchText(const QString &text);
    // Empties the search line, drops the selection and focuses the line.
    void resetSearch();
    // Searches for the line's trimmed text now.
    void doSearch();

signals:
    void makeCallTriggered();
    // The chosen row changed; the number may be empty.
    void selectionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void choosePage();
    void contactActivated(const QModelIndex &index);
    void retranslate();
    ContactsListView *shownView() const;

    ContactsSearchModel *m_searchModel;
    ContactListFilter *m_contactListFilter;
    ContactListFilter *m_searchFilter;
    QLineEdit *m_searchLineEdit;
    QStackedLayout *m_pages;
    QLabel *m_emptyLabel;
    ContactsListView *m_contactsView;
    ContactsListView *m_searchContactsView;
    QTimer *m_searchTimer;
};
