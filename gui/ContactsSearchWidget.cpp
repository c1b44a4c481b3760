/*
 * Shows either the address book or the results of a text search under one search line. Typing
 * restarts a single-shot timer, and doSearch then passes the trimmed text to the search model. The
 * address book and the search model each feed a view through their own sorting filter. Row changes
 * in either filter lead to choosePage, which picks the visible page from the line's text and the
 * row counts. Selection queries go to the view on that page, so a page switch counts as a
 * selection change.
 */
#include "ContactsSearchWidget.h"

#include "AddressBookModel.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

namespace {

// Sorting once is enough: with the dynamic sort filter on, rows that arrive later are sorted into
// place. The search model relies on this, since it appends answers in arrival order, at most 200
// rows at a time.
void setUpFilter(ContactListFilter *filter)
{
    filter->setDynamicSortFilter(true);
    filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter->setSortLocaleAware(true);
    filter->setSortRole(AbstractContactsModel::SortKeyRole);
    filter->sort(0, Qt::AscendingOrder);
}

void setUpView(ContactsListView *view, QAbstractItemModel *model)
{
    view->setModel(model);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
}

} // namespace

ContactsSearchWidget::ContactsSearchWidget(Communicator *communicator, AddressBookModel *addressBook, QWidget *parent)
    : QWidget(parent)
    , m_searchModel(new ContactsSearchModel(communicator, this))
    , m_contactListFilter(new ContactListFilter(this))
    , m_searchFilter(new ContactListFilter(this))
    , m_searchLineEdit(new QLineEdit(this))
    , m_pages(new QStackedLayout)
    , m_emptyLabel(new QLabel(this))
    , m_contactsView(new ContactsListView(this))
    , m_searchContactsView(new ContactsListView(this))
    , m_searchTimer(new QTimer(this))
{
    m_searchModel->setTypedNumberRowEnabled(true);
    setUpFilter(m_contactListFilter);
    setUpFilter(m_searchFilter);
    m_searchFilter->setSourceModel(m_searchModel);

    m_searchLineEdit->setObjectName(QStringLiteral("searchLineEdit"));
    m_searchLineEdit->setClearButtonEnabled(true);
    m_searchLineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Escape and Down reach eventFilter before the line edit handles them.
    m_searchLineEdit->installEventFilter(this);
    m_emptyLabel->setObjectName(QStringLiteral("noContactsMainLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_contactsView->setObjectName(QStringLiteral("contactsView"));
    m_searchContactsView->setObjectName(QStringLiteral("searchContactsView"));
    setUpView(m_contactsView, m_contactListFilter);
    setUpView(m_searchContactsView, m_searchFilter);

    // The order of these calls must match the values of Page, because currentPage and choosePage
    // convert between the enum and the layout index: 0 empty, 1 contacts, 2 search.
    m_pages->addWidget(m_emptyLabel);
    m_pages->addWidget(m_contactsView);
    m_pages->addWidget(m_searchContactsView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_searchLineEdit);
    // m_pages was created without a parent; adding it here gives it to the widget's layout.
    layout->addLayout(m_pages, 1);

    m_searchTimer->setSingleShot(true);
    // With a keyboard input interval of 400 ms the search waits 1200 ms after the last keystroke.
    m_searchTimer->setInterval(3 * QApplication::keyboardInputInterval());
    // textEdited comes only from user edits, so setText does not start the timer. Each further
    // edit restarts it.
    connect(m_searchLineEdit, &QLineEdit::textEdited, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, &ContactsSearchWidget::doSearch);
    // The clear button edits nothing: it only changes the text.
    connect(m_searchLineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            doSearch();
    });
    for (ContactListFilter *filter : {m_contactListFilter, m_searchFilter}) {
        connect(filter, &QAbstractItemModel::rowsInserted, this, &ContactsSearchWidget::choosePage);
        connect(filter, &QAbstractItemModel::rowsRemoved, this, &ContactsSearchWidget::choosePage);
        connect(filter, &QAbstractItemModel::modelReset, this, &ContactsSearchWidget::choosePage);
    }
    // This has to follow setUpView, because setting a view's model gives it a new selection model.
    // Changing the address book later only swaps the filter's source, so these connections stay
    // valid.
    for (ContactsListView *view : {m_contactsView, m_searchContactsView}) {
        connect(view, &QAbstractItemView::activated, this, &ContactsSearchWidget::contactActivated);
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContactsSearchWidget::selectionChanged);
    }
    setAddressBookModel(addressBook);
    retranslate();
}

ContactsSearchWidget::~ContactsSearchWidget() = default;

void ContactsSearchWidget::setAddressBookModel(AddressBookModel *addressBook)
{
    m_contactListFilter->setSourceModel(addressBook);
    // The search model scans this book's local contacts itself and takes the favourites limit from
    // it.
    m_searchModel->setAddressBookModel(addressBook);
    choosePage();
}

void ContactsSearchWidget::setSearchDelay(int milliseconds)
{
    m_searchTimer->setInterval(milliseconds);
}

int ContactsSearchWidget::searchDelay() const
{
    return m_searchTimer->interval();
}

ContactsListView *ContactsSearchWidget::shownView() const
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

CLContactPhoneNumber ContactsSearchWidget::selectedPhoneNumber(CLContact *contactOut) const
{
    ContactsListView *view = shownView();
    // The empty page has no view, so it yields no selection and an empty number.
    const QModelIndexList selected = view ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty())
        return CLContactPhoneNumber();
    const CLContact contact = selected.first().data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (contactOut) {
        // The row for a typed number has no valid id: its number is still returned, but the caller
        // gets an empty contact.
        if (contact.id().isValid()) {
            *contactOut = contact;
        } else {
            *contactOut = CLContact();
        }
    }
    return preferredVoiceNumber(contact);
}

ContactsSearchWidget::Page ContactsSearchWidget::currentPage() const
{
    return Page(m_pages->currentIndex());
}

QLineEdit *ContactsSearchWidget::searchLineEdit() const
{
    return m_searchLineEdit;
}

ContactsListView *ContactsSearchWidget::contactsView() const
{
    return m_contactsView;
}

ContactsListView *ContactsSearchWidget::searchContactsView() const
{
    return m_searchContactsView;
}

ContactsSearchModel *ContactsSearchWidget::searchModel() const
{
    return m_searchModel;
}

ContactListFilter *ContactsSearchWidget::contactListFilter() const
{
    return m_contactListFilter;
}

ContactListFilter *ContactsSearchWidget::searchFilter() const
{
    return m_searchFilter;
}

void ContactsSearchWidget::setSearchText(const QString &text)
{
    m_searchLineEdit->setText(text);
    // Setting the text does not start the timer, so the search is started directly.
    doSearch();
}

void ContactsSearchWidget::resetSearch()
{
    m_searchLineEdit->clear();
    // Clearing a line that is already empty emits no textChanged, so the search is called here
    // too. If the line did hold text, this second call finds the model's text unchanged and starts
    // nothing.
    doSearch();
    m_contactsView->selectionModel()->clear();
    m_searchLineEdit->setFocus(Qt::OtherFocusReason);
}

void ContactsSearchWidget::doSearch()
{
    // Drops a pending delayed search, since this call already covers the current text.
    m_searchTimer->stop();
    const QString text = m_searchLineEdit->text().trimmed();
    m_searchModel->search(text);
    m_searchContactsView->setSearchText(text);
    // The list that is not in use loses its selection, so an old choice does not reappear when its
    // page returns.
    if (!text.isEmpty())
        m_contactsView->selectionModel()->clear();
    else
        m_searchContactsView->selectionModel()->clear();
    // A search for unchanged text resets nothing in the model, so no signal would update the page.
    choosePage();
}

void ContactsSearchWidget::choosePage()
{
    Page page = EmptyPage;
    // A line of blanks counts as empty and keeps the address book. While a search has no rows yet,
    // the empty page shows; the first inserted batch brings this method back to switch to the
    // results.
    if (!m_searchLineEdit->text().trimmed().isEmpty())
        page = m_searchModel->rowCount() > 0 ? SearchPage : EmptyPage;
    else if (m_contactListFilter->rowCount() > 0)
        page = ContactsPage;
    // selectedPhoneNumber reads the visible view, so its answer can change with the page although
    // neither selection model reports anything.
    if (page != currentPage()) {
        m_pages->setCurrentIndex(page);
        emit selectionChanged();
    }
}

void ContactsSearchWidget::contactActivated(const QModelIndex &index)
{
    // Rows without a voice number ignore activation.
    if (!index.data(AbstractContactsModel::VoiceNumberRole).toString().isEmpty())
        emit makeCallTriggered();
}

bool ContactsSearchWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchLineEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Clearing triggers doSearch at once through textChanged. With an empty line, Escape is
        // not consumed and goes on to the line edit.
        if (key == Qt::Key_Escape && !m_searchLineEdit->text().isEmpty()) {
            m_searchLineEdit->clear();
            return true;
        }
        // Down moves from the line into the list shown, on its first row.
        ContactsListView *view = shownView();
        if (key == Qt::Key_Down && view && view->model()->rowCount() > 0) {
            view->setFocus(Qt::TabFocusReason);
            view->setCurrentIndex(view->model()->index(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContactsSearchWidget::changeEvent(QEvent *event)
{
    // Translated texts are looked up when they are set, so a new language needs them set again.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ContactsSearchWidget::retranslate()
{
    m_searchLineEdit->setPlaceholderText(tr("Search contacts..."));
    m_emptyLabel->setText(tr("No contacts found"));
}
