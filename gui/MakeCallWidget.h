#pragma once

#include "CLContactPhoneNumber.h"

#include <QItemSelection>
#include <QWidget>

#include <functional>

class AddressBookModel;
class CLContact;
class Communicator;
class ContactListFilter;
class ContactsListView;
class ContactsSearchModel;
class NoContactsWidget;
class NumpadWidget;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;

// The "Contacts" tab: one search line over the user's contacts with the list
// below it (the address book while the line is empty, the search results,
// matches marked, while it holds text), a placeholder page when there is
// nothing to list, and a dial pad page. Rows drag as
// "application/x-qb-contact". The context menu and the '+' menu call, add,
// edit, delete (after asking), import from CSV and copy a number; adding and
// importing are offered only with the local address book on.
//
// It never places a call: it emits makeCallTriggered() and the owner reads
// the number with selectedPhoneNumber. Activating a row with a number asks
// for a call; so does Return in the search line, on the chosen row or, with
// none chosen, on the top row once every source has answered (or after
// CallWaitMs, on what shows then). Escape empties the line; Down moves into
// the list.
//
// Threads: GUI thread only.
class MakeCallWidget : public QWidget
{
    Q_OBJECT

public:
    enum Page {
        EmptyPage = 0,
        ContactsPage = 1,
        SearchPage = 2,
        DialpadPage = 3,
    };

    // How long Return in the search line waits for slow sources before calling the top row.
    static constexpr int CallWaitMs = 2000;

    // Lets the owner add entries to a contact's context menu for its number.
    using ContextMenuHook = std::function<bool(const QString &number, QMenu *menu)>;

    // addressBook may be null (search only); both must outlive the widget.
    MakeCallWidget(Communicator *communicator, AddressBookModel *addressBook, bool showDialpadButton = false,
        bool showMakeCallButton = false, QWidget *parent = nullptr);
    ~MakeCallWidget() override;

    void setAddressBookModel(AddressBookModel *addressBook);
    void setContextMenuHook(ContextMenuHook hook);
    // The pause after a keystroke before the search starts (three keyboard input intervals at first).
    void setSearchDelay(int milliseconds);
    int searchDelay() const;

    // On the dial pad its number (contactOut untouched); on a list the chosen
    // row's preferred voice number, contactOut getting its contact when it is
    // stored (else an empty contact). An empty number without a choice.
    CLContactPhoneNumber selectedPhoneNumber(CLContact *contactOut = nullptr) const;
    Page currentPage() const;

    QLineEdit *searchLineEdit() const;
    ContactsListView *contactsView() const;
    ContactsListView *searchContactsView() const;
    ContactsSearchModel *searchModel() const;
    ContactListFilter *contactListFilter() const;
    ContactListFilter *searchFilter() const;
    NoContactsWidget *noContactsWidget() const;
    NumpadWidget *numpadWidget() const;
    QToolButton *addOptionsButton() const;
    QToolButton *showDialpadButton() const;
    QPushButton *makeCallButton() const;
    QMenu *optionsMenu() const;
    QMenu *contextMenu() const;
    // Rebuilds the context menu for view's current row; false without one.
    bool rebuildContextMenu(ContactsListView *view);

public slots:
    void showDialpad(bool show);
    void addActionTriggered();
    void editActionTriggered();
    void deleteActionTriggered();
    void importActionTriggered();
    // Searches for the line's trimmed text now.
    void doSearch();
    void dialpadTextChanged(const QString &text);
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void contactActivated(const QModelIndex &index);
    void makeCall();
    void dialpadMakeCall();
    void copySelectedNumber();
    void contactListChanged(const QModelIndex &parent, int first, int last);
    void contactListReset();
    void contactContextMenuRequested(const QPoint &pos);
    // Puts text in the search line and searches at once.
    void setSearchText(const QString &text);
    // Leaves the dial pad, empties the search line, drops the selection and focuses the line.
    void resetSearch();

signals:
    void makeCallTriggered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void choosePage(bool leaveDialpad = false);
    void retranslate();
    // Return in the search line: calls the chosen or first callable row; false when there is none yet.
    bool callFromSearchLine();
    // The search Return waits for has ended, or the wait is over.
    void callWhenFound();
    ContactsListView *shownView() const;
    // The current index of the list shown; warns with action when there is no list or no row.
    QModelIndex currentContactIndex(const char *action, const char *indexWarning) const;

    Communicator *m_communicator;
    AddressBookModel *m_addressBook = nullptr;
    QToolButton *m_showDialpadButton;
    QLineEdit *m_searchLineEdit;
    QToolButton *m_addOptionsButton;
    QMenu *m_optionsMenu;
    QMenu *m_contextMenu;
    QStackedLayout *m_pages;
    NoContactsWidget *m_noContactsWidget;
    ContactsListView *m_contactsView;
    ContactsListView *m_searchContactsView;
    NumpadWidget *m_numpadWidget;
    ContactListFilter *m_contactListFilter;
    ContactsSearchModel *m_searchModel;
    ContactListFilter *m_searchFilter;
    QPushButton *m_makeCallButton;
    QTimer *m_searchTimer;
    QTimer *m_callWaitTimer;
    ContextMenuHook m_contextMenuHook;
    // Return was pressed before the search answered: call the top row at its end.
    bool m_callWhenFound = false;
};
