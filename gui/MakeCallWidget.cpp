/*
 * Turns what the user types, selects or dials into a request for a call. The search line feeds the
 * search model through doSearch, at once or after a typing pause, and choosePage then shows one of
 * the stacked pages by the line's text and the row counts. Selections and typed digits set the
 * Call button's state, and a call request goes out as makeCallTriggered. The owner answers it by
 * reading selectedPhoneNumber, which looks at the page shown at that moment, so page and selection
 * must be right before the signal is emitted.
 */
#include "MakeCallWidget.h"

#include "AddressBookModel.h"
#include "ContactEditorWidget.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "CsvImportWidget.h"
#include "NoContactsWidget.h"
#include "NumpadWidget.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>

namespace {

void setUpFilter(ContactListFilter *filter, int sortRole)
{
    filter->setDynamicSortFilter(true);
    filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter->setSortLocaleAware(true);
    filter->setSortRole(sortRole);
    // The proxy sorts nothing until a column is chosen, so without this call the rows would stay
    // in source order in spite of dynamic sorting.
    filter->sort(0, Qt::AscendingOrder);
}

void setUpView(ContactsListView *view, const char *name, QAbstractItemModel *model)
{
    view->setObjectName(QLatin1String(name));
    // setModel gives the view a new selection model, so it has to run before the constructor
    // connects to selectionModel().
    view->setModel(model);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
}

// An invalid index yields an empty string, because QModelIndex::data returns an empty QVariant
// without a model. Callers can therefore test isEmpty() alone.
QString voiceNumber(const QModelIndex &index)
{
    return index.data(AbstractContactsModel::VoiceNumberRole).toString();
}

} // namespace

MakeCallWidget::MakeCallWidget(Communicator *communicator, AddressBookModel *addressBook, bool showDialpadButton,
    bool showMakeCallButton, QWidget *parent)
    : QWidget(parent)
    , m_communicator(communicator)
    , m_showDialpadButton(new QToolButton(this))
    , m_searchLineEdit(new QLineEdit(this))
    , m_addOptionsButton(new QToolButton(this))
    , m_optionsMenu(new QMenu(this))
    , m_contextMenu(new QMenu(this))
    , m_pages(new QStackedLayout)
    , m_noContactsWidget(new NoContactsWidget(this))
    , m_contactsView(new ContactsListView(this))
    , m_searchContactsView(new ContactsListView(this))
    , m_numpadWidget(new NumpadWidget(this))
    , m_contactListFilter(new ContactListFilter(this))
    , m_searchModel(new ContactsSearchModel(communicator, this))
    , m_searchFilter(new ContactListFilter(this))
    , m_makeCallButton(new QPushButton(this))
    , m_searchTimer(new QTimer(this))
    , m_callWaitTimer(new QTimer(this))
{
    m_showDialpadButton->setObjectName(QStringLiteral("showDialpadButton"));
    m_showDialpadButton->setCheckable(true);
    m_showDialpadButton->setCursor(Qt::PointingHandCursor);
    m_showDialpadButton->setVisible(showDialpadButton);
    m_searchLineEdit->setObjectName(QStringLiteral("searchLineEdit"));
    m_searchLineEdit->setClearButtonEnabled(true);
    m_searchLineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Return, Escape and Down are handled in eventFilter, before the line edit sees them.
    m_searchLineEdit->installEventFilter(this);
    m_addOptionsButton->setObjectName(QStringLiteral("addOptionsButton"));
    m_addOptionsButton->setText(QStringLiteral("+"));
    m_addOptionsButton->setMenu(m_optionsMenu);
    m_addOptionsButton->setPopupMode(QToolButton::InstantPopup);
    // Stays hidden until setAddressBookModel gets a model with the local contact list enabled.
    // rebuildContextMenu also reads this visibility to decide on its edit entries.
    m_addOptionsButton->hide();
    m_optionsMenu->setCursor(Qt::PointingHandCursor);
    m_contextMenu->setCursor(Qt::PointingHandCursor);

    m_searchModel->setTypedNumberRowEnabled(true);
    setUpFilter(m_contactListFilter, AbstractContactsModel::SortKeyRole);
    setUpFilter(m_searchFilter, AbstractContactsModel::SortKeyRole);
    // The search filter keeps this source for good. The contact filter gets its source from
    // setAddressBookModel, which may replace it later.
    m_searchFilter->setSourceModel(m_searchModel);
    setUpView(m_contactsView, "contactsView", m_contactListFilter);
    setUpView(m_searchContactsView, "searchContactsView", m_searchFilter);
    m_numpadWidget->setContentsMargins(0, 0, 0, 0);
    if (m_numpadWidget->layout())
        m_numpadWidget->layout()->setContentsMargins(0, 0, 0, 0);

    m_makeCallButton->setObjectName(QStringLiteral("makeCallButton"));
    m_makeCallButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    m_makeCallButton->setCursor(Qt::PointingHandCursor);
    m_makeCallButton->setSizePolicy(QSizePolicy::Expanding, m_makeCallButton->sizePolicy().verticalPolicy());
    // Nothing is chosen yet. selectionChanged, dialpadTextChanged and showDialpad enable the
    // button once there is a number to call.
    m_makeCallButton->setEnabled(false);
    m_makeCallButton->setVisible(showMakeCallButton);

    // The order of these four calls must match the Page enum (0 to 3): currentPage casts the
    // layout's index to Page, and choosePage passes a Page as an index.
    m_pages->addWidget(m_noContactsWidget);
    m_pages->addWidget(m_contactsView);
    m_pages->addWidget(m_searchContactsView);
    m_pages->addWidget(m_numpadWidget);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("optionsHeader"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(m_showDialpadButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addWidget(m_searchLineEdit, 1);
    headerLayout->addWidget(m_addOptionsButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header, 0, Qt::AlignTop);
    layout->addLayout(m_pages, 1);
    layout->addWidget(m_makeCallButton);
    if (showMakeCallButton)
        headerLayout->setContentsMargins(0, 0, 0, 0);
    else
        layout->setSpacing(0);

    m_searchTimer->setSingleShot(true);
    // With a keyboard input interval of 400 ms the search starts 1200 ms after the last keystroke.
    m_searchTimer->setInterval(3 * QApplication::keyboardInputInterval());
    connect(m_showDialpadButton, &QToolButton::toggled, this, &MakeCallWidget::showDialpad);
    // textEdited comes only from the user's own edits, not from setText or clear, so text set by
    // the program does not start the pause. A new edit also cancels a call still waiting for the
    // previous text's results.
    connect(m_searchLineEdit, &QLineEdit::textEdited, this, [this] {
        m_callWhenFound = false;
        m_callWaitTimer->stop();
        // start() restarts a running timer, so the pause counts from the latest keystroke.
        m_searchTimer->start();
    });
    connect(m_searchTimer, &QTimer::timeout, this, &MakeCallWidget::doSearch);
    m_callWaitTimer->setSingleShot(true);
    m_callWaitTimer->setInterval(CallWaitMs);
    connect(m_callWaitTimer, &QTimer::timeout, this, &MakeCallWidget::callWhenFound);
    // The search's end and the wait's timeout share one slot. The first to arrive clears
    // m_callWhenFound, and the other then does nothing.
    connect(m_searchModel, &ContactsSearchModel::searchFinished, this, &MakeCallWidget::callWhenFound);
    // The clear button edits nothing: it only changes the text.
    connect(m_searchLineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            doSearch();
    });
    // Rows can arrive or go at any time after a search or a reload, so the page is chosen again
    // whenever the row count of either filter may have changed.
    for (ContactListFilter *filter : {m_contactListFilter, m_searchFilter}) {
        connect(filter, &QAbstractItemModel::rowsInserted, this, &MakeCallWidget::contactListChanged);
        connect(filter, &QAbstractItemModel::rowsRemoved, this, &MakeCallWidget::contactListChanged);
        connect(filter, &QAbstractItemModel::modelReset, this, &MakeCallWidget::contactListReset);
    }
    // These connections last because the views keep their filter models. A new address book
    // replaces the filter's source, not the view's model, so the selection models stay the same.
    for (ContactsListView *view : {m_contactsView, m_searchContactsView}) {
        connect(
            view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MakeCallWidget::selectionChanged);
        connect(view, &QAbstractItemView::activated, this, &MakeCallWidget::contactActivated);
        connect(view, &QWidget::customContextMenuRequested, this, &MakeCallWidget::contactContextMenuRequested);
    }
    connect(m_numpadWidget, &NumpadWidget::dialpadTextChanged, this, &MakeCallWidget::dialpadTextChanged);
    connect(m_numpadWidget, &NumpadWidget::makeCall, this, &MakeCallWidget::dialpadMakeCall);
    connect(m_makeCallButton, &QPushButton::clicked, this, &MakeCallWidget::makeCall);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_contactsView);
    // With the window context the Delete key does not need the list itself to have the focus.
    // deleteActionTriggered checks the row and asks first.
    deleteKey->setContext(Qt::WindowShortcut);
    connect(deleteKey, &QShortcut::activated, this, &MakeCallWidget::deleteActionTriggered);

    // Runs last because it chooses the first page, which needs the filters, the pages and the
    // search line in place.
    setAddressBookModel(addressBook);
    retranslate();
}

MakeCallWidget::~MakeCallWidget() = default;

// The list and the search draw on the same book, so both are switched together. A null book leaves
// the contact list without rows, and choosePage then shows the placeholder while the search line
// is empty. An open dial pad stays open.
void MakeCallWidget::setAddressBookModel(AddressBookModel *addressBook)
{
    m_addressBook = addressBook;
    m_contactListFilter->setSourceModel(addressBook);
    m_searchModel->setAddressBookModel(addressBook);
    if (addressBook) {
        const bool local = addressBook->isLocalContactListEnabled();
        m_addOptionsButton->setVisible(local);
        m_noContactsWidget->setLocalContactsEnabled(local);
    }
    choosePage();
}

// Replaces the earlier hook; an empty function turns it off. The change shows the next time
// rebuildContextMenu runs.
void MakeCallWidget::setContextMenuHook(ContextMenuHook hook)
{
    m_contextMenuHook = std::move(hook);
}

// If a pause is already running, QTimer restarts it with the new interval.
void MakeCallWidget::setSearchDelay(int milliseconds)
{
    m_searchTimer->setInterval(milliseconds);
}

int MakeCallWidget::searchDelay() const
{
    return m_searchTimer->interval();
}

// Null on the placeholder and dial pad pages, which have no list, so callers have to check the
// result.
ContactsListView *MakeCallWidget::shownView() const
{
    switch (currentPage()) {
    case ContactsPage:
        return m_contactsView;
    case SearchPage:
        return m_searchContactsView;
    default:
        return nullptr;
    }
}

CLContactPhoneNumber MakeCallWidget::selectedPhoneNumber(CLContact *contactOut) const
{
    if (currentPage() == DialpadPage) {
        CLContactPhoneNumber typed;
        typed.setNumber(m_numpadWidget->number());
        return typed;
    }
    ContactsListView *view = shownView();
    const QModelIndexList selected = view ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    // Without a selection contactOut keeps whatever the caller had in it; only a chosen row
    // changes it.
    if (selected.isEmpty())
        return CLContactPhoneNumber();
    const CLContact contact = selected.first().data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (contactOut) {
        // A contact without a valid id is not stored. contactOut then loses its details, so that
        // the caller does not mistake those of an earlier contact for this one's.
        if (contact.id().isValid())
            *contactOut = contact;
        else
            contactOut->clearDetails();
    }
    return preferredVoiceNumber(contact);
}

MakeCallWidget::Page MakeCallWidget::currentPage() const
{
    return Page(m_pages->currentIndex());
}

QLineEdit *MakeCallWidget::searchLineEdit() const
{
    return m_searchLineEdit;
}

ContactsListView *MakeCallWidget::contactsView() const
{
    return m_contactsView;
}

ContactsListView *MakeCallWidget::searchContactsView() const
{
    return m_searchContactsView;
}

ContactsSearchModel *MakeCallWidget::searchModel() const
{
    return m_searchModel;
}

ContactListFilter *MakeCallWidget::contactListFilter() const
{
    return m_contactListFilter;
}

ContactListFilter *MakeCallWidget::searchFilter() const
{
    return m_searchFilter;
}

NoContactsWidget *MakeCallWidget::noContactsWidget() const
{
    return m_noContactsWidget;
}

NumpadWidget *MakeCallWidget::numpadWidget() const
{
    return m_numpadWidget;
}

QToolButton *MakeCallWidget::addOptionsButton() const
{
    return m_addOptionsButton;
}

QToolButton *MakeCallWidget::showDialpadButton() const
{
    return m_showDialpadButton;
}

QPushButton *MakeCallWidget::makeCallButton() const
{
    return m_makeCallButton;
}

QMenu *MakeCallWidget::optionsMenu() const
{
    return m_optionsMenu;
}

QMenu *MakeCallWidget::contextMenu() const
{
    return m_contextMenu;
}

// setText does not emit textEdited and so starts no pause; the search has to be started here.
void MakeCallWidget::setSearchText(const QString &text)
{
    m_searchLineEdit->setText(text);
    doSearch();
}

// Unchecking a checked dial pad button runs showDialpad(false), so the pad is left before the line
// is emptied. The explicit doSearch is needed for a line that was empty already, since clear()
// then emits no textChanged.
void MakeCallWidget::resetSearch()
{
    m_showDialpadButton->setChecked(false);
    m_searchLineEdit->clear();
    doSearch();
    // clear() drops the current index as well as the selection, so edit, delete and copy cannot
    // act on the row used before.
    m_contactsView->selectionModel()->clear();
    m_searchLineEdit->setFocus(Qt::OtherFocusReason);
}

// Brings the search model, the marked text, the placeholder and the page into line with the search
// text. It may run while a pause is pending, so it stops the timer first to avoid a second search
// for the same text.
void MakeCallWidget::doSearch()
{
    m_searchTimer->stop();
    // A call waiting for the last text's results is off.
    m_callWhenFound = false;
    m_callWaitTimer->stop();
    const QString text = m_searchLineEdit->text().trimmed();
    m_searchModel->search(text);
    m_searchContactsView->setSearchText(text);
    m_noContactsWidget->searchTextChanged(m_searchLineEdit->text());
    if (!text.isEmpty()) {
        m_showDialpadButton->setChecked(false);
        // Unchecking the button normally leaves the pad through its toggled signal. If showDialpad
        // was called directly the button was never checked and no signal comes, so the pad is left
        // here.
        if (currentPage() == DialpadPage)
            showDialpad(false);
        // Only the list about to be shown may keep a chosen row; the other list's selection is
        // dropped in both branches.
        m_contactsView->selectionModel()->clear();
    } else {
        m_searchContactsView->selectionModel()->clear();
    }
    choosePage();
}

void MakeCallWidget::choosePage(bool leaveDialpad)
{
    // Digits typed on the dial pad clear the search line: that must not hide the pad.
    if (currentPage() == DialpadPage && !leaveDialpad)
        return;
    // The search text decides first, then the row counts. With "ann" in the line, 3 results give
    // SearchPage and 0 give EmptyPage, even if the address book has rows. A line of spaces counts
    // as empty and gives ContactsPage when the book has rows.
    Page page = EmptyPage;
    if (!m_searchLineEdit->text().trimmed().isEmpty())
        page = m_searchModel->rowCount() > 0 ? SearchPage : EmptyPage;
    else if (m_contactListFilter->rowCount() > 0)
        page = ContactsPage;
    // Only a real change of page disables the Call button. Rows that arrive on the page already
    // shown leave the state that selectionChanged has set.
    if (page != currentPage()) {
        m_pages->setCurrentIndex(page);
        m_makeCallButton->setEnabled(false);
    }
}

// The position of the change does not matter, as choosePage reads only the row counts.
void MakeCallWidget::contactListChanged(const QModelIndex &, int, int)
{
    contactListReset();
}

void MakeCallWidget::contactListReset()
{
    choosePage();
}

void MakeCallWidget::callWhenFound()
{
    // A search can end with no Return waiting for it; its results are then shown without a call.
    if (!m_callWhenFound)
        return;
    m_callWhenFound = false;
    m_callWaitTimer->stop();
    // The results may not have switched the page yet, and callFromSearchLine works on the list
    // that is shown.
    choosePage();
    callFromSearchLine();
}

void MakeCallWidget::showDialpad(bool show)
{
    if (show) {
        m_contactsView->selectionModel()->clear();
        m_searchContactsView->selectionModel()->clear();
        m_pages->setCurrentIndex(DialpadPage);
        // Must follow the two clear() calls: dropping a selection reaches selectionChanged, which
        // disables the button.
        m_makeCallButton->setEnabled(!m_numpadWidget->number().isEmpty());
    } else {
        m_numpadWidget->clear();
        // The argument gets past the guard in choosePage that otherwise keeps the dial pad open.
        choosePage(true);
    }
}

void MakeCallWidget::dialpadTextChanged(const QString &text)
{
    // Empty text must leave the line alone: doSearch empties the pad through showDialpad(false)
    // while the line holds the text being searched.
    if (!text.isEmpty())
        m_searchLineEdit->clear();
    m_makeCallButton->setEnabled(!text.isEmpty() && currentPage() == DialpadPage);
}

void MakeCallWidget::selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    // selected holds only the newly selected rows, so it is empty when a selection has just been
    // dropped.
    if (selected.isEmpty()) {
        m_makeCallButton->setEnabled(false);
        return;
    }
    const Page page = currentPage();
    m_makeCallButton->setEnabled(
        !voiceNumber(selected.indexes().first()).isEmpty() && (page == ContactsPage || page == SearchPage));
}

void MakeCallWidget::contactActivated(const QModelIndex &index)
{
    if (index.data(AbstractContactsModel::VoiceNumberRole).isValid())
        emit makeCallTriggered();
}

void MakeCallWidget::makeCall()
{
    emit makeCallTriggered();
}

void MakeCallWidget::dialpadMakeCall()
{
    // selectedPhoneNumber reads the pad's number only on this page. On another page the owner
    // would get a list row's number or none.
    if (currentPage() == DialpadPage)
        emit makeCallTriggered();
}

bool MakeCallWidget::callFromSearchLine()
{
    ContactsListView *view = shownView();
    if (!view)
        return false;
    QItemSelectionModel *selection = view->selectionModel();
    // value(0) returns an invalid index for an empty selection, which leads to the search for a
    // callable row below.
    QModelIndex row = selection->selectedIndexes().value(0);
    if (!row.isValid()) {
        // Nothing chosen: the first row that has a number to call.
        for (int i = 0; i < view->model()->rowCount() && !row.isValid(); ++i) {
            // Goes through the rows in the order shown. If the first two have no number and the
            // third has "555", the third is chosen.
            const QModelIndex candidate = view->model()->index(i, 0);
            if (!voiceNumber(candidate).isEmpty())
                row = candidate;
        }
        if (!row.isValid())
            return false;
        // The row has to be selected before the signal, because the owner reads the number from
        // the selection.
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    }
    // A row the user chose that has no number is not called, and no other row is called in its
    // place.
    if (voiceNumber(row).isEmpty())
        return false;
    emit makeCallTriggered();
    return true;
}

// Works on the current index, not on the selection. action goes only into the warning for a page
// without a list; indexWarning is printed as it stands when the list has no current row.
QModelIndex MakeCallWidget::currentContactIndex(const char *action, const char *indexWarning) const
{
    ContactsListView *view = shownView();
    if (!view) {
        qWarning("%s failed: invalid state", action);
        return QModelIndex();
    }
    const QModelIndex index = view->currentIndex();
    if (!index.isValid())
        qWarning("%s", indexWarning);
    return index;
}

void MakeCallWidget::addActionTriggered()
{
    // Empties the line and leaves a dial pad opened with its button, so the contact list is back
    // behind the editor.
    resetSearch();
    auto *editor = new ContactEditorWidget(m_addressBook, this);
    // The editor is a child of this widget. Without this attribute each closed editor would stay
    // in memory until the widget is destroyed.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setContact(CLContact());
    editor->show();
}

// Also serves the "Add contact" entry for unsaved contacts. The search is not reset, because that
// would drop the current row that this method needs.
void MakeCallWidget::editActionTriggered()
{
    const QModelIndex index = currentContactIndex("Edit contact", "Edit contact failed: invalid index");
    if (!index.isValid())
        return;
    auto *editor = new ContactEditorWidget(m_addressBook, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setContact(index.data(AbstractContactsModel::ContactRole).value<CLContact>());
    editor->show();
}

void MakeCallWidget::deleteActionTriggered()
{
    const QModelIndex index = currentContactIndex("Delete contact", "Delete contact failed: invalid index");
    // The Delete key comes here without passing the context menu, so the check for a local contact
    // has to be made here too.
    if (!index.isValid() || !index.data(AbstractContactsModel::LocalContactRole).toBool())
        return;
    // The row may go while the question is open (a search answers, the book reloads).
    const QPersistentModelIndex row(index);
    const auto answer = QMessageBox::question(this, tr("Delete contact."),
        tr("Are you sure?\nThis operation cannot be undone!"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The row number is read after the answer: if a row was inserted above row 4 meanwhile, the
    // persistent index now says 5. The removal goes through the view's filter model, which maps
    // the row to its source. The cast is needed because an index gives out its model as const.
    if (!row.isValid() || !const_cast<QAbstractItemModel *>(row.model())->removeRow(row.row()))
        qWarning("Delete contact failed");
}

void MakeCallWidget::importActionTriggered()
{
    resetSearch();
    auto *wizard = new CsvImportWidget(m_communicator, this);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->show();
}

void MakeCallWidget::copySelectedNumber()
{
    const QModelIndex index = currentContactIndex("Copy number", "Copy selected number: invalid index");
    if (!index.isValid())
        return;
    const QString number = voiceNumber(index);
    if (number.isEmpty()) {
        qWarning("No valid call number to copy");
        return;
    }
    // Names the ordinary clipboard, not the mouse selection that X11 keeps apart from it.
    QApplication::clipboard()->setText(number, QClipboard::Clipboard);
}

bool MakeCallWidget::rebuildContextMenu(ContactsListView *view)
{
    const QModelIndex index = view->currentIndex();
    if (!index.isValid()) {
        qWarning("Can't load menu for a view with no current index");
        return false;
    }
    // The actions belong to the menu, so this deletes those of the previous row, including any the
    // hook added to it.
    m_contextMenu->clear();
    const QString number = voiceNumber(index);
    QAction *call = m_contextMenu->addAction(tr("Call"), this, &MakeCallWidget::makeCallTriggered);
    call->setEnabled(!number.isEmpty());
    m_contextMenu->setDefaultAction(call);
    // isVisibleTo tells whether the button was hidden on purpose, and is true even while the whole
    // widget is not on screen. isVisible would then drop the edit entries.
    if (m_addOptionsButton->isVisibleTo(this)) {
        if (index.data(AbstractContactsModel::LocalContactRole).toBool()) {
            m_contextMenu->addSeparator();
            m_contextMenu->addAction(tr("Edit contact"), this, &MakeCallWidget::editActionTriggered);
            m_contextMenu->addAction(tr("Delete contact"), this, &MakeCallWidget::deleteActionTriggered);
        } else if (index.data(AbstractContactsModel::UnsavedContactRole).toBool()) {
            // The editor opens on the unsaved contact and saves it as a new one.
            m_contextMenu->addSeparator();
            m_contextMenu->addAction(tr("Add contact"), this, &MakeCallWidget::editActionTriggered);
        }
    }
    if (!number.isEmpty()) {
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(tr("Copy number"), this, &MakeCallWidget::copySelectedNumber);
        // The hook runs last and only for a row with a number, so its entries follow "Copy
        // number". Its return value is not used.
        if (m_contextMenuHook)
            m_contextMenuHook(number, m_contextMenu);
    }
    return true;
}

void MakeCallWidget::contactContextMenuRequested(const QPoint &pos)
{
    // sender() names the list that asked, so this works only as a slot; after a direct call it is
    // null and no menu opens.
    auto *view = qobject_cast<ContactsListView *>(sender());
    if (!view || !view->indexAt(pos).isValid())
        return;
    view->setFocus(Qt::PopupFocusReason);
    // A scroll area reports the position in its viewport's coordinates, so the viewport has to map
    // it to the screen.
    if (rebuildContextMenu(view))
        m_contextMenu->popup(view->viewport()->mapToGlobal(pos));
}

// Returning true keeps a key from the search line. Escape on an empty line and Return on a blank
// one are passed on, so that a parent can still use them.
bool MakeCallWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchLineEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape && !m_searchLineEdit->text().isEmpty()) {
            // Emptying the line emits textChanged, which runs doSearch and brings back the contact
            // list.
            m_searchLineEdit->clear();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_searchLineEdit->text().trimmed().isEmpty()) {
            // Typed faster than the search pause: search now. Until every source has answered,
            // the first row may not be the one the user will see on top: call at the search's
            // end, or what shows after a bounded wait. A row the user chose is called at once.
            if (m_searchTimer->isActive())
                doSearch();
            const bool chosen
                = currentPage() == SearchPage && !m_searchContactsView->selectionModel()->selectedIndexes().isEmpty();
            if (!chosen && m_searchModel->isSearching()) {
                // Set after doSearch, which clears the flag. If the search ends after 700 ms the
                // call goes out then; if it is still running after 2000 ms, the timer calls the
                // first callable row shown, if there is one.
                m_callWhenFound = true;
                m_callWaitTimer->start();
            } else {
                m_callWhenFound = false;
                callFromSearchLine();
            }
            return true;
        }
        // Down moves from the line into the list shown, on its first row.
        ContactsListView *view = shownView();
        if (key == Qt::Key_Down && view && view->model()->rowCount() > 0) {
            view->setFocus(Qt::TabFocusReason);
            // Also selects the row, so selectionChanged enables the Call button if the row has a
            // number.
            view->setCurrentIndex(view->model()->index(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MakeCallWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void MakeCallWidget::retranslate()
{
    m_showDialpadButton->setToolTip(tr("Show/Hide dialpad"));
    m_searchLineEdit->setPlaceholderText(tr("Search contacts..."));
    m_addOptionsButton->setToolTip(tr("Contacts..."));
    m_makeCallButton->setText(tr("Call"));
    // Emptied first, as otherwise each change of language would add both entries again. The
    // context menu needs no such step because it is rebuilt each time it opens.
    m_optionsMenu->clear();
    QAction *add = m_optionsMenu->addAction(tr("Add contact"), this, &MakeCallWidget::addActionTriggered);
    add->setStatusTip(add->text());
    QAction *import
        = m_optionsMenu->addAction(tr("Import contacts from CSV"), this, &MakeCallWidget::importActionTriggered);
    import->setStatusTip(import->text());
}
