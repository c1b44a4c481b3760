/*
 * Builds the signed-in panel: a tab bar over a stack of two pages, and a status bar for call
 * forwarding, do-not-disturb, caller identity, Skype and the error log. The pages start as
 * placeholders that setContactsView and setCallsView swap out, and setupServiceMenus fills the
 * menus for a session. A forwarding choice goes to the calls model, whose cfwSettingsChanged
 * signal brings the outcome back through updateCfwIndicator. Whether the forwarding and identity
 * buttons are visible also records that those features are on, and much of the code tests that
 * before acting.
 */
#include "LoggedInWidget.h"

#include "AbstractContactsModel.h"
#include "AccountInfo.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsForwardActionData.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ErrorLogController.h"
#include "ErrorLogModel.h"
#include "LoginOperations.h"
#include "OrbilineApplication.h"
#include "ServiceId.h"
#include "StateIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Selects the part of a do-not-disturb state that names on, off or error. The pending flag is
// tested on the unmasked value in updateDndState.
constexpr int kDndStateMask = 0x7F;
constexpr int kVoiceNumberRole = AbstractContactsModel::VoiceNumberRole;
// The limit holds for each forwarding type's submenu on its own. Past it, cfwTypeIndicatorText
// reuses the entry with the oldest stamp instead of adding one.
constexpr int kMaxCustomEntries = 3;
constexpr int kTabClickMs = 100;
constexpr int kAlertMs = 2500;

// The forwarding types in menu order, with their titles.
const std::pair<int, const char *> kCfwTypes[] = {
    {CallsForwardingSettings::TYPE_UNCONDITIONAL, QT_TRANSLATE_NOOP("LoggedInWidget", "Immediate")},
    {CallsForwardingSettings::TYPE_NO_ANSWER, QT_TRANSLATE_NOOP("LoggedInWidget", "On no answer")},
    {CallsForwardingSettings::TYPE_BUSY, QT_TRANSLATE_NOOP("LoggedInWidget", "On Busy")},
};

// Indexed by tab id in retranslate, so the order must match TabContacts and TabCalls.
const char *const kTabTexts[] = {
    QT_TRANSLATE_NOOP("LoggedInWidget", "Contacts"),
    QT_TRANSLATE_NOOP("LoggedInWidget", "Calls"),
};

OrbilineApplication *application()
{
    return OrbilineApplication::instance();
}

// Without an application the lease is empty, and callers test it before use. They keep it in a
// local variable, so it lasts until the end of their block.
ServiceLease<CallsOperations> callsOperations()
{
    OrbilineApplication *app = application();
    return app ? app->communicator()->LeaseCallsOperations() : ServiceLease<CallsOperations>();
}

// Null until the application exists and has its calls controller, so the result is tested wherever
// it is used.
CallsModel *callsModel()
{
    OrbilineApplication *app = application();
    return app && app->callsController() ? app->callsController()->callsModel() : nullptr;
}

ConfigurationManager *configuration()
{
    OrbilineApplication *app = application();
    return app ? app->communicator()->GetConfigurationManager() : nullptr;
}

AddressBookModel *addressBookModel()
{
    OrbilineApplication *app = application();
    return app && app->addressBookController() ? app->addressBookController()->addressBookModel() : nullptr;
}

ErrorLogModel *errorLogModel()
{
    OrbilineApplication *app = application();
    return app && app->errorLogController() ? app->errorLogController()->errorLogModel() : nullptr;
}

// The identities of the account the login service signed in with.
bool accountClips(QList<ClipInfo> &clips)
{
    OrbilineApplication *app = application();
    // Held while the account is read: the login service's Stop deletes it.
    const auto login
        = app ? app->communicator()->LeaseService<LoginOperations>(kLoginServiceId) : ServiceLease<LoginOperations>();
    Orbiline::AccountInfo *account = login ? login->GetAccountInfo() : nullptr;
    if (!account)
        return false;
    for (const ClipInfo *clip : account->clips) {
        if (clip)
            clips.append(*clip);
    }
    return true;
}

// A text from the network as a menu or button label: '&' marks a shortcut there.
QString labelText(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Undoes labelText for a text read back from an action: a stored "A&B" is shown from "A&&B" and
// comes back as "A&B".
QString unlabelled(const QString &label)
{
    return QString(label).replace(QLatin1String("&&"), QLatin1String("&"));
}

// Qt does not re-evaluate style sheet rules when a dynamic property changes. Callers set the
// property first and then call this, or the widget would keep its old look.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QToolButton *makeTabButton(QWidget *parent, const char *name, const char *image)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // One image name gives both icon states: "calls" leads to calls.png and calls_on.png.
    const QString path = QStringLiteral(":/images/v2/Main_tabs/%1").arg(QLatin1String(image));
    button->setIcon(StateIcon::make(path + QStringLiteral(".png"), path + QStringLiteral("_on.png")));
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Connects a signal of the sender, found by its signature, when it has it.
bool connectIfPresent(QObject *sender, const char *signal, QObject *receiver, const char *method)
{
    // The lookup happens at run time, so a widget that lacks the signal is simply left
    // unconnected. Signatures are written plainly, such as "makeCallTriggered()", without the
    // SIGNAL or SLOT macros, whose added prefix character would make the lookup fail.
    const int signalIndex = sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal));
    const int methodIndex = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(method));
    if (signalIndex < 0 || methodIndex < 0)
        return false;
    return bool(QObject::connect(
        sender, sender->metaObject()->method(signalIndex), receiver, receiver->metaObject()->method(methodIndex)));
}

// Connects the first signal of that name whose first argument is a model index.
bool connectIndexSignal(QObject *sender, const char *name, QObject *receiver, const char *method)
{
    const QMetaObject *meta = sender->metaObject();
    const int methodIndex = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(method));
    // Only the first argument's type is checked. Qt drops surplus signal arguments, so a signal
    // that carries more after the index can still drive a one-argument slot.
    for (int i = 0; methodIndex >= 0 && i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        if (signal.methodType() == QMetaMethod::Signal && signal.name() == name && signal.parameterCount() >= 1
            && signal.parameterType(0) == qMetaTypeId<QModelIndex>()) {
            return bool(QObject::connect(sender, signal, receiver, receiver->metaObject()->method(methodIndex)));
        }
    }
    return false;
}

// Code 0 counts as accepted on its own, and any other code only if the status reports success.
bool accepted(const CLStatusCode &status)
{
    return status.code() == 0 || status.isSuccess();
}

} // namespace

// The panel's state and widgets. The error log window and the two menus are created without a
// parent, so the destructor deletes them; the buttons, the stack and the default number selector
// belong to the widget tree.
class LoggedInWidgetPrivate
{
public:
    QButtonGroup *tabs = nullptr;
    QStackedWidget *contentArea = nullptr;
    LoggedInWidget::ContactsView contacts;
    LoggedInWidget::CallsView calls;
    QToolButton *dndButton = nullptr;
    QToolButton *skypeIndicator = nullptr;
    QToolButton *cfwIndicator = nullptr;
    QToolButton *errorLogButton = nullptr;
    // Null whenever no log window is open: the window deletes itself on close, and
    // onErrorLogWindowDestroyed clears this pointer.
    QTableView *errorLogWindow = nullptr;
    QMenu *cfwMenu = nullptr;
    // Each group is a child of its forwarding submenu, so buildCfwMenu replaces all three pointers
    // whenever it rebuilds the menu. They are null before the first build.
    QActionGroup *immediateGroup = nullptr;
    QActionGroup *noAnswerGroup = nullptr;
    QActionGroup *busyGroup = nullptr;
    QWidget *numberSelector = nullptr;
    LoggedInWidget::NumberSelectorFactory selectorFactory;
    // The forwarding type "Other..." was chosen for, until a contact is picked.
    int pendingCfwType = 0;
    QToolButton *cliButton = nullptr;
    QMenu *cliMenu = nullptr;
    // Asked again at each menu build, so the menus show the identities of that moment.
    // setClipSource can replace it.
    LoggedInWidget::ClipSource clips = accountClips;
};

LoggedInWidget::LoggedInWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , d(new LoggedInWidgetPrivate)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *tabsBar = new QWidget(this);
    tabsBar->setObjectName(QStringLiteral("tabsBar"));
    auto *tabsLayout = new QHBoxLayout(tabsBar);
    const QMargins margins = tabsLayout->contentsMargins();
    tabsLayout->setContentsMargins(margins.left(), 1, margins.right(), 1);
    d->tabs = new QButtonGroup(this);
    d->tabs->setExclusive(true);
    QToolButton *contactsTab = makeTabButton(tabsBar, "contactsTab", "contacts");
    QToolButton *callsTab = makeTabButton(tabsBar, "callsTab", "calls");
    d->tabs->addButton(contactsTab, TabContacts);
    d->tabs->addButton(callsTab, TabCalls);
    contactsTab->setChecked(true);
    tabsLayout->addStretch(1);
    tabsLayout->addWidget(contactsTab, 2);
    tabsLayout->addWidget(callsTab, 2);
    tabsLayout->addStretch(1);

    d->contentArea = new QStackedWidget(this);
    d->contentArea->setObjectName(QStringLiteral("contentArea"));
    // The placeholders occupy both stack positions from the start, so replacePage has a page to
    // remove at either index and the tab ids equal the page indexes.
    auto *contactsPlaceholder = new QWidget;
    contactsPlaceholder->setObjectName(QStringLiteral("contactsPlaceholder"));
    auto *callsPlaceholder = new QWidget;
    callsPlaceholder->setObjectName(QStringLiteral("callsPlaceholder"));
    d->contentArea->insertWidget(TabContacts, contactsPlaceholder);
    d->contentArea->insertWidget(TabCalls, callsPlaceholder);

    auto *statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);

    d->cfwIndicator = new QToolButton(statusBar);
    d->cfwIndicator->setObjectName(QStringLiteral("callsForwardIndication"));
    d->cfwIndicator->setPopupMode(QToolButton::InstantPopup);
    d->cfwIndicator->setCursor(Qt::PointingHandCursor);
    d->cfwIndicator->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    d->cfwIndicator->setProperty("immediateEnabled", false);
    // Stays hidden until buildCfwMenu finds that forwarding is supported. While it is hidden,
    // updateCfwIndicator and addCfwContextMenu do nothing.
    d->cfwIndicator->hide();

    d->dndButton = new QToolButton(statusBar);
    d->dndButton->setObjectName(QStringLiteral("dndButton"));
    d->dndButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    d->dndButton->setCheckable(true);
    d->dndButton->setCursor(Qt::PointingHandCursor);
    d->dndButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    d->dndButton->setIcon(StateIcon::make(
        QStringLiteral(":/images/v2/Status_Bar/dnd.png"), QStringLiteral(":/images/v2/Status_Bar/dnd_on.png")));

    d->cliButton = new QToolButton(statusBar);
    d->cliButton->setObjectName(QStringLiteral("cliButton"));
    d->cliButton->setPopupMode(QToolButton::InstantPopup);
    d->cliButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    d->cliButton->setCursor(Qt::PointingHandCursor);
    d->cliButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    d->cliButton->hide();

    d->skypeIndicator = new QToolButton(statusBar);
    d->skypeIndicator->setObjectName(QStringLiteral("skypeStatusIndication"));
    d->skypeIndicator->setEnabled(false);

    d->errorLogButton = new QToolButton(statusBar);
    d->errorLogButton->setObjectName(QStringLiteral("messagesLog"));
    d->errorLogButton->setProperty("newMessagesCount", 0);
    d->errorLogButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    statusLayout->addWidget(d->cfwIndicator, 0, Qt::AlignLeft);
    statusLayout->addWidget(d->dndButton, 0, Qt::AlignLeft);
    statusLayout->addWidget(d->cliButton, 0, Qt::AlignLeft);
    statusLayout->addStretch(1);
    statusLayout->addWidget(d->skypeIndicator, 0, Qt::AlignRight);
    statusLayout->addWidget(d->errorLogButton, 0, Qt::AlignRight);
    statusLayout->addStretch(0);

    layout->addWidget(tabsBar, 0, Qt::AlignTop);
    layout->addWidget(d->contentArea, 0);
    layout->addWidget(statusBar, 0, Qt::AlignBottom);

    retranslate();

    callsTab->setProperty("requiresUserAttention", false);
    // Overrides the state that retranslate has just taken from the model. The button reads "off"
    // until the model reports a change or setupServiceMenus runs.
    updateDndState(CallsModel::DND_STATE_OFF);
    OrbilineApplication *app = application();
    if (CallsModel *model = callsModel()) {
        connect(model, &CallsModel::dndStateChanged, this, &LoggedInWidget::updateDndState);
        connect(model, &CallsModel::cfwSettingsChanged, this, &LoggedInWidget::updateCfwIndicator);
    }
    connect(d->dndButton, &QToolButton::clicked, this, &LoggedInWidget::dndButtonClicked);
    // Shown while the Skype for Business client is not ready; without a Lync
    // plug-in there is no client to warn about.
    d->skypeIndicator->setHidden(!app || !app->isLyncAvailable() || app->isLyncReady());
    // The signal's bool goes straight into setHidden, so true hides the warning.
    if (app)
        connect(app, &OrbilineApplication::lyncStateChanged, d->skypeIndicator, &QWidget::setHidden);
    if (ErrorLogModel *errors = errorLogModel())
        connect(errors, &ErrorLogModel::errorLogUpdated, this, &LoggedInWidget::onErrorLogUpdated);
    connect(d->errorLogButton, &QToolButton::clicked, this, &LoggedInWidget::showErrorLog);
    // idClicked follows clicks, not setChecked. Code that checks a tab itself must therefore also
    // switch the page, as showContactSearch does.
    connect(d->tabs, &QButtonGroup::idClicked, d->contentArea, &QStackedWidget::setCurrentIndex);
    // With two tabs, next and previous lead to the same place, so both keys share one slot.
    for (QKeySequence::StandardKey key : {QKeySequence::NextChild, QKeySequence::PreviousChild}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &LoggedInWidget::nextTab);
    }
}

LoggedInWidget::~LoggedInWidget()
{
    // Deleting the log window emits destroyed, which runs onErrorLogWindowDestroyed on this still
    // living object, and that slot writes to d. So d has to be deleted last.
    delete d->errorLogWindow;
    delete d->cliMenu;
    delete d->cfwMenu;
    delete d;
}

// Puts a widget in place of the page at the index and deletes the old page. The stack takes
// ownership of the new widget, so the caller must not delete it.
void LoggedInWidget::replacePage(int index, QWidget *widget)
{
    const int current = d->contentArea->currentIndex();
    QWidget *previous = d->contentArea->widget(index);
    if (widget->layout())
        widget->layout()->setContentsMargins(0, 0, 0, 0);
    // Inserting first moves the old page one place up, which is why it is removed by pointer and
    // not by index. If page 0 is shown and replaced, the insertion shifts the current index to 1,
    // and the saved 0 then selects the new page.
    d->contentArea->insertWidget(index, widget);
    d->contentArea->removeWidget(previous);
    delete previous;
    d->contentArea->setCurrentIndex(current);
}

void LoggedInWidget::setContactsView(const ContactsView &view)
{
    if (!view.widget)
        return;
    // The callbacks are kept for later searches and number lookups. A view without a widget is
    // ignored as a whole, so the previous callbacks and page stay.
    d->contacts = view;
    replacePage(TabContacts, view.widget);
    if (view.setAddressBookModel)
        view.setAddressBookModel(addressBookModel());
    // The view calls the hook while it builds a contact's context menu, and the returned bool says
    // whether a forwarding submenu was added.
    if (view.setContextMenuHook)
        view.setContextMenuHook([this](const QString &number, QMenu *menu) { return addCfwContextMenu(number, menu); });
    connectIfPresent(view.widget, "makeCallTriggered()", this, "makeCallTriggered()");
}

void LoggedInWidget::setCallsView(const CallsView &view)
{
    if (!view.widget)
        return;
    d->calls = view;
    replacePage(TabCalls, view.widget);
    if (QAbstractButton *callsTab = d->tabs->button(TabCalls)) {
        // The view may already need attention before its signal is connected below, so the state
        // is read once here. Later changes arrive through onCallTabUserAttentionRequiredChanged.
        callsTab->setProperty("requiresUserAttention", view.requiresUserAttention && view.requiresUserAttention());
        repolish(callsTab);
    }
    if (OrbilineApplication *app = application())
        connectIfPresent(app, "messageWaitingIndication(bool)", view.widget, "onMessageWaitingIndication(bool)");
    connectIfPresent(view.widget, "makeCallTriggered()", this, "makeCallTriggered()");
    connectIfPresent(view.widget, "phoneNumberDialed(QString)", this, "callPhoneNumber(QString)");
    connectIfPresent(
        view.widget, "userAttentionRequiredChanged(bool)", this, "onCallTabUserAttentionRequiredChanged(bool)");
}

void LoggedInWidget::setNumberSelectorFactory(NumberSelectorFactory factory)
{
    d->selectorFactory = std::move(factory);
    // The next "Other..." uses a picker from the new factory.
    delete d->numberSelector;
    d->numberSelector = nullptr;
}

void LoggedInWidget::setClipSource(ClipSource source)
{
    // An empty source brings back the signed-in account's identities, so d->clips stays callable.
    // Menus already built keep their entries until the next build.
    d->clips = source ? std::move(source) : ClipSource(accountClips);
}

QButtonGroup *LoggedInWidget::tabGroup() const
{
    return d->tabs;
}

QStackedWidget *LoggedInWidget::contentArea() const
{
    return d->contentArea;
}

QToolButton *LoggedInWidget::dndButton() const
{
    return d->dndButton;
}

QToolButton *LoggedInWidget::cfwIndicator() const
{
    return d->cfwIndicator;
}

QToolButton *LoggedInWidget::cliButton() const
{
    return d->cliButton;
}

QToolButton *LoggedInWidget::skypeIndicator() const
{
    return d->skypeIndicator;
}

QToolButton *LoggedInWidget::errorLogButton() const
{
    return d->errorLogButton;
}

QTableView *LoggedInWidget::errorLogWindow() const
{
    return d->errorLogWindow;
}

QMenu *LoggedInWidget::cfwMenu() const
{
    return d->cfwMenu;
}

QMenu *LoggedInWidget::cliMenu() const
{
    return d->cliMenu;
}

// Gives null for an unknown type, and for a known one before the forwarding menu was first built.
// cfwTypeIndicatorText and updateCfwIndicator allow for that null.
QActionGroup *LoggedInWidget::cfwGroup(int cfwType) const
{
    switch (cfwType) {
    case CallsForwardingSettings::TYPE_UNCONDITIONAL:
        return d->immediateGroup;
    case CallsForwardingSettings::TYPE_NO_ANSWER:
        return d->noAnswerGroup;
    case CallsForwardingSettings::TYPE_BUSY:
        return d->busyGroup;
    default:
        return nullptr;
    }
}

QWidget *LoggedInWidget::numberSelector() const
{
    return d->numberSelector;
}

void LoggedInWidget::retranslate()
{
    for (int id = TabContacts; id <= TabCalls; ++id) {
        if (QAbstractButton *button = d->tabs->button(id))
            button->setText(tr(kTabTexts[id]));
    }
    if (CallsModel *model = callsModel())
        updateDndState(model->dndState());
    //: Short for call forwarding, on a small status-bar button
    d->cfwIndicator->setText(tr("cfw"));
    //: Short for Skype for Business, on a small status-bar button
    d->skypeIndicator->setText(tr("s4b"));
    d->skypeIndicator->setToolTip(
        tr("Error on Skype for Business integration.\nMake sure Skype for Business is connected."));
    d->errorLogButton->setText(tr("Log"));
    d->cfwIndicator->setText(tr("Forwarding"));
    d->cfwIndicator->setToolTip(tr("Calls Forward"));
    // The tooltip contains a translated count, so it is made again from the count stored on the
    // button.
    onErrorLogUpdated(QString(), d->errorLogButton->property("newMessagesCount").toInt());
    // Menu labels are translated when the menu is built, so a language change needs a rebuild. A
    // hidden button has no menu in use and is skipped.
    if (d->cfwIndicator->isVisibleTo(this))
        buildCfwMenu();
    if (d->cliButton->isVisibleTo(this))
        buildClipMenu();
}

// A QWidget subclass does not draw its style sheet background by itself. Without this primitive, a
// background or border set for the panel would not appear.
void LoggedInWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void LoggedInWidget::callPhoneNumber(QString number)
{
    if (number.isEmpty()) {
        qWarning("Slot triggered with empty number");
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("qb-callto"));
    // DecodedMode takes the number literally. For "*21#" the '#' stays part of the path and does
    // not start a fragment, and a '%' is not read as an escape.
    url.setPath(number, QUrl::DecodedMode);
    QDesktopServices::openUrl(url);
}

void LoggedInWidget::onCallTabUserAttentionRequiredChanged(bool attentionRequired)
{
    QAbstractButton *callsTab = d->tabs->button(TabCalls);
    if (!callsTab)
        return;
    callsTab->setProperty("requiresUserAttention", attentionRequired);
    repolish(callsTab);
    // With a null widget Qt alerts for all top-level windows, so the notice shows whichever window
    // the user has open. It is raised only when attention becomes needed, not when it ends.
    if (attentionRequired)
        QApplication::alert(nullptr, kAlertMs);
}

// Shows a do-not-disturb state in the button's text, check and enabled flag. An error changes the
// text but leaves the check as it was, and an unknown value leaves both.
void LoggedInWidget::updateDndState(int state)
{
    switch (state & kDndStateMask) {
    case CallsModel::DND_STATE_ERROR:
        d->dndButton->setText(tr("DND: err"));
        break;
    case CallsModel::DND_STATE_ON:
        d->dndButton->setText(tr("DND: on"));
        d->dndButton->setChecked(true);
        break;
    case CallsModel::DND_STATE_OFF:
        d->dndButton->setText(tr("DND: off"));
        d->dndButton->setChecked(false);
        break;
    default:
        break;
    }
    // A pending change locks the button, and the forwarding indicator with it, until a state
    // without the pending flag arrives. An example is "on" with the flag set: the button already
    // reads on and is checked, but cannot be clicked.
    const bool settled = !(state & CallsModel::DND_STATE_PENDING);
    d->dndButton->setEnabled(settled);
    if (d->cfwIndicator->isVisibleTo(this))
        d->cfwIndicator->setEnabled(settled);
}

void LoggedInWidget::dndButtonClicked(bool checked)
{
    // The button has toggled by the time clicked arrives. updateDndState corrects it with
    // setChecked, which does not emit clicked, so the correction cannot come back here.
    CallsModel *model = callsModel();
    if (!model)
        return;
    // A refused change sends no state: show the current one again, or the
    // click would leave the button checked against its text.
    if (!accepted(model->setDoNotDisturb(checked)))
        updateDndState(model->dndState());
}

void LoggedInWidget::nextTab()
{
    // Tab 0 leads to 1 and tab 1 to 0. With no tab checked the id is -1, which gives 0, the
    // contacts tab.
    const int next = (d->tabs->checkedId() + 1) % 2;
    // A simulated click, not a direct page change, so the check mark and the idClicked connection
    // to the stack work as for the mouse.
    if (QAbstractButton *button = d->tabs->button(next < 0 ? 0 : next))
        button->animateClick(kTabClickMs);
}

void LoggedInWidget::setupServiceMenus()
{
    ConfigurationManager *settings = configuration();
    const QString selection = settings
        ? settings->GetQString(CM_PROP_MISC_CLIP_SELECTION, QStringLiteral("OFF"), nullptr)
        : QStringLiteral("OFF");
    // The visibility must be settled before buildClipMenu, which returns at once when the button
    // is hidden. Only the value "USER" lets the user pick an identity; a missing configuration
    // counts as "OFF".
    d->cliButton->setVisible(selection == QLatin1String("USER"));
    buildClipMenu();
    buildCfwMenu();
    // The new session's do-not-disturb state, once its server has reported one;
    // until then the button reads as when the panel was built.
    const CallsModel *model = callsModel();
    const int dnd = model ? model->dndState() : CallsModel::DND_STATE_ERROR;
    // An error state, or no model at all, is shown as off here, while an error reported later
    // through dndStateChanged is shown as an error.
    updateDndState(dnd == CallsModel::DND_STATE_ERROR ? CallsModel::DND_STATE_OFF : dnd);
}

void LoggedInWidget::buildClipMenu()
{
    // isVisibleTo asks whether the button would show if the panel did. The menu is therefore also
    // built while the panel itself is still hidden, when isVisible would be false.
    if (!d->cliButton->isVisibleTo(this))
        return;
    // The action group is a child of the menu, so the old group, its actions and its connection go
    // with this delete.
    delete d->cliMenu;
    d->cliMenu = new QMenu;
    d->cliButton->setMenu(d->cliMenu);
    QList<ClipInfo> clips;
    // Without identities the button keeps an empty menu and names the PC identity.
    if (!d->clips || !d->clips(clips)) {
        d->cliButton->setText(tr("ACLI: %1").arg(tr("PC")));
        return;
    }
    ConfigurationManager *settings = configuration();
    const QString current = settings ? settings->GetQString(CM_PROP_USER_CLIP_ID, QString(), nullptr) : QString();
    d->cliMenu->addSection(QStringLiteral("  %1  ").arg(tr("ACLI")));
    auto *group = new QActionGroup(d->cliMenu);
    group->setExclusive(true);
    for (const ClipInfo &clip : qAsConst(clips)) {
        // Doubled ampersands keep a number from the network from turning into a shortcut in the
        // label.
        const QString number = labelText(clip.number.toQString());
        QString label;
        switch (clip.type) {
        case ClipInfo::TypePC:
            label = tr("PC");
            break;
        case ClipInfo::TypeFixed:
            label = tr("+%1 (Fixed)").arg(number);
            break;
        case ClipInfo::TypeMobile:
            label = tr("+%1 (Mobile)").arg(number);
            break;
        case ClipInfo::TypeCompany:
            label = tr("+%1 (Company)").arg(number);
            break;
        case ClipInfo::TypeHuntGroup:
            label = tr("+%1 (Hunt Group)").arg(number);
            break;
        case ClipInfo::TypeAnonymous:
            label = tr("Anonymous");
            break;
        default:
            qWarning("Unknown ClipInfo type: %d", clip.type);
            // This continues the loop, not the switch: an unknown type is logged and gets no menu
            // entry.
            continue;
        }
        QAction *action = d->cliMenu->addAction(label);
        action->setCheckable(true);
        const QString identity = clip.id.toQString();
        // The check follows the stored identity, not the number. If the stored identity is gone or
        // none was stored, nothing is checked and the button falls back to "PC" below.
        action->setChecked(identity == current);
        action->setData(identity);
        group->addAction(action);
    }
    QAction *checked = group->checkedAction();
    d->cliButton->setText(tr("ACLI: %1").arg(checked ? checked->text() : tr("PC")));
    connect(group, &QActionGroup::triggered, this, &LoggedInWidget::onClipSelectionChanged);
}

void LoggedInWidget::onClipSelectionChanged(QAction *triggeredAction)
{
    // An entry without an identity stores nothing and leaves the button's text alone, though the
    // menu has already moved the check to it.
    const QString value = triggeredAction ? triggeredAction->data().toString() : QString();
    if (value.isEmpty())
        return;
    if (ConfigurationManager *settings = configuration())
        settings->SetStringValue(CM_PROP_USER_CLIP_ID, CLString(value), true);
    qDebug("CLIP selection: %s", qPrintable(value));
    // The action's text is used as it stands, with its ampersands still doubled, because a button
    // label treats '&' in the same way as a menu.
    d->cliButton->setText(tr("ACLI: %1").arg(triggeredAction->text()));
}

// Puts the pending count into the tooltip and into a property that a style sheet can match.
// retranslate also calls it, with an empty text, which is not used here.
void LoggedInWidget::onErrorLogUpdated(QString, int nMessagesPending)
{
    const QString count = nMessagesPending != 0 ? tr("%n new message(s)", "", nMessagesPending) : tr("no new messages");
    d->errorLogButton->setToolTip(tr("Error log (%1)").arg(count));
    d->errorLogButton->setProperty("newMessagesCount", nMessagesPending);
    repolish(d->errorLogButton);
}

void LoggedInWidget::showErrorLog()
{
    if (QTableView *window = d->errorLogWindow) {
        // Clears only the minimized bit, so a window that was maximized before comes back
        // maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    auto *window = new QTableView;
    window->setWindowFlags(
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("errorLogTable"));
    // Closing destroys the window and does not merely hide it. The pointer in d would dangle
    // without the destroyed connection made below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSelectionMode(QAbstractItemView::NoSelection);
    window->setEditTriggers(QAbstractItemView::NoEditTriggers);
    window->setSelectionBehavior(QAbstractItemView::SelectRows);
    window->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    window->setWordWrap(false);
    window->setShowGrid(false);
    // A plain window has no key of its own to close it; without a window
    // manager's close button this is the only way.
    auto *escape = new QShortcut(QKeySequence(QKeySequence::Cancel), window);
    connect(escape, &QShortcut::activated, window, &QWidget::close);
    window->setModel(errorLogModel());
    window->verticalHeader()->hide();
    QHeaderView *header = window->horizontalHeader();
    header->setSectionsClickable(false);
    // A resize mode can only be set for a section that exists. There may be no model, or one with
    // fewer columns, and the header then keeps its defaults.
    if (window->model() && window->model()->columnCount() >= 3) {
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    }
    // The slot has two overloads, and the cast picks the one that takes the destroyed object.
    connect(window, &QObject::destroyed, this,
        static_cast<void (LoggedInWidget::*)(QObject *)>(&LoggedInWidget::onErrorLogWindowDestroyed));
    window->show();
    // The frame is measured after show, since the window manager's borders are not part of the
    // geometry before that. The window is then centred on this panel in global coordinates.
    QRect frame = window->frameGeometry();
    frame.moveCenter(mapToGlobal(rect().center()));
    window->move(frame.topLeft());
    d->errorLogWindow = window;
}

void LoggedInWidget::onErrorLogWindowDestroyed(QObject *)
{
    onErrorLogWindowDestroyed();
}

// Messages count as read when the log window goes away, not when it opens, so those that arrive
// while it is open are covered too. This also runs when the panel's destructor deletes the window.
void LoggedInWidget::onErrorLogWindowDestroyed()
{
    d->errorLogWindow = nullptr;
    if (ErrorLogModel *errors = errorLogModel())
        errors->markAllAsRead();
}

void LoggedInWidget::showContactSearch(QString text)
{
    // The tab bar marks the page shown.
    if (QAbstractButton *contactsTab = d->tabs->button(TabContacts))
        contactsTab->setChecked(true);
    // Checking the tab in code does not emit idClicked, so the page is switched here as well. It
    // happens before the text is set, so the results show on the visible page.
    d->contentArea->setCurrentIndex(TabContacts);
    if (d->contacts.setSearchText)
        d->contacts.setSearchText(text);
}

CLContactDetail LoggedInWidget::selectedPhoneNumber(CLContact *contact) const
{
    // The question goes to the view whose page is shown. If that view gave no callback, the result
    // is a default-constructed detail, which callers have to expect.
    const SelectedNumber &selected = d->contentArea->currentIndex() != TabContacts ? d->calls.selectedPhoneNumber
                                                                                   : d->contacts.selectedPhoneNumber;
    return selected ? selected(contact) : CLContactDetail();
}

void LoggedInWidget::resetContactSearch()
{
    if (d->contacts.resetSearch)
        d->contacts.resetSearch();
}

// Call forwarding: the indicator, its menu and the contact context submenu.

void LoggedInWidget::buildCfwMenu()
{
    {
        // The lease is confined to this block, so it is given back before the menu is built;
        // updateCfwIndicator takes its own at the end. Without support the method leaves the
        // indicator as it is.
        const auto operations = callsOperations();
        if (!operations || !operations->IsCallsForwardingSupported())
            return;
    }
    if (d->cfwMenu) {
        // The old submenus go with their groups; the new ones replace them.
        const QList<QAction *> entries = d->cfwMenu->actions();
        // clear() removes the entries but does not delete submenus, so they are handed to
        // deleteLater. The delay matters because a rebuild can be started while code of an old
        // submenu is still on the call stack.
        for (QAction *entry : entries) {
            if (QMenu *submenu = entry->menu())
                submenu->deleteLater();
        }
        d->cfwMenu->clear();
    } else {
        // The menu object is made once and then reused by rebuilds, so the connection below is
        // made once too.
        d->cfwMenu = new QMenu;
        // A section's title does not widen its menu: make room for it once the
        // menu has its style sheet's font.
        QMenu *menu = d->cfwMenu;
        connect(menu, &QMenu::aboutToShow, menu, [menu] {
            menu->ensurePolished();
            const QList<QAction *> entries = menu->actions();
            if (!entries.isEmpty() && entries.first()->isSeparator()) {
                // As wide as an entry with the title's text would be.
                QStyleOptionMenuItem entry;
                entry.initFrom(menu);
                entry.menuItemType = QStyleOptionMenuItem::Normal;
                entry.text = entries.first()->text();
                const QSize text(menu->fontMetrics().horizontalAdvance(entry.text), menu->fontMetrics().height());
                // The margins count on both sides. With a horizontal margin of 2 and a panel width
                // of 1, 2 * (2 + 1) adds 6 pixels to the entry's width.
                const int margins = 2
                    * (menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu)
                        + menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu));
                menu->setMinimumWidth(
                    menu->style()->sizeFromContents(QStyle::CT_MenuItem, &entry, text, menu).width() + margins);
            }
        });
    }
    d->cfwMenu->addSection(QStringLiteral("  %1  ").arg(tr("Calls Forward")));

    QList<ClipInfo> numbers;
    QList<ClipInfo> clips;
    if (d->clips && d->clips(clips)) {
        for (const ClipInfo &clip : qAsConst(clips)) {
            // Only the user's fixed and mobile numbers are offered as targets. fillCfwTypeMenu
            // logs a warning for any other type.
            if (clip.type == ClipInfo::TypeFixed || clip.type == ClipInfo::TypeMobile)
                numbers.append(clip);
        }
    }
    ConfigurationManager *settings = configuration();
    const QString voicemail
        = settings ? settings->GetQString(CM_PROP_MISC_VOICEMAIL_NUMBER, QString(), nullptr) : QString();

    for (const auto &type : kCfwTypes) {
        QMenu *submenu = d->cfwMenu->addMenu(tr(type.second));
        // The submenu has to be the group's parent: cfwTypeIndicatorText finds the menu through
        // group->parent() when it adds a custom entry.
        auto *group = new QActionGroup(submenu);
        group->setExclusive(true);
        fillCfwTypeMenu(type.first, submenu, group, voicemail, numbers);
        connect(group, &QActionGroup::triggered, this, &LoggedInWidget::cfwActionTriggered);
        switch (type.first) {
        case CallsForwardingSettings::TYPE_UNCONDITIONAL:
            d->immediateGroup = group;
            break;
        case CallsForwardingSettings::TYPE_NO_ANSWER:
            d->noAnswerGroup = group;
            break;
        default:
            d->busyGroup = group;
            break;
        }
    }
    d->cfwIndicator->setMenu(d->cfwMenu);
    // The indicator must be shown before updateCfwIndicator runs below, which returns early while
    // it is hidden and would leave the new entries unchecked.
    d->cfwIndicator->show();
    d->cfwIndicator->setEnabled(true);

    ensureNumberSelector();
    updateCfwIndicator();
}

// Creates the number picker on first need and keeps it for later ones. It does nothing while a
// picker exists, so the signals are connected once per picker.
void LoggedInWidget::ensureNumberSelector()
{
    if (d->numberSelector)
        return;
    // A factory may return null, and the built-in picker is used then. Both are given this panel
    // as the parent to use.
    QWidget *selector = d->selectorFactory ? d->selectorFactory(this) : nullptr;
    if (!selector) {
        // The transfer pop-up without calls: a contact or typed number picker.
        OrbilineApplication *app = application();
        auto *picker = new CallTransferWidget(app ? app->communicator() : nullptr, this);
        picker->setContactsModel(addressBookModel());
        selector = picker;
    }
    selector->setObjectName(QStringLiteral("cfwNumberSelector"));
    // Connected by name, because a factory's widget may lack these signals. Cancelling only hides
    // the picker, so it can be shown again.
    connectIfPresent(selector, "callTransferCanceled()", selector, "hide()");
    connectIndexSignal(selector, "callTransferTriggered", this, "cfwNumberSelected(QModelIndex)");
    d->numberSelector = selector;
}

// Fills one type's submenu in a fixed order: "Off", separator, voicemail and own numbers,
// separator, "Other...". cfwTypeIndicatorText relies on it: "Off" is the first action, "Other..."
// the last, and the custom entries follow the last separator.
void LoggedInWidget::fillCfwTypeMenu(
    int cfwType, QMenu *menu, QActionGroup *group, const QString &voicemailNumber, const QList<ClipInfo> &numbers)
{
    menu->clear();
    // Each entry carries its complete setting as data, with the number as it is sent. The label is
    // only for display and may hold doubled ampersands.
    const auto addEntry = [&](const QString &label, bool enabled, const QString &number) {
        QAction *action = menu->addAction(label);
        action->setCheckable(true);
        CallsForwardingSettings settings;
        settings.enabled = enabled;
        settings.number = number;
        action->setData(QVariant::fromValue(CallsForwardActionData(cfwType, settings)));
        group->addAction(action);
    };
    addEntry(tr("Off"), false, QString());
    menu->addSeparator();
    if (!voicemailNumber.isEmpty())
        addEntry(tr("Voicemail (%1)").arg(labelText(voicemailNumber)), true, voicemailNumber);
    for (const ClipInfo &clip : numbers) {
        // The identity's number comes without the plus sign: 49301234 becomes "+49301234", in the
        // label and in the setting sent.
        const QString number = QLatin1Char('+') + clip.number.toQString();
        if (clip.type == ClipInfo::TypeFixed) {
            addEntry(tr("Fixed (%1)").arg(labelText(number)), true, number);
        } else if (clip.type == ClipInfo::TypeMobile) {
            addEntry(tr("Mobile (%1)").arg(labelText(number)), true, number);
        } else {
            qWarning("Found unexpected CLIP type");
        }
    }
    // With neither voicemail nor own numbers, the separator after "Off" is still last and serves
    // for both places, so two never stand together.
    if (!menu->actions().last()->isSeparator())
        menu->addSeparator();
    // Enabled with an empty number is the mark of "Other...": cfwActionTriggered opens the picker
    // on it and does not send it.
    addEntry(tr("Other..."), true, QString());
}

// Checks the menu entry that matches the setting in force, adding or reusing a custom one if
// needed, and returns the text for the tooltip. Without a usable group it changes nothing and
// returns the bare number.
QString LoggedInWidget::cfwTypeIndicatorText(int cfwType, const CallsForwardingSettings &settings, QActionGroup *group)
{
    if (!group || group->actions().isEmpty())
        return settings.number;
    if (!settings.enabled) {
        group->actions().first()->setChecked(true);
        return tr("Off");
    }
    // An empty number has to stop here. "Off" and "Other..." also carry empty numbers and would
    // match in the loop below.
    if (settings.number.isEmpty())
        return settings.number;

    QAction *entry = nullptr;
    for (QAction *action : group->actions()) {
        bool ok = false;
        CallsForwardActionData data = CallsForwardActionData::fromVariant(action->data(), &ok);
        if (ok && data.settings.number == settings.number) {
            // A fresh stamp marks the entry as recently used, so a custom number that is still in
            // force is not the next to be replaced. If several entries hold the number, the last
            // one gets the check.
            data.stamp = CallsForwardActionData::freshStamp();
            action->setData(QVariant::fromValue(data));
            entry = action;
        }
    }
    auto *menu = qobject_cast<QMenu *>(group->parent());
    if (!entry && menu && !menu->actions().isEmpty()) {
        // The custom entries sit between the last separator and "Other...".
        const QList<QAction *> actions = menu->actions();
        QAction *other = actions.last();
        QList<QAction *> custom;
        // Walks back from the entry before "Other...". For Off, separator, Voicemail, separator,
        // A, B, Other the size is 7: index 5 gives B, index 4 gives A, and the separator at 3 ends
        // the walk. Prepending keeps the menu's order, A then B.
        for (int i = actions.size() - 2; i >= 0 && !actions.at(i)->isSeparator(); --i)
            custom.prepend(actions.at(i));
        if (custom.size() >= kMaxCustomEntries) {
            // The least recently made or matched one; stamps are unique.
            entry = custom.first();
            QDateTime oldest = CallsForwardActionData::fromVariant(entry->data()).stamp;
            for (QAction *candidate : qAsConst(custom)) {
                const QDateTime stamp = CallsForwardActionData::fromVariant(candidate->data()).stamp;
                if (stamp < oldest) {
                    oldest = stamp;
                    entry = candidate;
                }
            }
            // The oldest entry is renamed in place, and its data is replaced further down. It
            // keeps its position and its membership in the group, so no action is created or
            // deleted.
            entry->setText(labelText(settings.number));
        } else {
            entry = new QAction(labelText(settings.number), menu);
            entry->setCheckable(true);
            menu->insertAction(other, entry);
            // Joining the group makes the new entry exclusive with the others and lets its clicks
            // reach cfwActionTriggered.
            group->addAction(entry);
        }
        // The whole setting is stored, ring count included, so choosing this entry again sends the
        // same values. The new data object replaces the old number and stamp of a reused entry.
        entry->setData(QVariant::fromValue(CallsForwardActionData(cfwType, settings)));
    }
    if (!entry)
        return settings.number;
    entry->setChecked(true);
    const QString text = unlabelled(entry->text());
    // A count below 1 means that there is no delay to show. With 20, "%n" becomes 20 and the
    // number is then put in place of "%1".
    if (settings.ringCount < 1)
        return text;
    return tr("%1 (after %n second(s))", "", settings.ringCount).arg(text);
}

// Reads the three rules in force, moves the menu checks to them and rebuilds the tip. It is the
// common way back to the true state: after a change, after a refusal and after "Other..." was
// clicked.
void LoggedInWidget::updateCfwIndicator()
{
    const auto operations = callsOperations();
    if (!d->cfwIndicator->isVisibleTo(this) || !operations)
        return;
    QString tip = tr("Calls Forwarding:");
    bool immediateEnabled = false;
    for (const auto &type : kCfwTypes) {
        const CallsForwardingSettings settings = operations->GetCallsForwardingSettings(type.first, nullptr);
        QActionGroup *group = cfwGroup(type.first);
        const QString text = cfwTypeIndicatorText(type.first, settings, group);
        tip += QStringLiteral("\n - ") + tr(type.second) + QStringLiteral(" -> ") + text;
        // The unconditional type comes first in kCfwTypes, so immediateEnabled is known when the
        // other two are reached. While it is on, their entries are disabled, since immediate
        // forwarding leaves them nothing to act on.
        if (type.first == CallsForwardingSettings::TYPE_UNCONDITIONAL)
            immediateEnabled = settings.enabled;
        else if (group)
            group->setEnabled(!immediateEnabled);
    }
    // Ends the lock that sendCfwSettings put on the button while its request was under way.
    d->cfwIndicator->setEnabled(true);
    // Numbers come from the network: the tip is escaped, never read as markup.
    d->cfwIndicator->setToolTip(Qt::convertFromPlainText(tip, Qt::WhiteSpacePre));
    d->cfwIndicator->setProperty("immediateEnabled", immediateEnabled);
    repolish(d->cfwIndicator);
}

// Sends one rule to the calls model. An accepted request only locks the indicator; the menu and
// tip follow when cfwSettingsChanged reaches updateCfwIndicator. A missing model is handled like a
// refusal.
void LoggedInWidget::sendCfwSettings(int cfwType, const CallsForwardingSettings &settings)
{
    CallsModel *model = callsModel();
    if (model && accepted(model->setCallsForwardingSettings(cfwType, settings))) {
        d->cfwIndicator->setEnabled(false);
        return;
    }
    // Refused: the triggered entry took the check; put it back where it was.
    updateCfwIndicator();
}

// Handles a click in the status bar menu and in the contact submenu alike, because both attach the
// same kind of data to their actions.
void LoggedInWidget::cfwActionTriggered(QAction *action)
{
    bool ok = false;
    const CallsForwardActionData data = CallsForwardActionData::fromVariant(action ? action->data() : QVariant(), &ok);
    if (!ok) {
        qWarning("CFW action triggered without user-data");
        return;
    }
    // "Off" is sent although it has no number, and an entry with a number is sent as it is.
    // Enabled without a number is left over, and that is "Other...", which needs the picker first.
    if (!data.settings.enabled || !data.settings.number.isEmpty()) {
        sendCfwSettings(data.cfwType, data.settings);
        return;
    }
    ensureNumberSelector();
    // The picker's signal carries only an index, so the type is remembered here for
    // cfwNumberSelected. A later "Other..." for another type overwrites it.
    d->pendingCfwType = data.cfwType;
    // "Other..." took the check; the rule in force keeps it until a pick.
    updateCfwIndicator();
    showPopupBesideButton(d->cfwIndicator, d->numberSelector);
}

void LoggedInWidget::cfwNumberSelected(QModelIndex idx)
{
    if (d->numberSelector)
        d->numberSelector->hide();
    const int cfwType = d->pendingCfwType;
    // Zero means that no "Other..." is waiting, so a selection that arrives then is logged and
    // dropped.
    if (cfwType <= 0) {
        qWarning("Invalid user data");
        return;
    }
    // Cleared before the number is checked: one click on "Other..." allows one pick, even if that
    // contact turns out to have no number.
    d->pendingCfwType = 0;
    const QString number = idx.data(kVoiceNumberRole).toString();
    if (number.isEmpty()) {
        qWarning("Invalid number (empty)");
        return;
    }
    qDebug("CFW triggered to '%s'", qPrintable(number));
    CallsForwardingSettings settings;
    settings.enabled = true;
    settings.number = number;
    sendCfwSettings(cfwType, settings);
}

// Adds a forwarding submenu for one number to a contact's context menu. It returns true when the
// submenu was added, even a disabled one, and false when forwarding is not available or there is
// no menu.
bool LoggedInWidget::addCfwContextMenu(const QString &number, QMenu *menu)
{
    const auto operations = callsOperations();
    if (!menu || !d->cfwIndicator->isVisibleTo(this) || !operations)
        return false;
    QMenu *submenu = menu->addMenu(tr("Setup call forward"));
    // A disabled indicator means that a change is still under way, so no second one can be started
    // from here.
    if (!d->cfwIndicator->isEnabled()) {
        submenu->setEnabled(false);
        return true;
    }
    auto *group = new QActionGroup(submenu);
    group->setExclusive(true);
    CallsForwardingSettings target;
    target.enabled = true;
    target.number = number;
    const CallsForwardingSettings immediate
        = operations->GetCallsForwardingSettings(CallsForwardingSettings::TYPE_UNCONDITIONAL, nullptr);
    QAction *action = submenu->addAction(tr("Immediate"));
    action->setData(QVariant::fromValue(CallsForwardActionData(CallsForwardingSettings::TYPE_UNCONDITIONAL, target)));
    action->setEnabled(immediate.number != number);
    group->addAction(action);
    for (const auto &type : kCfwTypes) {
        if (type.first == CallsForwardingSettings::TYPE_UNCONDITIONAL)
            continue;
        QAction *entry = submenu->addAction(tr(type.second));
        // While immediate forwarding is on, the other types are listed but disabled. They get no
        // data and do not join the group, so they cannot trigger anything.
        if (immediate.enabled) {
            entry->setEnabled(false);
            continue;
        }
        const CallsForwardingSettings current = operations->GetCallsForwardingSettings(type.first, nullptr);
        entry->setData(QVariant::fromValue(CallsForwardActionData(type.first, target)));
        entry->setEnabled(current.number != number);
        group->addAction(entry);
    }
    // The entries carry the contact's number, so the shared handler sends them directly without
    // opening the picker.
    connect(group, &QActionGroup::triggered, this, &LoggedInWidget::cfwActionTriggered);
    return true;
}

// Places the popup under the button with left edges aligned, or on the side facing the middle of
// the screen when the button lies right of or below the centre.
void LoggedInWidget::showPopupBesideButton(QWidget *button, QWidget *popup)
{
    const QSize size = popup->sizeHint();
    const QRect buttonRect = button->rect();
    const QPoint buttonCentre = button->mapToGlobal(buttonRect.center());
    // screenAt gives null when the point lies on no screen. The primary screen is used then, and
    // without any screen the button's own centre, which leaves the popup below the button.
    QScreen *screen = QGuiApplication::screenAt(buttonCentre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QPoint screenCentre = screen ? screen->geometry().center() : buttonCentre;
    QPoint position = button->mapToGlobal(buttonRect.bottomLeft());
    // Aligns the right edges. For a button at x 1800, 100 wide, on a 1920 wide screen, a popup 300
    // wide moves to 1800 + 100 - 300 = 1600 and ends where the button ends.
    if (screenCentre.x() < buttonCentre.x())
        position.setX(position.x() + buttonRect.width() - size.width());
    // Lifts the popup above the button. A button at y 1000, 30 high, has its bottom row at 1029; a
    // popup 200 high goes to 1029 - 30 - 200 = 799 and ends just above the button.
    if (screenCentre.y() < buttonCentre.y())
        position.setY(position.y() - buttonRect.height() - size.height());
    popup->move(position);
    popup->show();
    popup->raise();
    popup->activateWindow();
}
