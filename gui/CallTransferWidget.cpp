/*
 * Shows a popup in which the user picks where a call goes: another active call, a contact or a
 * typed number. Typing filters the calls at once and starts a timer whose end runs doSearch for
 * the contacts. Selecting a row in either list sets the one shared target and clears the selection
 * of the other list. The button, Return and activating a row all meet in transferButtonClicked,
 * which emits the target as an index of its source model together with the transfer type. Without
 * a calls model the popup is a plain picker that needs no current call.
 */
#include "CallTransferWidget.h"

#include "AbstractContactsModel.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

// Holds the widgets, filters and models with the choice made so far. target and targetIsCall are
// written only by setTarget and clearTarget, which both update the button, so its state follows
// each choice.
class CallTransferWidgetPrivate : public QObject
{
public:
    explicit CallTransferWidgetPrivate(CallTransferWidget *q)
        : dialog(q)
    { }

    QLineEdit *searchFilterLineEdit = nullptr;
    QGroupBox *activeCallsGroupBox = nullptr;
    ContactsListView *callsListView = nullptr;
    QGroupBox *contactsGroupBox = nullptr;
    ContactsListView *contactsListView = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *transferButton = nullptr;
    QTimer *searchTimer = nullptr;
    ContactListFilter *callsFilter = nullptr;
    // Becomes null when the model is destroyed elsewhere; the checks below then treat it as no
    // model.
    QPointer<QAbstractItemModel> callsModel;
    QPointer<QAbstractItemModel> contactsModel;
    ContactsSearchModel *searchModel = nullptr;
    ContactListFilter *contactsFilter = nullptr;
    // An index of a source model, not of a filter, so typing that merely hides the row leaves it
    // valid; it turns invalid when the row is removed.
    QPersistentModelIndex target;
    bool targetIsCall = false;
    // Return came while the search for the typed text was still running.
    bool acceptWhenFound = false;
    QVariant userData;
    CallTransferWidget *dialog;

    // A row the user picks stands: the search due for text typed before it no longer runs.
    void setTarget(const QModelIndex &index, bool isCall)
    {
        target = index;
        targetIsCall = isCall;
        // Stopped before the button is updated, because updateTransferButton takes a running timer
        // for a search that will drop the target.
        if (index.isValid())
            searchTimer->stop();
        updateTransferButton();
    }

    void clearTarget()
    {
        target = QPersistentModelIndex();
        targetIsCall = false;
        updateTransferButton();
    }

    // The typed text is a number that a transfer can take: a row of the list
    // has it, or the search (which offers a row for a number nobody has) will.
    bool typedNumberTakeable() const
    {
        const QString text = searchFilterLineEdit->text().trimmed();
        // With a calls model there must be a current call to transfer; without one the number is
        // only picked, so no call is needed.
        if (!ContactsSearchModel::isDialableText(text) || (callsModel && !dialog->currentCall().isValid()))
            return false;
        if (searchModel)
            return true;
        // Without a search model no row is made for an unknown number, so a listed contact must
        // have exactly this text: "123" does not match "1234".
        for (int row = 0; row < contactsFilter->rowCount(); ++row) {
            if (contactsFilter->index(row, 0).data(AbstractContactsModel::VoiceNumberRole).toString() == text)
                return true;
        }
        return false;
    }

    // The button offers what Return does: the chosen target, unless a search for
    // text typed since it was chosen is due (which drops it), else the typed number.
    void updateTransferButton()
    {
        transferButton->setEnabled((target.isValid() && !searchTimer->isActive()) || typedNumberTakeable());
    }

    // Takes the row of the typed number (the search's own row for a number
    // nobody has, or the contact who has it) as the target when none is chosen.
    bool takeTypedNumber()
    {
        const QString text = searchFilterLineEdit->text().trimmed();
        if (target.isValid() || !ContactsSearchModel::isDialableText(text))
            return target.isValid();
        for (int row = 0; row < contactsFilter->rowCount(); ++row) {
            const QModelIndex index = contactsFilter->index(row, 0);
            if (index.data(AbstractContactsModel::VoiceNumberRole).toString() == text) {
                // Selecting the row runs contactsSelectionChanged at once, which sets the target
                // or, with a calls model but no current call, refuses it. That is why the result
                // is read from target again after the loop.
                contactsListView->setCurrentIndex(index);
                break;
            }
        }
        return target.isValid();
    }

    void showContacts(QAbstractItemModel *model)
    {
        // Setting the same source again can reset the filter and lose the list's selection.
        if (contactsFilter->sourceModel() != model)
            contactsFilter->setSourceModel(model);
    }

    void retranslate()
    {
        searchFilterLineEdit->setPlaceholderText(CallTransferWidget::tr("Filter contacts by name or number"));
        cancelButton->setText(CallTransferWidget::tr("Cancel"));
        transferButton->setText(callsModel ? CallTransferWidget::tr("Transfer") : CallTransferWidget::tr("OK"));
        activeCallsGroupBox->setTitle(CallTransferWidget::tr("Active calls (%1)").arg(callsFilter->rowCount()));
        contactsGroupBox->setTitle(CallTransferWidget::tr("All contacts (%1)").arg(contactsFilter->rowCount()));
    }
};

CallTransferWidget::CallTransferWidget(Communicator *communicator, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::CustomizeWindowHint)
    , d(new CallTransferWidgetPrivate(this))
{
    qRegisterMetaType<CallTransferWidget::TransferType>("CallTransferWidget::TransferType");
    setObjectName(QStringLiteral("callTransferWidget"));
    d->searchFilterLineEdit = new QLineEdit(this);
    d->searchFilterLineEdit->setObjectName(QStringLiteral("searchFilterLineEdit"));
    d->searchFilterLineEdit->setMaxLength(64);
    d->searchFilterLineEdit->setClearButtonEnabled(true);

    d->activeCallsGroupBox = new QGroupBox(this);
    d->activeCallsGroupBox->setObjectName(QStringLiteral("activeCallsGroupBox"));
    d->activeCallsGroupBox->setFlat(true);
    d->activeCallsGroupBox->hide();
    d->callsListView = new ContactsListView(d->activeCallsGroupBox);
    d->callsListView->setObjectName(QStringLiteral("callsListView"));
    d->callsListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->callsListView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    d->callsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *callsLayout = new QVBoxLayout(d->activeCallsGroupBox);
    callsLayout->addWidget(d->callsListView);

    d->contactsGroupBox = new QGroupBox(this);
    d->contactsGroupBox->setObjectName(QStringLiteral("contactsGroupBox"));
    d->contactsGroupBox->setFlat(true);
    d->contactsListView = new ContactsListView(d->contactsGroupBox);
    d->contactsListView->setObjectName(QStringLiteral("contactsListView"));
    d->contactsListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->contactsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *contactsLayout = new QVBoxLayout(d->contactsGroupBox);
    contactsLayout->addWidget(d->contactsListView);

    d->cancelButton = new QPushButton(this);
    d->cancelButton->setObjectName(QStringLiteral("cancelButton"));
    d->cancelButton->setProperty("buttonStyle", QStringLiteral("secondary"));
    d->transferButton = new QPushButton(this);
    d->transferButton->setObjectName(QStringLiteral("transferButton"));
    d->transferButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    d->transferButton->setDefault(true);
    d->transferButton->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(d->cancelButton);
    buttons->addWidget(d->transferButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(d->searchFilterLineEdit);
    layout->addWidget(d->activeCallsGroupBox);
    layout->addWidget(d->contactsGroupBox, 1);
    layout->addLayout(buttons);

    d->searchTimer = new QTimer(this);
    d->searchTimer->setSingleShot(true);
    // Restarted by each edit, so the search waits for a pause in typing: with an input interval of
    // 400 ms, 1200 ms.
    d->searchTimer->setInterval(3 * QApplication::keyboardInputInterval());

    d->callsFilter = new ContactListFilter(this);
    if (communicator) {
        d->searchModel = new ContactsSearchModel(communicator, this);
        d->searchModel->setTypedNumberRowEnabled(true);
    }
    d->contactsFilter = new ContactListFilter(this);
    d->contactsFilter->setSortRole(AbstractContactsModel::SortKeyRole);
    d->contactsFilter->setSortLocaleAware(true);
    // Sorting once here is enough: with the dynamic sort filter, rows that arrive or change later
    // are put in place by the filter itself.
    for (ContactListFilter *filter : {d->callsFilter, d->contactsFilter}) {
        filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
        filter->setSortCaseSensitivity(Qt::CaseInsensitive);
        filter->setDynamicSortFilter(true);
        filter->sort(0, Qt::AscendingOrder);
    }
    d->callsListView->setModel(d->callsFilter);
    d->contactsListView->setModel(d->contactsFilter);

    connect(d->searchFilterLineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        d->callsFilter->setFilterFixedString(text.trimmed());
        d->updateTransferButton();
    });
    connect(d->searchFilterLineEdit, &QLineEdit::textEdited, d->searchTimer, qOverload<>(&QTimer::start));
    connect(d->searchTimer, &QTimer::timeout, this, &CallTransferWidget::doSearch);
    d->searchFilterLineEdit->installEventFilter(this);
    // Connected after the timer's start, and slots run in that order, so the button already sees
    // the search as due. New text also withdraws a Return pressed for the old text.
    connect(d->searchFilterLineEdit, &QLineEdit::textEdited, this, [this] {
        d->acceptWhenFound = false;
        d->updateTransferButton(); // a search is due now
    });
    if (d->searchModel) {
        // Return pressed before the typed number's row was there takes it once it is.
        connect(d->searchModel, &ContactsSearchModel::searchFinished, this, [this] {
            if (!d->acceptWhenFound)
                return;
            // Reset first, so that a later search result does not trigger a second transfer.
            d->acceptWhenFound = false;
            if (d->takeTypedNumber())
                transferButtonClicked();
        });
    }
    connect(d->callsFilter, &QSortFilterProxyModel::sourceModelChanged, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::layoutChanged, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::modelReset, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::rowsInserted, this, &CallTransferWidget::updateCallsCount);
    connect(
        d->contactsFilter, &QSortFilterProxyModel::sourceModelChanged, this, &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::modelReset, this, &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::rowsInserted, this, &CallTransferWidget::updateContactsCount);
    // setModel above gives each view a new selection model, so these connections must come after
    // it.
    connect(d->callsListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CallTransferWidget::callsSelectionChanged);
    connect(d->contactsListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CallTransferWidget::contactsSelectionChanged);
    connect(d->callsListView, &QAbstractItemView::activated, this, &CallTransferWidget::transferButtonClicked);
    connect(d->contactsListView, &QAbstractItemView::activated, this, &CallTransferWidget::transferButtonClicked);
    connect(d->cancelButton, &QPushButton::clicked, this, &CallTransferWidget::cancelButtonClicked);
    connect(d->transferButton, &QPushButton::clicked, this, &CallTransferWidget::transferButtonClicked);
    d->retranslate();
}

CallTransferWidget::~CallTransferWidget()
{
    delete d;
}

void CallTransferWidget::setCallsModel(QAbstractItemModel *model)
{
    if (d->callsModel)
        disconnect(d->callsModel, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::callsRemoved);
    d->callsModel = model;
    d->callsFilter->setSourceModel(model);
    // Watches the model itself, since the filter also reports rows as removed when typed text
    // merely hides them.
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::callsRemoved);
    d->retranslate();
    d->updateTransferButton();
}

void CallTransferWidget::setContactsModel(QAbstractItemModel *model)
{
    d->contactsModel = model;
    // While text is typed the search results stay in the list; doSearch brings in the new model
    // once the field is empty.
    if (d->searchFilterLineEdit->text().trimmed().isEmpty())
        d->showContacts(model);
}

void CallTransferWidget::setCurrentCall(const QModelIndex &call)
{
    // The call to transfer is kept only as the filter's excluded index; currentCall reads it back
    // from there, so there is no second copy to keep in step.
    if (call != d->callsFilter->excludedIndex())
        d->callsFilter->setExcludedIndex(call);
    d->updateTransferButton();
}

QModelIndex CallTransferWidget::currentCall() const
{
    return d->callsFilter->excludedIndex();
}

void CallTransferWidget::setUserData(const QVariant &data)
{
    d->userData = data;
}

QVariant CallTransferWidget::userData() const
{
    return d->userData;
}

void CallTransferWidget::doSearch()
{
    // The search of the text typed runs now: none is due any more.
    d->searchTimer->stop();
    const QString text = d->searchFilterLineEdit->text().trimmed();
    // The old choice may point into the model about to be replaced, so it goes before the list
    // changes.
    d->clearTarget();
    d->contactsListView->clearSelection();
    // Without a search model (no core) the full list stays.
    d->showContacts(text.isEmpty() || !d->searchModel ? d->contactsModel.data() : d->searchModel);
    // The filter has its source by now, so rows the search adds reach the list. Emptied text is
    // passed on as well.
    if (d->searchModel)
        d->searchModel->search(text);
    // Called directly because a search that changes neither source nor rows sends no signal to
    // refresh the title and the button.
    updateContactsCount();
}

void CallTransferWidget::updateCallsCount()
{
    const int count = d->callsFilter->rowCount();
    d->activeCallsGroupBox->setVisible(count > 0);
    d->activeCallsGroupBox->setTitle(tr("Active calls (%1)").arg(count));
}

void CallTransferWidget::updateContactsCount()
{
    d->contactsGroupBox->setTitle(tr("All contacts (%1)").arg(d->contactsFilter->rowCount()));
    // A reset or a new source leaves the list without a current row, so a contact target is
    // dropped; a call target does not depend on this list.
    if (!d->targetIsCall && !d->contactsListView->currentIndex().isValid())
        d->clearTarget();
    else
        d->updateTransferButton();
}

void CallTransferWidget::cancelButtonClicked()
{
    emit callTransferCanceled();
}

// Return right after typing 1234: the timer still runs, so doSearch clears the target; if no row
// has the number yet, acceptWhenFound is set and nothing is emitted. When searchFinished comes,
// takeTypedNumber selects the row, which sets the target, and this method runs again and emits.
void CallTransferWidget::transferButtonClicked()
{
    // Text typed since the last search and choice: its search first, which drops the choice.
    if (d->searchTimer->isActive())
        doSearch();
    if (!d->target.isValid()) {
        // The typed number: its row is taken now, or once the search for it has it.
        if (!d->takeTypedNumber()) {
            // Waiting needs a search model, as searchFinished is what ends the wait; without one
            // the press has no effect.
            d->acceptWhenFound = d->searchModel && d->typedNumberTakeable();
            return;
        }
    }
    // Return and an activated row get here without a click, so the button's state has to be
    // checked.
    if (!d->transferButton->isEnabled())
        return;
    // A call as target means two existing calls, so the transfer is consultative; a contact or a
    // typed number gets a blind one.
    emit callTransferTriggered(d->target, d->targetIsCall ? ConsultativeTransfer : BlindTransfer);
}

void CallTransferWidget::callsSelectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    if (selected.isEmpty() || !currentCall().isValid()) {
        // A chosen contact stays, since only a call target belongs to this list. With no target at
        // all, clearing just refreshes the button.
        if (d->targetIsCall || !d->target.isValid())
            d->clearTarget();
        return;
    }
    // Clearing runs contactsSelectionChanged, which drops an old contact target before the call is
    // set.
    d->contactsListView->clearSelection();
    const QModelIndex row = selected.indexes().first();
    d->setTarget(d->callsFilter->mapToSource(row), true);
}

void CallTransferWidget::contactsSelectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    // A current call is required only with a calls model; the plain picker takes a contact without
    // one.
    if (selected.isEmpty() || (d->callsModel && !currentCall().isValid())) {
        if (!d->targetIsCall)
            d->clearTarget();
        return;
    }
    d->callsListView->clearSelection();
    const QModelIndex row = selected.indexes().first();
    d->setTarget(d->contactsFilter->mapToSource(row), false);
}

void CallTransferWidget::callsRemoved(const QModelIndex &parent, int, int)
{
    if (parent.isValid())
        return;
    // Persistent indexes of removed rows are already invalid here.
    if (!currentCall().isValid()) {
        // With the current call gone nothing is left to transfer, so the target goes even if it is
        // a contact. When only the target call ended, the branch below clears it, and a chosen
        // contact stays.
        d->callsFilter->setExcludedIndex(QModelIndex());
        d->clearTarget();
    } else if (d->targetIsCall && !d->target.isValid()) {
        d->clearTarget();
    }
}

void CallTransferWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        d->retranslate();
    QWidget::changeEvent(event);
}

void CallTransferWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Digits typed as soon as the popup opens go to its number field, not to the
    // window under it, and replace the number a cancelled or failed transfer left.
    d->searchFilterLineEdit->selectAll();
    d->searchFilterLineEdit->setFocus(Qt::PopupFocusReason);
    activateWindow();
}

bool CallTransferWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != d->searchFilterLineEdit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        transferButtonClicked();
        return true;
    }
    if (key == Qt::Key_Down) {
        // Down enters the contacts, or the calls when no contact is listed; with both lists empty
        // the key is still consumed and the focus stays.
        ContactsListView *list = d->contactsFilter->rowCount() > 0 ? d->contactsListView : d->callsListView;
        const QModelIndex first = list->model()->index(0, 0);
        if (!first.isValid())
            return true;
        list->setFocus(Qt::TabFocusReason);
        if (!list->currentIndex().isValid())
            list->setCurrentIndex(first);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CallTransferWidget::paintEvent(QPaintEvent *)
{
    // A QWidget subclass draws no style sheet background on its own; PE_Widget lets the style do
    // it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
