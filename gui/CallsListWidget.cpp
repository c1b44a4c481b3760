/*
 * Builds the call history page and turns clicks, keys and dialpad input into signals for its
 * owner. The history passes through a filter that joins the kind mask of the tabs with the search
 * text; the list shows the filter's rows, so an index from the view belongs to the filter and is
 * read through roles. Pickup and voicemail numbers are read from the configuration when they are
 * needed. The voicemail state lives in the badge button, and retranslate() has to run after a
 * change to it. A single-shot timer marks missed calls read once they have been in view long
 * enough.
 */
#include "CallsListWidget.h"

#include "AbstractContactsModel.h"
#include "CLContactDisplayInfo.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactListDelegate.h"
#include "ContactsListView.h"
#include "NumpadWidget.h"
#include "PopupPlacement.h"
#include "PushButton.h"
#include "RecentCallsModel.h"
#include "StateIcon.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The history through a kind mask and a search text matched against the
// number, then the time text, then the display text.
class RecentCallsFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    int mask() const { return m_mask; }
    void setMask(int mask)
    {
        m_mask = mask;
        // Tests the rows again at once; without it the view would keep the rows of the previous
        // mask.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        // Mask 0 lets every kind through. Otherwise one shared bit is enough, so a mask may
        // combine several kinds.
        if (m_mask != 0 && !(index.data(RecentCallsModel::CallTypeRole).toInt() & m_mask))
            return false;
        const QString &text = m_text;
        if (text.isEmpty())
            return true;
        const QString number = index.data(RecentCallsModel::NumberRole).toString();
        if (!number.isEmpty() && number.contains(text, Qt::CaseInsensitive))
            return true;
        const QString time = index.data(RecentCallsModel::TimeTextRole).toString();
        if (!time.isEmpty() && time.contains(text, Qt::CaseInsensitive))
            return true;
        // The base class matches the fixed string from setText() against the display text, as no
        // other filter role is set.
        return QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }

public:
    void setText(const QString &text)
    {
        // Stored before the call below, which runs the filter again and so reads m_text in
        // filterAcceptsRow().
        m_text = text;
        setFilterFixedString(text);
    }

private:
    int m_mask = 0;
    QString m_text;
};

} // namespace

// Holds the page's widgets and the helpers that need several of them. The constructor fills the
// first three members by position, so they must stay first and in this order, and the class must
// stay an aggregate without a constructor of its own.
class CallsListWidgetPrivate
{
public:
    CallsListWidget *q;
    RecentCallsModel *model;
    Communicator *communicator;
    QLineEdit *searchLineEdit = nullptr;
    QToolButton *showDialpadButton = nullptr;
    PushButton *callVoicemailButton = nullptr;
    QMenu *contextMenu = nullptr;
    QWidget *numpadPopup = nullptr;
    NumpadWidget *numpad = nullptr;
    QPushButton *callButton = nullptr;
    QToolButton *pickupMenuButton = nullptr;
    QAction *myCallPickupAction = nullptr;
    QAction *groupCallPickupAction = nullptr;
    QButtonGroup *tabGroup = nullptr;
    RecentCallsFilter *filter = nullptr;
    ContactsListView *listView = nullptr;
    QTimer *readTimer = nullptr;

    // Null without a communicator, so callers test the result before they use it.
    ConfigurationManager *configuration() const
    {
        return communicator ? communicator->GetConfigurationManager() : nullptr;
    }

    // Gives an empty string when there is no configuration; callers take an empty number as
    // nothing to dial or to offer.
    QString setting(int id) const
    {
        ConfigurationManager *config = configuration();
        CLStatusCode status;
        return config ? config->GetQString(id, QString(), &status) : QString();
    }

    // The badge button itself stores the state: 0 for no messages, -1 for messages waiting.
    int voicemailState() const { return callVoicemailButton->customState(); }
    void setVoicemailState(int state) { callVoicemailButton->setCustomState(state); }

    // Missed calls count as seen only while they are in view.
    void updateReadTimer()
    {
        // A hidden page starts no timer; showEvent() calls this again when the page appears.
        if (!model || model->unreadMissedCalls() == 0 || !q->isVisible())
            return;
        // Mask 0 shows missed calls too, so it counts like the missed tab. Starting a running
        // timer begins the delay anew: a missed call that arrives 1000 ms into the wait moves the
        // reset to 2500 ms.
        if (filter->mask() == 0 || (filter->mask() & RecentCallsModel::CallMissed))
            readTimer->start();
        else
            readTimer->stop();
    }

    // The row that the context menu's actions work on; selectedPhoneNumber() goes by the selection
    // instead.
    QModelIndex currentRow() const { return listView->currentIndex(); }
};

// Both pointers may be null: without a model the list stays empty and the read timer is not
// connected, without a communicator the settings read as empty.
CallsListWidget::CallsListWidget(RecentCallsModel *model, Communicator *communicator, QWidget *parent)
    : QWidget(parent)
    , d(new CallsListWidgetPrivate {this, model, communicator})
{
    setObjectName(QStringLiteral("callsListWidget"));
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("optionsHeader"));
    d->searchLineEdit = new QLineEdit(header);
    d->searchLineEdit->setObjectName(QStringLiteral("searchLineEdit"));
    d->searchLineEdit->setMaxLength(32);
    d->searchLineEdit->setClearButtonEnabled(true);
    // From here on eventFilter() can run while later members are still null, for instance when the
    // button below becomes a child of the field.
    d->searchLineEdit->installEventFilter(this);
    d->showDialpadButton = new QToolButton(d->searchLineEdit);
    d->showDialpadButton->setObjectName(QStringLiteral("showDialpadButton"));
    d->showDialpadButton->setIcon(StateIcon::make(QStringLiteral(":/images/v2/Calls_tab/numpad.png")));
    d->showDialpadButton->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_D));
    // A click on the button leaves the keyboard focus where it is.
    d->showDialpadButton->setFocusPolicy(Qt::NoFocus);
    d->showDialpadButton->setCursor(Qt::PointingHandCursor);
    auto *inField = new QHBoxLayout(d->searchLineEdit);
    inField->setContentsMargins(0, 0, 24, 0);
    inField->addStretch();
    inField->addWidget(d->showDialpadButton);

    d->pickupMenuButton = new QToolButton(header);
    d->pickupMenuButton->setObjectName(QStringLiteral("pickupMenuButton"));
    d->pickupMenuButton->setPopupMode(QToolButton::InstantPopup);
    auto *pickupMenu = new QMenu(d->pickupMenuButton);
    d->myCallPickupAction = pickupMenu->addAction(QString());
    d->groupCallPickupAction = pickupMenu->addAction(QString());
    d->pickupMenuButton->setMenu(pickupMenu);

    // A badge button: the style sheet gives it the colours and corner of the
    // count of waiting voicemail messages.
    d->callVoicemailButton = new PushButton(header);
    d->callVoicemailButton->setObjectName(QStringLiteral("callVoicemailButton"));
    d->callVoicemailButton->setProperty("customState", 0);
    d->callVoicemailButton->setIcon(StateIcon::make(QStringLiteral(":/images/v2/Calls_tab/voicemail.png")));
    d->callVoicemailButton->setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(d->searchLineEdit, 1);
    headerLayout->addWidget(d->pickupMenuButton);
    headerLayout->addWidget(d->callVoicemailButton);

    d->tabGroup = new QButtonGroup(this);
    d->tabGroup->setExclusive(true);
    auto *tabs = new QHBoxLayout;
    // The position is the tab's id, so these masks and the texts in retranslate() must keep the
    // same order: id 1 filters by CallMissed and is labelled "Missed".
    static const int kMasks[]
        = {0, RecentCallsModel::CallMissed, RecentCallsModel::CallReceived, RecentCallsModel::CallMade};
    for (int id = 0; id < 4; ++id) {
        auto *tab = new QPushButton(this);
        tab->setObjectName(QStringLiteral("tabButton"));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setChecked(id == 0);
        d->tabGroup->addButton(tab, id);
        tabs->addWidget(tab);
        const int mask = kMasks[id];
        // Bound to clicked and not to toggled, so that neither setChecked() above nor the tab
        // losing its check sets a filter.
        connect(tab, &QPushButton::clicked, this, [this, mask] { callsTypeFilterChanged(mask); });
    }
    tabs->addStretch();
    // The row sits straight in the page, whose owner may take its margins
    // away: keep it in line with the search field above.
    const QMargins headerMargins = headerLayout->contentsMargins();
    tabs->setContentsMargins(headerMargins.left(), 0, headerMargins.right(), 0);

    d->filter = new RecentCallsFilter(this);
    d->filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    d->filter->setSourceModel(model);
    d->listView = new ContactsListView(this);
    d->listView->setObjectName(QStringLiteral("callsListView"));
    // The caller's picture, the call's time below the name, its kind at the right edge.
    d->listView->contactListDelegate()->setAvatarRole(AbstractContactsModel::AvatarRole);
    d->listView->contactListDelegate()->setSecondaryTextRole(RecentCallsModel::TimeTextRole);
    d->listView->contactListDelegate()->setPixmapRole(Qt::DecorationRole);
    d->listView->setModel(d->filter);
    d->listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->listView->setContextMenuPolicy(Qt::CustomContextMenu);
    d->contextMenu = new QMenu(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addLayout(tabs);
    layout->addWidget(d->listView, 1);

    // As a popup the pad is a window of its own that closes on a click outside it, yet it remains
    // a child and is deleted with the page.
    d->numpadPopup = new QWidget(this, Qt::Popup);
    d->numpadPopup->setObjectName(QStringLiteral("numpadPopup"));
    d->numpad = new NumpadWidget(d->numpadPopup);
    d->callButton = new QPushButton(d->numpadPopup);
    d->callButton->setObjectName(QStringLiteral("callButton"));
    d->callButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    // Enabled by onNumpadTextChanged() as soon as the pad holds text.
    d->callButton->setEnabled(false);
    auto *popupLayout = new QVBoxLayout(d->numpadPopup);
    popupLayout->addWidget(d->numpad, 1);
    popupLayout->addWidget(d->callButton);
    // Lets setFocus() on the popup reach the pad, so that number keys work as soon as it opens.
    d->numpadPopup->setFocusProxy(d->numpad);
    // eventFilter() watches for the popup being hidden.
    d->numpadPopup->installEventFilter(this);

    d->readTimer = new QTimer(this);
    d->readTimer->setSingleShot(true);
    d->readTimer->setInterval(ReadDelayMs);

    if (model) {
        connect(model, &RecentCallsModel::unreadMissedCallsChanged, this, &CallsListWidget::onUnreadMissedCallsChanged);
        connect(d->readTimer, &QTimer::timeout, model, &RecentCallsModel::resetUnreadMissedCalls);
    }
    connect(d->showDialpadButton, &QToolButton::clicked, this, &CallsListWidget::onShowNumpadPressed);
    connect(d->callVoicemailButton, &QToolButton::clicked, this, [this] { onSpeedDialTriggered(0); });
    connect(d->myCallPickupAction, &QAction::triggered, this, [this] { onSpeedDialTriggered(1); });
    connect(d->groupCallPickupAction, &QAction::triggered, this, [this] { onSpeedDialTriggered(2); });
    connect(d->searchLineEdit, &QLineEdit::textChanged, this, &CallsListWidget::onSearchTextChanged);
    connect(d->listView, &QWidget::customContextMenuRequested, this, &CallsListWidget::listItemContextMenuRequested);
    connect(d->listView, &QAbstractItemView::activated, this, &CallsListWidget::listItemActivated);
    connect(d->numpad, &NumpadWidget::makeCall, this, &CallsListWidget::onNumpadCallTriggered);
    connect(d->callButton, &QPushButton::clicked, this, &CallsListWidget::onNumpadCallTriggered);
    connect(d->numpad, &NumpadWidget::dialpadTextChanged, this, &CallsListWidget::onNumpadTextChanged);
    // Comes last because it writes to the buttons, actions and tabs made above.
    retranslate();
}

CallsListWidget::~CallsListWidget()
{
    // The widgets that d points to are children of the page and go with it; just the holder is
    // deleted here.
    delete d;
}

// The width is the pad's plus the header's side margins, the height the pad's plus the header
// above it and the bottom margin. With margins of 9, 40 pixels above and a pad of 200 by 300, the
// hint is at least 218 by 349.
QSize CallsListWidget::sizeHint() const
{
    const QWidget *header = d->searchLineEdit->parentWidget();
    const QMargins margins = header->layout()->contentsMargins();
    const int above = layout()->contentsMargins().top() + header->sizeHint().height();
    // The pad may not have been shown yet, and sizes from the style sheet count once a widget is
    // polished.
    d->numpadPopup->ensurePolished();
    const QSize pad = d->numpadPopup->sizeHint();
    return QWidget::sizeHint().expandedTo(
        QSize(margins.left() + pad.width() + margins.right(), above + pad.height() + margins.bottom()));
}

CLContactPhoneNumber CallsListWidget::selectedPhoneNumber(CLContact *contact) const
{
    const QModelIndexList selected = d->listView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return CLContactPhoneNumber();
    const QModelIndex row = selected.first();
    const CLContact rowContact = row.data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (rowContact.isEmpty()) {
        CLContactPhoneNumber number;
        number.setNumber(row.data(RecentCallsModel::NumberRole).toString());
        // The name the list shows for the number (the caller's own, a directory's)
        // goes with it, so that the call shows it too.
        const QString name = row.data(Qt::DisplayRole).toString();
        // A display text equal to the number is no name, so contact is then left as the caller
        // passed it.
        if (contact && !number.number().isEmpty() && name != number.number()) {
            // The contact's own display detail: another one would go unread behind it.
            CLContactDisplayInfo info = contact->detail<CLContactDisplayInfo>();
            info.setValue(DISPLAY_NAME, name);
            contact->saveDetail(&info);
            CLContactPhoneNumber phone(number);
            contact->saveDetail(&phone);
        }
        return number;
    }
    // A full contact replaces what the caller passed, while the branch above just adds a name and
    // a number to it.
    if (contact)
        *contact = rowContact;
    return preferredVoiceNumber(rowContact);
}

bool CallsListWidget::requiresUserAttention() const
{
    return d->voicemailState() != 0;
}

void CallsListWidget::onMessageWaitingIndication(bool waiting)
{
    const int state = waiting ? -1 : 0;
    // A repeated indication changes nothing and sends no signal.
    if (state == d->voicemailState())
        return;
    // Set before retranslate(), which picks the badge's tooltip by this state.
    d->setVoicemailState(state);
    retranslate();
    emit userAttentionRequiredChanged(waiting);
}

void CallsListWidget::callsTypeFilterChanged(int callTypeMask)
{
    if (callTypeMask != d->filter->mask())
        d->filter->setMask(callTypeMask);
    // Polishing the tabs again makes the style sheet apply its rules to the newly checked tab and
    // the one it replaced.
    for (QAbstractButton *tab : d->tabGroup->buttons()) {
        tab->style()->unpolish(tab);
        tab->style()->polish(tab);
    }
    // Must follow setMask(), since the mask decides whether missed calls are in view.
    d->updateReadTimer();
    d->searchLineEdit->setFocus();
}

void CallsListWidget::onCallVoicemailPressed()
{
    ConfigurationManager *config = d->configuration();
    if (!config)
        return;
    CLStatusCode status;
    // With this setting on, calling the mailbox counts as reading it: the stored count goes to 0
    // and the badge is cleared here, without waiting for an indication.
    if (config->GetBool(CM_PROP_MISC_VOICEMAIL_EMULATE_SUBSCRIPTION, true, &status)) {
        config->SetIntValue(CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, 0, true);
        d->setVoicemailState(0);
        retranslate();
        emit userAttentionRequiredChanged(false);
    }
    const QString number = d->setting(CM_PROP_MISC_VOICEMAIL_NUMBER);
    if (!number.isEmpty())
        emit phoneNumberDialed(number);
}

void CallsListWidget::onShowNumpadPressed()
{
    // Keeps the button looking pressed while the pad is open; eventFilter() releases it when the
    // popup hides.
    d->showDialpadButton->setDown(true);
    PopupPlacement::showBeside(d->numpadPopup, d->showDialpadButton);
    d->numpadPopup->setFocus();
}

// The ids are 0 for voicemail, 1 for the user's own pickup and 2 for the group pickup. The number
// is read at each press, so a changed setting takes effect at once.
void CallsListWidget::onSpeedDialTriggered(int id)
{
    if (id == 0) {
        onCallVoicemailPressed();
        return;
    }
    const QString number = d->setting(id == 1 ? CM_PROP_FAC_PICKUP_MY_CALL
            : id == 2                         ? CM_PROP_FAC_PICKUP_GROUP_CALL
                                              : -1);
    if (!number.isEmpty())
        emit phoneNumberDialed(number);
}

void CallsListWidget::onSearchTextChanged(QString text)
{
    d->showDialpadButton->setVisible(text.isEmpty());
    // Trimmed, so " 55 " searches for "55" and a text of blanks filters nothing out, although it
    // already hides the dialpad button.
    d->filter->setText(text.trimmed());
}

void CallsListWidget::onNumpadTextChanged(QString text)
{
    d->callButton->setEnabled(!text.isEmpty());
}

void CallsListWidget::onNumpadCallTriggered()
{
    const QString number = d->numpad->number();
    // The pad's own makeCall signal also ends here and does not depend on the button being
    // enabled, so the number is tested again.
    if (number.isEmpty())
        return;
    // The number was read before clear() empties the pad. The popup closes before the signal goes
    // out, since an open popup holds mouse and keyboard away from other windows.
    d->numpadPopup->hide();
    d->numpad->clear();
    emit phoneNumberDialed(number);
}

void CallsListWidget::listItemActivated(const QModelIndex &index)
{
    // A row without a number cannot be called. The signal carries no index; a receiver gets the
    // number from selectedPhoneNumber().
    if (!index.data(RecentCallsModel::NumberRole).toString().isEmpty())
        emit makeCallTriggered();
}

void CallsListWidget::listItemContextMenuRequested(const QPoint &pos)
{
    // The position just decides whether a menu opens; its actions work on the view's current row.
    if (!d->listView->indexAt(pos).isValid())
        return;
    d->listView->setFocus();
    const QModelIndex row = d->currentRow();
    if (!row.isValid()) {
        qWarning("Can't load menu for a view with no current index");
        return;
    }
    const QString number = row.data(RecentCallsModel::NumberRole).toString();
    // One menu is filled anew for each request. clear() deletes the previous actions, so no
    // pointer to them may be kept.
    d->contextMenu->clear();
    QAction *call = d->contextMenu->addAction(tr("Call"), this, &CallsListWidget::makeCall);
    call->setEnabled(!number.isEmpty());
    d->contextMenu->setDefaultAction(call);
    if (!number.isEmpty()) {
        ConfigurationManager *config = d->configuration();
        CLStatusCode status;
        const bool local = config && config->GetBool(CM_PROP_CONTACTLIST_LOCAL, false, &status);
        // Offered when the contact list is local and the row's contact does not come from a
        // directory. A valid contact id makes it an edit, otherwise a new contact.
        if (local && !row.data(AbstractContactsModel::DirectoryContactRole).toBool()) {
            const CLContact contact = row.data(AbstractContactsModel::ContactRole).value<CLContact>();
            d->contextMenu->addAction(contact.id().isValid() ? tr("Edit contact") : tr("Create contact"), this,
                &CallsListWidget::saveSelectedContact);
        }
        d->contextMenu->addSeparator();
        d->contextMenu->addAction(tr("Copy number"), this, &CallsListWidget::copySelectedNumber);
    }
    // popup() returns at once, so the actions run later and look up the current row again. The
    // position is relative to the viewport, hence its mapToGlobal().
    d->contextMenu->popup(d->listView->viewport()->mapToGlobal(pos));
}

void CallsListWidget::makeCall()
{
    emit makeCallTriggered();
}

void CallsListWidget::copySelectedNumber()
{
    const QModelIndex row = d->currentRow();
    // The row can have gone while the menu was open.
    if (!row.isValid()) {
        qWarning("Copy selected number: invalid index");
        return;
    }
    const QString number = row.data(RecentCallsModel::NumberRole).toString();
    if (number.isEmpty()) {
        qWarning("No valid call number to copy");
        return;
    }
    QApplication::clipboard()->setText(number);
}

void CallsListWidget::saveSelectedContact()
{
    const QModelIndex row = d->currentRow();
    if (!row.isValid()) {
        qWarning("Save selected number: invalid index");
        return;
    }
    CLContact contact = row.data(AbstractContactsModel::ContactRole).value<CLContact>();
    // Without a valid id the editor gets a contact that holds nothing but the row's number, marked
    // as preferred for voice calls; other details the row had are dropped.
    if (!contact.id().isValid()) {
        contact.clearDetails();
        CLContactPhoneNumber number;
        number.setNumber(row.data(RecentCallsModel::NumberRole).toString());
        contact.saveDetail(&number);
        contact.setPreferredDetail(number, QStringLiteral("voiceCall"));
    }
    emit contactEditRequested(contact);
}

void CallsListWidget::onUnreadMissedCallsChanged(uint count)
{
    // Either reason keeps the mark: with a count of 0 and voicemail waiting the signal still says
    // true.
    emit userAttentionRequiredChanged(count != 0 || requiresUserAttention());
    if (count != 0)
        d->updateReadTimer();
}

void CallsListWidget::retranslate()
{
    d->searchLineEdit->setPlaceholderText(tr("Search calls..."));
    d->showDialpadButton->setToolTip(tr("Show dialpad"));
    d->callVoicemailButton->setText(tr("Voicemail"));
    d->callVoicemailButton->setToolTip(
        d->voicemailState() != 0 ? tr("Call voicemail (new messages waiting)") : tr("Call voicemail"));
    d->callButton->setText(tr("Call"));
    d->myCallPickupAction->setText(tr("My Call Pickup"));
    d->groupCallPickupAction->setText(tr("Group Call Pickup"));
    // A pickup without a configured number is hidden. The settings are read again on each run of
    // this method.
    d->myCallPickupAction->setVisible(!d->setting(CM_PROP_FAC_PICKUP_MY_CALL).isEmpty());
    d->groupCallPickupAction->setVisible(!d->setting(CM_PROP_FAC_PICKUP_GROUP_CALL).isEmpty());
    // QAction::isVisible() is the action's own flag, so it is valid while the menu is closed. With
    // both actions hidden the button would open an empty menu.
    d->pickupMenuButton->setVisible(d->myCallPickupAction->isVisible() || d->groupCallPickupAction->isVisible());
    // QT_TR_NOOP only marks the texts for the translation tools; tr() below translates them into
    // the current language.
    const char *const texts[]
        = {QT_TR_NOOP("All calls"), QT_TR_NOOP("Missed"), QT_TR_NOOP("Received"), QT_TR_NOOP("Outgoing")};
    for (int id = 0; id < 4; ++id)
        d->tabGroup->button(id)->setText(tr(texts[id]));
}

void CallsListWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool CallsListWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The popup also closes on Escape or a click outside, so the button is released on its hide
    // event and not where a call is placed.
    if (watched == d->numpadPopup && event->type() == QEvent::Hide)
        d->showDialpadButton->setDown(false);
    if (watched == d->searchLineEdit) {
        if (event->type() == QEvent::FocusIn)
            d->updateReadTimer();
        // Escape first clears a filled field and is used up by that; in an empty field it passes
        // on, so it can still close a surrounding window.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && !d->searchLineEdit->text().isEmpty()) {
            d->searchLineEdit->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CallsListWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible during its show event, so the test in updateReadTimer()
    // passes.
    d->updateReadTimer();
}

void CallsListWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Missed calls that were in view for less than the delay stay unread: 1000 ms on screen marks
    // nothing.
    d->readTimer->stop();
}
