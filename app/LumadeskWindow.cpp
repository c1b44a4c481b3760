/*
 * Builds the main window as a stack of pages and turns them as the core reports its state; the
 * tray icon, or a header where there is no tray, shows the state too. Calls started here or
 * announced by the calls model go to callAdded(), which finds or creates a call window. Those
 * windows have no parent, so this class places, resizes and finally deletes them through
 * m_callWindows. The window follows its font's size until the user sizes it, and m_userSized,
 * m_fontSizeTaken and m_fontChangedHidden carry that decision between the handlers.
 */
#include "LumadeskWindow.h"

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "AutoReconnectWidget.h"
#include "AutoUpdateWidget.h"
#include "CLContactPhoneNumber.h"
#include "CallUri.h"
#include "CallWindowPlacement.h"
#include "CallsController.h"
#include "CallsListWidget.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConfigurationWidget.h"
#include "ContactEditorWidget.h"
#include "CustomStyle.h"
#include "DesktopNotifications.h"
#include "ErrorLogController.h"
#include "ErrorLogModel.h"
#include "EventDispatcher.h"
#include "LiveCalls.h"
#include "LogTag.h"
#include "LoggedInWidget.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "MakeCallWidget.h"
#include "NoContactsWidget.h"
#include "OperatorManager.h"
#include "OrbilineApplication.h"
#include "RecentCallsModel.h"
#include "SingleCallWidget.h"
#include "VoicemailEvent.h"
#include "WindowFitting.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

const LogTag kTag(u"QB_GUI");

// Least height for a given width: 400 wide asks for at least 500 high.
constexpr double kHeightToWidth = 1.25;

// These paths also stand for the line's state: showLineState() compares the current icon's name
// with them, so another icon for a signed-in state needs a branch there too.
const char kTrayGrey[] = ":/images/ks_logo_grey.png";
const char kTrayRed[] = ":/images/v2/Kestrane/Kes_red_16x16.png";
const char kTrayDnd[] = ":/images/v2/Kestrane/Kes_red_DND_16x16.png";
const char kProgramIcon[] = ":/images/v2/Kestrane/Kes_red_64x64.png";

// Null without an application object; showWelcomeBalloon() then shows nothing.
ConfigurationManager *configuration()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    return application ? application->communicator()->GetConfigurationManager() : nullptr;
}

} // namespace

// The order of the steps matters. The header must exist before buildTrayMenu() hangs the menu on
// its button, the tray object before setTrayIcon() uses it, and the menu's actions before
// retranslate() gives them their texts. The application may be absent; the window then stands
// without its connections to the core.
LumadeskWindow::LumadeskWindow(QWidget *parent)
    : QDialog(parent)
    , m_pages(new QStackedLayout)
    , m_login(new LoginWidget)
    , m_loggingIn(new LoggingWidget(LoggingWidget::LOGGING_IN))
    , m_loggedIn(new LoggedInWidget)
    , m_loggingOut(new LoggingWidget(LoggingWidget::LOGGING_OUT))
    , m_update(new AutoUpdateWidget)
    , m_reconnect(new AutoReconnectWidget)
    , m_tray(nullptr)
{
    // CustomizeWindowHint drops the default decorations, so the window has just the buttons named
    // here.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);
    // The style applies to the whole application, which takes ownership of it.
    QApplication::setStyle(new CustomStyle);
    // The window sizes itself to its font, at the shape it keeps on every page.
    setProperty(WindowFitting::OwnFontSizeProperty, true);
    m_settings = new ConfigurationWidget(this);

    // Without a tray the program's menu sits in a header above the pages.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        setLayout(m_pages);
    } else {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_header = new QWidget(this);
        m_header->setObjectName(QStringLiteral("windowHeader"));
        auto *headerLayout = new QHBoxLayout(m_header);
        // The state's text lines up with the pages' content below it.
        headerLayout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);
        // The line's state, which the tray's icon would show.
        m_lineState = new QLabel(m_header);
        m_lineState->setObjectName(QStringLiteral("lineStateLabel"));
        m_lineState->setTextFormat(Qt::PlainText);
        headerLayout->addWidget(m_lineState);
        headerLayout->addStretch(1);
        m_menuButton = new QToolButton(m_header);
        m_menuButton->setObjectName(QStringLiteral("menuButton"));
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setCursor(Qt::PointingHandCursor);
        m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_menuButton->setIcon(QIcon(QStringLiteral(":/images/v2/Main_tabs/menu.png")));
        headerLayout->addWidget(m_menuButton);
        column->addWidget(m_header);
        column->addLayout(m_pages, 1);
    }
    // The page enumerators serve as stack indexes. insertWidget() appends when the index lies
    // beyond the count, so the pages must go in by rising index without a gap, or a page would
    // land on another's number.
    m_pages->insertWidget(PageLogin, m_login);
    m_pages->insertWidget(PageLoggingIn, m_loggingIn);
    m_pages->insertWidget(PageLoggedIn, m_loggedIn);
    m_pages->insertWidget(PageLoggingOut, m_loggingOut);
    m_pages->insertWidget(PageUpdate, m_update);
    m_hasUpdatePanel = true;
    m_pages->insertWidget(PageReconnect, m_reconnect);
    m_pages->setCurrentIndex(PageLogin);
    // Connected only after the first page is chosen, so filling the stack does not run these
    // handlers on a half-built window.
    connect(m_pages, &QStackedLayout::currentChanged, this, &LumadeskWindow::showLineState);
    // Signed in, the panel needs more room than the sign-in page the window opened with: unless
    // the user has sized it, the window takes the size its font asks for, as after a font change.
    connect(m_pages, &QStackedLayout::currentChanged, this, [this](int page) {
        if (page == PageLoggedIn && isVisible() && !m_userSized)
            QTimer::singleShot(0, this, [this] {
                // Asked again, since the user may have resized the window between the page change
                // and this delayed call.
                if (!m_userSized)
                    takeFontSize();
            });
        // Every call window open at a sign-out is left from the session.
        if (page == PageLogin)
            m_leftFromSession = m_callWindows;
        // Once the page is laid out, and signed in, once the window has the size it takes.
        if (page == PageLogin || page == PageLoggedIn)
            QTimer::singleShot(0, this, &LumadeskWindow::keepControlsInSight);
    });

    // The program's icon, for the window lists and title bars of every window.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));
    // Created even where no tray is available, because setTrayIcon() and buildTrayMenu() use it
    // without asking; it is only shown when there is a tray.
    m_tray = new QSystemTrayIcon(this);
    setTrayIcon(QLatin1String(kTrayGrey));
    buildTrayMenu();
    retranslate();

    connect(m_reconnect, &AutoReconnectWidget::reconnectingChanged, this, &LumadeskWindow::autoReconnectChanged);
    connect(static_cast<AutoUpdateWidget *>(m_update), &AutoUpdateWidget::updateDismissed, this,
        &LumadeskWindow::updateDismissed);
    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        connect(application, &SingleInstanceApp::newInstanceLaunched, this, &LumadeskWindow::bringWindowToFront);
        connect(application, &SingleInstanceApp::contactSelected, this, &LumadeskWindow::lyncSearchAndCall);
        connect(application, &OrbilineApplication::updateAvailable, this, &LumadeskWindow::onUpdateAvailable);
        connect(application, &OrbilineApplication::updateAvailable, static_cast<AutoUpdateWidget *>(m_update),
            &AutoUpdateWidget::onUpdateAvailable);
        // The login form connected to this signal while it was being built. With direct
        // connections its slot therefore runs first, and the form is already up to date when the
        // window turns to its page.
        connect(application, &OrbilineApplication::communicatorStateChanged, this,
            &LumadeskWindow::communicatorStateChanged);
        connect(application, &OrbilineApplication::lyncStateChanged, this, &LumadeskWindow::lyncStateChanged);
        connect(application, &OrbilineApplication::lyncIntegrationFailed, this, &LumadeskWindow::lyncIntegrationFailed);
        connect(application, &OrbilineApplication::lyncCallStarted, this, &LumadeskWindow::lyncMakeCall);
        if (ErrorLogModel *errors = application->errorLogController()->errorLogModel())
            connect(errors, &ErrorLogModel::errorLogUpdated, this, &LumadeskWindow::onErrorLogUpdated);
        // The function keeps this plain pointer, so the controller must outlive its last use here.
        // setDiagnosticsExportFunction() can replace the function.
        ErrorLogController *errorLog = application->errorLogController();
        m_exportDiagnosticsTo = [errorLog](const QString &folder, QString *failure) {
            return errorLog->exportDiagnosticsData(QDir(folder), failure);
        };
    }
    // The logged-in panel: its call requests, the contact search, do-not-disturb.
    connect(m_loggedIn, &LoggedInWidget::makeCallTriggered, this, &LumadeskWindow::makeCall);
    connect(this, &LumadeskWindow::contactSearchRequested, m_loggedIn, &LoggedInWidget::showContactSearch);
    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        CallsModel *calls = application->callsController()->callsModel();
        connect(calls, &CallsModel::dndStateChanged, this, &LumadeskWindow::dndStateChanged);
        // The menu only asks for a change. The tray icon follows when the model reports the new
        // state through dndStateChanged().
        connect(this, &LumadeskWindow::doNotDisturbRequested, calls, &CallsModel::setDoNotDisturb);
        // One call window per call the calls model announces.
        connect(calls, &CallsModel::incomingCallAdded, this, &LumadeskWindow::callAdded);
        connect(calls, &CallsModel::spontaneousCallAdded, this, &LumadeskWindow::callAdded);
        attachContactsView(application);
        attachCallsView(application);
    }
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

LumadeskWindow::~LumadeskWindow()
{
    // Call windows have no parent: they go with the window.
    const QSet<QWidget *> windows = m_callWindows;
    // Emptied and disconnected first: otherwise each deletion would call back into
    // callWindowDestroyed() while this window is itself being destroyed. The loop runs over the
    // copy.
    m_callWindows.clear();
    for (QWidget *window : windows) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
}

// Creates the actions, most of them without a text, which retranslate() supplies. Entries that
// depend on the session start hidden and are shown or hidden by communicatorStateChanged().
void LumadeskWindow::buildTrayMenu()
{
    m_menu = new QMenu(this);
    m_open = m_menu->addAction(QString(), this, &LumadeskWindow::bringWindowToFront);
    m_menu->setDefaultAction(m_open);

    m_dndMenu = new QMenu(m_menu);
    m_dndGroup = new QActionGroup(m_dndMenu);
    m_dndGroup->setExclusive(true);
    m_dndOn = m_dndMenu->addAction(QString());
    m_dndOff = m_dndMenu->addAction(QString());
    for (QAction *choice : {m_dndOn, m_dndOff}) {
        choice->setCheckable(true);
        m_dndGroup->addAction(choice);
    }
    m_dndMenuAction = m_menu->addMenu(m_dndMenu);
    // Hidden until a sign-in with an operator that offers it, and disabled until a settled state
    // is known; the two are set independently.
    m_dndMenuAction->setVisible(false);
    m_dndMenuAction->setEnabled(false);

    m_settingsAction = m_menu->addAction(QString(), this, &LumadeskWindow::showSettings);
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    m_exportDiagnostics = m_menu->addAction(QString(), this, &LumadeskWindow::exportDiagnosticsData);
    m_about = m_menu->addAction(QString(), this, &LumadeskWindow::showAbout);
    m_about->setMenuRole(QAction::AboutRole);
    m_menu->addSeparator();
    m_simulateMwi = m_menu->addAction(QString(), this, &LumadeskWindow::simulateMessageWaitingIndication);
    m_simulateMwi->setVisible(false);
    m_simulateCalls = m_menu->addAction(QString(), this, &LumadeskWindow::generateDummyCalls);
    m_simulateCalls->setVisible(false);
    OrbilineApplication *application = OrbilineApplication::instance();
    if (application && application->hasStylesheetOverride())
        m_menu->addAction(tr("Reload stylesheets"), application, &OrbilineApplication::reloadStylesheets);
    m_menu->addSeparator();
    // Quitting goes through close(), so closeEvent() asks before anything ends.
    m_quit = m_menu->addAction(QString(), this, &QWidget::close);

    m_tray->setContextMenu(m_menu);
    if (m_menuButton) {
        // The window is already open: "Open" has nothing to do here.
        m_open->setVisible(false);
        m_menuButton->setMenu(m_menu);
    }
    connect(m_tray, &QSystemTrayIcon::activated, this, &LumadeskWindow::trayIconActivated);
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &LumadeskWindow::trayMessageClicked);
    // The group's triggered signal comes from the user's choice and not from setChecked(), so
    // showing a reported state in dndStateChanged() does not request that state again.
    connect(m_dndGroup, &QActionGroup::triggered, this, &LumadeskWindow::dndActionTriggered);
}

// Needs the menu and its actions to exist, so the constructor calls it only after buildTrayMenu().
void LumadeskWindow::retranslate()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    showLineState();
    m_open->setText(tr("&Open"));
    m_settingsAction->setText(tr("&Settings"));
    m_exportDiagnostics->setText(tr("Export &diagnostics data"));
    m_about->setText(tr("&About"));
    m_simulateMwi->setText(tr("Simulate MWI"));
    m_simulateCalls->setText(tr("Simulate calls"));
    m_dndMenu->setTitle(tr("Do Not Disturb"));
    m_dndOn->setText(tr("On"));
    m_dndOff->setText(tr("Off"));
    m_quit->setText(tr("&Quit"));
    if (m_menuButton) {
        m_menuButton->setText(tr("Menu"));
        m_menuButton->setToolTip(tr("Menu"));
        m_menuButton->setAccessibleName(tr("Menu"));
    }
}

int LumadeskWindow::currentPage() const
{
    return m_pages->currentIndex();
}

// Takes the panel into the stack and deletes the one it replaces. Inserting at PageUpdate pushes
// the old panel and the pages after it up by one; removing the old panel brings the later pages
// back to their own numbers. removeWidget() does not delete, hence the explicit delete.
void LumadeskWindow::setUpdatePanel(QWidget *panel)
{
    QWidget *placeholder = m_update;
    m_update = panel;
    m_hasUpdatePanel = true;
    m_pages->insertWidget(PageUpdate, panel);
    m_pages->removeWidget(placeholder);
    delete placeholder;
}

// The previous dialog is not deleted here; the one built in the constructor stays a child of the
// window. With null, showSettings() does nothing. Only a ConfigurationWidget is reloaded, any
// other dialog is just shown.
void LumadeskWindow::setSettingsDialog(QWidget *dialog)
{
    m_settings = dialog;
}

// Wraps the contacts widget in a set of functions, so the signed-in panel can drive it without
// knowing its type. The functions hold a plain pointer to the widget and must not be called after
// it is gone. The address book may be null and is handed on as such.
void LumadeskWindow::attachContactsView(OrbilineApplication *application)
{
    AddressBookModel *addressBook
        = application->addressBookController() ? application->addressBookController()->addressBookModel() : nullptr;
    auto *contacts = new MakeCallWidget(application->communicator(), addressBook);
    LoggedInWidget::ContactsView view;
    view.widget = contacts;
    view.selectedPhoneNumber
        = [contacts](CLContact *contact) -> CLContactDetail { return contacts->selectedPhoneNumber(contact); };
    view.setSearchText = [contacts](const QString &text) { contacts->setSearchText(text); };
    view.resetSearch = [contacts] { contacts->resetSearch(); };
    view.setAddressBookModel = [contacts](AddressBookModel *model) { contacts->setAddressBookModel(model); };
    view.setContextMenuHook
        = [contacts](const LoggedInWidget::ContextMenuHook &hook) { contacts->setContextMenuHook(hook); };
    NoContactsWidget *placeholder = contacts->noContactsWidget();
    // The signal tells of changes only, so the state at this moment is passed on separately below.
    connect(application, &OrbilineApplication::lyncStateChanged, placeholder, &NoContactsWidget::lyncReady);
    // Without a Lync plug-in there is no client to sign into: the placeholder
    // keeps to the texts of the directories.
    placeholder->lyncReady(!application->isLyncAvailable() || application->isLyncReady());
    m_loggedIn->setContactsView(view);
}

void LumadeskWindow::attachCallsView(OrbilineApplication *application)
{
    auto *calls = new CallsListWidget(application->callsController()->recentCallsModel(), application->communicator());
    LoggedInWidget::CallsView view;
    view.widget = calls;
    view.selectedPhoneNumber
        = [calls](CLContact *contact) -> CLContactDetail { return calls->selectedPhoneNumber(contact); };
    view.requiresUserAttention = [calls] { return calls->requiresUserAttention(); };
    m_loggedIn->setCallsView(view);
    AddressBookModel *addressBook
        = application->addressBookController() ? application->addressBookController()->addressBookModel() : nullptr;
    // Each request opens an editor of its own that does not block the window. It deletes itself on
    // closing, or goes with this window as its child.
    connect(calls, &CallsListWidget::contactEditRequested, this, [this, addressBook](const CLContact &contact) {
        auto *editor = new ContactEditorWidget(addressBook, this);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->setContact(contact);
        editor->show();
    });
}

// While a function is set, makeCall() and startCall() use it instead of the calls model and open
// no call window themselves; its result decides whether the failure balloon appears. An empty
// function brings the calls model back.
void LumadeskWindow::setCallFunction(CallFunction call)
{
    m_call = std::move(call);
}

// Replaces the error log's export set up in the constructor. The function returns the archive's
// path, or an empty string for a failure, with the reason written to its second argument.
void LumadeskWindow::setDiagnosticsExportFunction(DiagnosticsExportFunction exporter)
{
    m_exportDiagnosticsTo = std::move(exporter);
}

// An empty chooser means Qt's own folder dialog; a chooser returns an empty string to cancel.
void LumadeskWindow::setFolderChooser(FolderChooser chooser)
{
    m_chooseFolder = std::move(chooser);
}

void LumadeskWindow::setFileManagerOpener(FileManagerOpener opener)
{
    m_openFileManager = std::move(opener);
}

// With a base width of 400, a base height of 450 gives 500 and one of 560 stays 560. The fraction
// is cut off: a width of 401 asks for 501.
QSize LumadeskWindow::sizeHint() const
{
    // Taller where a page needs it (the dial pad at large font sizes).
    const QSize base = QDialog::sizeHint();
    return QSize(base.width(), qMax(int(base.width() * kHeightToWidth), base.height()));
}

// Records the name before showLineState() reads it, so the header's text and the icon change
// together.
void LumadeskWindow::setTrayIcon(const QString &name)
{
    m_trayIconName = name;
    // Most trays draw the icon at 22 or 24 px: give them the 2x picture to
    // shrink rather than the 1x one to blur, whatever the screen's scale.
    QIcon icon(name);
    const QString twice = QString(name).replace(QLatin1String(".png"), QLatin1String("@2x.png"));
    if (QFileInfo::exists(twice))
        icon.addFile(twice);
    m_tray->setIcon(icon);
    showLineState();
}

// The icon's name is asked before the page, so the page decides only while the icon is neither of
// the two signed-in ones. It runs on every icon change and every page change, since either can
// alter the text.
void LumadeskWindow::showLineState()
{
    if (!m_lineState)
        return;
    QString text;
    if (m_trayIconName == QLatin1String(kTrayDnd))
        text = tr("Signed in, do not disturb");
    else if (m_trayIconName == QLatin1String(kTrayRed))
        text = tr("Signed in");
    else if (m_pages->currentIndex() == PageLoggingIn)
        text = tr("Signing in...");
    else if (m_pages->currentIndex() == PageReconnect)
        text = tr("Connection lost, reconnecting...");
    else
        text = tr("Not signed in");
    m_lineState->setText(text);
}

// Turns the session's states into pages, icon and menu entries. The pages for updates and
// reconnecting are not chosen here but by onUpdateAvailable() and autoReconnectChanged().
void LumadeskWindow::communicatorStateChanged(Communicator::State state)
{
    OrbilineApplication *application = OrbilineApplication::instance();
    switch (state) {
    case Communicator::COMMUNICATOR_STOPPED:
        setTrayIcon(QLatin1String(kTrayGrey));
        m_pages->setCurrentIndex(PageLogin);
        // A core that stopped with SC_UPDATE_REQUIRED ends the program instead of leaving the user
        // at the login page.
        if (application && application->communicator()->GetResult() == makeStatusCode(SC_UPDATE_REQUIRED))
            application->exitApplication();
        break;
    case Communicator::COMMUNICATOR_STARTING:
        m_pages->setCurrentIndex(PageLoggingIn);
        break;
    case Communicator::COMMUNICATOR_STARTED: {
        m_loggedIn->setupServiceMenus();
        // The plain signed-in icon comes first and showSessionDndState() may then replace it. The
        // other way round, a session with do-not-disturb on would show the plain icon.
        setTrayIcon(QLatin1String(kTrayRed));
        showSessionDndState();
        OperatorManager *operators = application ? application->communicator()->GetOperatorManager() : nullptr;
        m_dndMenuAction->setVisible(operators
            && (operators->IsCurrentOpCo(OperatorManager::OPCO_KS_PT)
                || operators->IsCurrentOpCo(OperatorManager::OPCO_KS_UK)));
        const bool testAccount = application && application->isTestAccount();
        m_simulateMwi->setVisible(testAccount);
        m_simulateCalls->setVisible(testAccount);
        // The pages offered only while signed in come in at once.
        if (auto *dialog = qobject_cast<ConfigurationWidget *>(m_settings); dialog && dialog->isVisible())
            dialog->reload();
        // The page turns only once the service menus, the icon and the menu entries are ready; the
        // turn also starts the resizing and the moving of call windows connected in the
        // constructor.
        m_pages->setCurrentIndex(PageLoggedIn);
        showWelcomeBalloon();
        break;
    }
    case Communicator::COMMUNICATOR_STOPPING:
        m_dndMenuAction->setVisible(false);
        m_simulateMwi->setVisible(false);
        m_simulateCalls->setVisible(false);
        m_pages->setCurrentIndex(PageLoggingOut);
        break;
    default:
        break;
    }
}

// Greets at most once per sign-in. The first branch records the program's version, so a later
// sign-in with the same settings takes the second branch, which greets only while no configuration
// version is recorded.
void LumadeskWindow::showWelcomeBalloon()
{
    ConfigurationManager *settings = configuration();
    if (!settings)
        return;
    if (settings->GetQString(CM_PROP_LAST_LOGIN_VERSION, nullptr).isEmpty()) {
        showBalloon(BalloonFirstLogin);
        settings->SetStringValue(CM_PROP_LAST_LOGIN_VERSION, CLString(QCoreApplication::applicationVersion()), true);
    } else if (m_settings && settings->GetQString(CM_PROP_LAST_CONFIG_VERSION, nullptr).isEmpty()) {
        // Until a settings dialog records the version confirmed there, this
        // would greet at every start with a click that opens nothing.
        showBalloon(BalloonWelcomeBack);
    }
}

// The kind selects the texts; the text argument is used for BalloonErrorLog alone. NoBalloon
// returns before the last balloon is recorded, so that record stays as it was.
void LumadeskWindow::showBalloon(BalloonKind kind, const QString &text)
{
    const QString name = QGuiApplication::applicationDisplayName();
    QString title;
    QString message;
    bool warning = false;
    switch (kind) {
    case BalloonFirstLogin:
        title = tr("%1 - First login").arg(name);
        message = tr("Click to open settings");
        break;
    case BalloonWelcomeBack:
        title = tr("%1 - Welcome back").arg(name);
        message = tr("Click to open settings");
        break;
    case BalloonCallFailed:
        title = tr("Call failed");
        message = tr("Could not start your call");
        break;
    case BalloonNotLoggedIn:
        title = tr("Call failed");
        message = tr("You must be logged in to make calls");
        break;
    case BalloonLyncDisconnected:
        title = tr("Skype for Business disconnected");
        message = tr("Some features will not be available");
        break;
    case BalloonLyncFailed:
        title = tr("%1 cannot communicate with Skype for Business").arg(name);
        // arg() replaces every occurrence of the lowest-numbered marker, so one call fills both
        // places.
        message = tr("Some features will not be available, please restart both %1 and Skype for Business. If the "
                     "problem persists please reinstall Skype for Business.")
                      .arg(name);
        break;
    case BalloonConnectionLost:
        title = tr("Connection lost");
        message = tr("Some features will not be available");
        break;
    case BalloonErrorLog:
        title = tr("Warning");
        message = text;
        warning = true;
        break;
    case NoBalloon:
        return;
    }
    // The tray's click signal does not say which balloon was clicked; trayMessageClicked() goes by
    // this record.
    m_lastBalloon = kind;
    m_lastBalloonTitle = title;
    m_lastBalloonMessage = message;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(
            title, message, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, BalloonTimeoutMs);
    } else {
        DesktopNotifications::notify(title, message, warning, BalloonTimeoutMs);
    }
}

// Draws attention without taking the focus from the user's work. A window hidden in the tray is
// first shown minimised, so that there is something for the alert to mark; a visible one is left
// as it stands.
void LumadeskWindow::showMinimisedAndAlert()
{
    if (!isVisible())
        showMinimized();
    QApplication::alert(this);
}

// A dialog that is already open is brought forward without being reloaded; a hidden one is
// reloaded before it appears.
void LumadeskWindow::showSettings()
{
    if (!m_settings)
        return;
    if (auto *dialog = qobject_cast<ConfigurationWidget *>(m_settings); dialog && !dialog->isVisible())
        dialog->reload();
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void LumadeskWindow::exportDiagnosticsData()
{
    static const CLString operation(u"LumadeskWindow::exportDiagnosticsData");
    // Qt names the downloads folder whether or not it exists, and a dialog opened on
    // a missing folder cannot choose: a new home may not have one yet.
    QString start = QDir::homePath();
    // The first location that is an existing folder wins; if none is, the home folder stays.
    for (const QString &location : QStandardPaths::standardLocations(QStandardPaths::DownloadLocation)) {
        if (QFileInfo(location).isDir()) {
            start = location;
            break;
        }
    }
    const QString caption = tr("Select destination folder");
    const QString folder = m_chooseFolder ? m_chooseFolder(caption, start)
                                          : QFileDialog::getExistingDirectory(this, caption, start,
                                              QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty name means the user cancelled, which needs no message.
    if (folder.isEmpty())
        return;
    QString failure;
    // Without an export function the path is empty too, so that case is reported as a failure,
    // just without a reason.
    const QString archive = m_exportDiagnosticsTo ? m_exportDiagnosticsTo(folder, &failure) : QString();
    if (archive.isEmpty()) {
        kTag.warning(operation, u"Something went wrong while exporting diagnostics data");
        showDiagnosticsExportMessage(true, tr("The diagnostics data could not be exported."), failure);
        return;
    }
    // Resolves links and relative parts, so the file manager and the message below name the file's
    // real place.
    const QString path = QFileInfo(archive).canonicalFilePath();
    const bool shown = m_openFileManager ? m_openFileManager(path) : DesktopNotifications::showInFileManager(path);
    if (!shown) {
        kTag.info(operation, u"No file manager could show the diagnostics archive");
        showDiagnosticsExportMessage(
            false, tr("The diagnostics data was exported to this file:"), QDir::toNativeSeparators(path));
    }
}

// Does not block: open() returns at once and the box deletes itself on closing. The object's name
// lets the next call find a box still open, and deleting null when there is none does nothing.
void LumadeskWindow::showDiagnosticsExportMessage(bool failed, const QString &text, const QString &details)
{
    // One at a time: a new export's word replaces the last one's.
    delete findChild<QMessageBox *>(QStringLiteral("diagnosticsExportMessage"), Qt::FindDirectChildrenOnly);
    bringWindowToFront();
    auto *box = new QMessageBox(failed ? QMessageBox::Warning : QMessageBox::Information,
        QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("diagnosticsExportMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A path or a reason, never markup; the path can be copied.
    LiveCalls::setPlainInformativeText(*box, details);
    // The label belongs to Qt's internals and exists only once an informative text has been set,
    // so it is looked up after that text and may be missing.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}

void LumadeskWindow::showAbout()
{
    QMessageBox::about(this, tr("About"),
        tr("<b>%1</b><br/>Version %2<p>Soft phone and call-control desk for Orbiline business telephony.")
            .arg(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion()));
}

void LumadeskWindow::simulateMessageWaitingIndication()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!application)
        return;
    VoicemailEvent waiting(1);
    application->communicator()->GetEventDispatcher()->Post(waiting);
}

void LumadeskWindow::generateDummyCalls()
{
    emit dummyCallsRequested();
    OrbilineApplication *application = OrbilineApplication::instance();
    // The lease is held until the call inside this statement has returned. Without an application
    // an empty lease is made, which tests as false.
    if (const auto calls
        = application ? application->communicator()->LeaseCallsOperations() : ServiceLease<CallsOperations>())
        calls->GenerateDemoCalls();
}

// Clears only the minimised flag, so a maximised window comes back maximised.
void LumadeskWindow::bringWindowToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Only turns the page. The update panel receives the version and the mandatory flag through its
// own connection to the same signal.
void LumadeskWindow::onUpdateAvailable(QString version, bool mandatory)
{
    // Without an update panel there is nothing to show; the start goes on.
    if (!m_hasUpdatePanel)
        return;
    m_pages->setCurrentIndex(PageUpdate);
}

// Back to the waiting page; the next state the core reports turns it further.
void LumadeskWindow::updateDismissed()
{
    m_pages->setCurrentIndex(PageLoggingIn);
}

void LumadeskWindow::autoReconnectChanged(bool isReconnecting)
{
    if (!isReconnecting) {
        setTrayIcon(QLatin1String(kTrayRed));
        m_pages->setCurrentIndex(PageLoggedIn);
        return;
    }
    setTrayIcon(QLatin1String(kTrayGrey));
    // The page shows whether the loss has already been announced: further reports of the same
    // outage find it on PageReconnect and raise no second balloon, though the alert below is
    // repeated.
    if (m_pages->currentIndex() != PageReconnect) {
        m_pages->setCurrentIndex(PageReconnect);
        showBalloon(BalloonConnectionLost);
    }
    showMinimisedAndAlert();
}

// Sorts handed-over text into three outcomes: a dialable number is called, a telephone URI that
// cannot be dialled is refused with a message, and anything else becomes a contact search. Text
// with hidden characters is refused before it is parsed at all.
void LumadeskWindow::lyncSearchAndCall(QString contactUri)
{
    static const CLString operation(u"LumadeskWindow::lyncSearchAndCall");
    const auto refuse = [this](const QString &message) {
        bringWindowToFront();
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Call not started"), message, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("refusedHandOverMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    if (CallUri::holdsHiddenCharacters(contactUri)) {
        kTag.warning(operation,
            CLString(QStringLiteral("Refused a handed-over URI with hidden characters: %1").arg(contactUri)));
        refuse(tr("The number handed over holds control or direction characters, so it was not called. Check the "
                  "number and call it from here."));
        return;
    }
    QString number;
    QString scheme;
    // The scheme is read even when this returns false; the refusal and the log entry below depend
    // on it.
    if (CallUri::dialableNumber(contactUri, &number, &scheme)) {
        lyncMakeCall(number);
        return;
    }
    if (scheme == QLatin1String("tel") || scheme == QLatin1String("callto")) {
        kTag.warning(operation,
            CLString(QStringLiteral("Refused a handed-over URI that is not a phone number: %1").arg(contactUri)));
        refuse(tr("The number handed over holds characters that are not part of a phone number, so it was not "
                  "called. Check the number and call it from here."));
        return;
    }
    if (!scheme.isEmpty())
        kTag.info(operation, CLString(QStringLiteral("Unknown URL scheme requested: %1").arg(scheme)));
    // Other schemes and text without a scheme are handed to the panel's search unchanged, so a
    // name handed over can still find its contact.
    emit contactSearchRequested(contactUri);
    bringWindowToFront();
}

void LumadeskWindow::lyncMakeCall(QString number)
{
    if (number.isEmpty())
        return;
    // The page serves as the test for being signed in. While reconnecting the page is
    // PageReconnect, so a call is turned down then as well.
    if (m_pages->currentIndex() != PageLoggedIn) {
        showBalloon(BalloonNotLoggedIn);
        return;
    }
    startCall(number);
}

// Works only as a slot of the panel's signal: it takes the panel from sender(), which is null in a
// direct call, and then merely logs. It asks the panel for the number, places the call and opens
// the window for it.
void LumadeskWindow::makeCall()
{
    static const CLString operation(u"LumadeskWindow::makeCall");
    auto *panel = qobject_cast<LoggedInWidget *>(sender());
    if (!panel) {
        kTag.warning(operation,
            CLString(QStringLiteral("Unable to get phone number from sender: %1")
                         .arg(sender() ? sender()->objectName() : QString())));
        return;
    }
    CLContact contact;
    const CLContactPhoneNumber number(panel->selectedPhoneNumber(&contact));
    // No number chosen is no failure, so nothing is shown.
    if (number.number().isEmpty())
        return;
    bool placed;
    OrbilineApplication *application = OrbilineApplication::instance();
    // Without an application and without a call function, placed becomes false and the failure
    // balloon follows.
    if (m_call || !application) {
        placed = m_call && m_call(number.number());
    } else {
        // Through the calls model with the contact, so the call window shows its name.
        bool alreadyActive = false;
        const QModelIndex index
            = application->callsController()->callsModel()->makeCall(number, contact, &alreadyActive, false);
        // An invalid index means no call was placed. When the model reports the call as already
        // active, no window is requested for it here.
        placed = index.isValid();
        if (placed && !alreadyActive)
            callAdded(index);
    }
    if (!placed) {
        showBalloon(BalloonCallFailed);
        return;
    }
    // Reached only after success; a failed call leaves the search as it was, so the user can try
    // again.
    panel->resetContactSearch();
}

// The same paths as in makeCall(), for a bare number without a contact or a panel to reset.
void LumadeskWindow::startCall(const QString &number)
{
    if (m_call) {
        if (!m_call(number))
            showBalloon(BalloonCallFailed);
        return;
    }
    OrbilineApplication *application = OrbilineApplication::instance();
    bool alreadyActive = false;
    const QModelIndex index
        = application ? application->callsController()->callsModel()->makeCall(number, &alreadyActive) : QModelIndex();
    if (!index.isValid())
        showBalloon(BalloonCallFailed);
    else if (!alreadyActive)
        callAdded(index);
}

void LumadeskWindow::lyncStateChanged(bool isReady)
{
    if (isReady)
        return;
    showBalloon(BalloonLyncDisconnected);
    showMinimisedAndAlert();
}

void LumadeskWindow::lyncIntegrationFailed()
{
    showBalloon(BalloonLyncFailed);
}

void LumadeskWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        bringWindowToFront();
}

// Only the two greetings offer the settings on a click; a click on any other balloon does nothing.
void LumadeskWindow::trayMessageClicked()
{
    if (m_lastBalloon == BalloonFirstLogin || m_lastBalloon == BalloonWelcomeBack)
        showSettings();
}

// An update with no messages pending, or without a text, shows nothing.
void LumadeskWindow::onErrorLogUpdated(QString text, int nMessagesPending)
{
    if (nMessagesPending > 0 && !text.isEmpty())
        showBalloon(BalloonErrorLog, text);
}

// The state is a value with DndPending as an added bit, which is masked off before the comparison.
// DndOn with DndPending thus checks "On" and shows the do-not-disturb icon, while the menu stays
// disabled until a state without that bit arrives. Other values leave the icon and the marks as
// they are.
void LumadeskWindow::dndStateChanged(int state)
{
    switch (state & ~DndPending) {
    case DndOn:
        m_dndOn->setChecked(true);
        setTrayIcon(QLatin1String(kTrayDnd));
        break;
    case DndOff:
        m_dndOff->setChecked(true);
        setTrayIcon(QLatin1String(kTrayRed));
        break;
    default:
        break;
    }
    m_dndMenuAction->setEnabled(!(state & DndPending));
}

// Shows at sign-in what the calls model already knows, since a state reported earlier is not
// announced again by this window's connection. DndError, also used without an application, stands
// for no known state.
void LumadeskWindow::showSessionDndState()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    const int state = application ? application->callsController()->callsModel()->dndState() : DndError;
    if (state != DndError) {
        dndStateChanged(state);
        return;
    }
    // Nothing reported yet: neither choice is the state.
    m_dndOn->setChecked(false);
    m_dndOff->setChecked(false);
    m_dndMenuAction->setEnabled(false);
}

void LumadeskWindow::dndActionTriggered(QAction *action)
{
    emit doNotDisturbRequested(action == m_dndOn);
}

// Takes charge of a call window: limits it to the screen, finds a free place and keeps it in
// m_callWindows until it is destroyed. The window deletes itself on closing, which
// callWindowDestroyed() hears of.
void LumadeskWindow::addCallWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Sized here, after a font change too.
    window->setProperty(WindowFitting::OwnFontSizeProperty, true);
    // Before this window has a native handle its screen is unknown, so the primary one serves.
    // Without any screen the area is empty and the size limits are skipped.
    QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (!available.isEmpty()) {
        // However much a caller's texts ask for, the window and its buttons stay on the screen.
        window->setMaximumSize(available.size());
        window->resize(window->sizeHint().boundedTo(window->maximumSize()));
    }
    const QSize size = window->size();
    // Collected before the new window joins the set, so it is not placed around itself.
    QList<QRect> open;
    for (QWidget *other : qAsConst(m_callWindows))
        open.append(other->frameGeometry());
    const QPoint centre = CallWindowPlacement::centreFor(available, size, open);
    window->move(CallWindowPlacement::topLeftFor(centre, size, available));
    m_callWindows.insert(window);
    connect(window, &QObject::destroyed, this, &LumadeskWindow::callWindowDestroyed);
    window->show();
    // Example: in an area 700 high, a window 700 high with a 30-pixel title bar takes 730. Its
    // maximum height becomes 700 - 30 = 670, it is resized to that, and only then moved, so the
    // whole frame fits.
    if (!available.isEmpty() && !available.contains(window->frameGeometry())) {
        // The frame is known once shown: room for it comes off the window.
        const QSize frame = window->frameGeometry().size() - window->size();
        window->setMaximumSize(available.size() - frame);
        window->resize(window->size().boundedTo(available.size() - frame));
        window->move(CallWindowPlacement::keptInside(window->frameGeometry(), available));
    }
    window->raise();
}

// Windows the user has sized go through takeUserSize(). The others are measured anew before
// sizeHint() is asked, and stay within the maximum that addCallWindow() set from the screen.
void LumadeskWindow::takeCallWindowsFontSize()
{
    for (QWidget *window : qAsConst(m_callWindows)) {
        if (WindowFitting::isUserSized(window)) {
            WindowFitting::takeUserSize(window);
            continue;
        }
        WindowFitting::measureAgain(window);
        window->resize(window->sizeHint().boundedTo(window->maximumSize()));
    }
    // Grown, a window left from the session may reach the main window's controls; once
    // the windows grown past the screen's edge are back inside it.
    QTimer::singleShot(0, this, &LumadeskWindow::keepControlsInSight);
}

// Moves call windows off the controls of the login page or the signed-in panel. On the login page
// every visible call window may be moved; signed in, only those in m_leftFromSession may, and the
// rest count as areas to keep clear. On other pages, or while this window is hidden, nothing
// moves. The rectangles are in global coordinates, as the windows share no parent.
void LumadeskWindow::keepControlsInSight()
{
    const int page = m_pages->currentIndex();
    if (!isVisible() || (page != PageLogin && page != PageLoggedIn) || m_callWindows.isEmpty())
        return;
    QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const auto onScreen
        = [](const QWidget *widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
    QList<QRect> controls;
    // The menu is the only way to the settings and to quit while signed out.
    if (m_menuButton)
        controls.append(onScreen(m_menuButton));
    QList<QWidget *> windows;
    if (page == PageLogin) {
        const QRect formArea = m_login->formGeometry();
        // The form's rectangle is in the login page's own coordinates and has to be mapped to the
        // screen.
        controls.append(QRect(m_login->mapToGlobal(formArea.topLeft()), formArea.size()));
        for (QWidget *window : qAsConst(m_callWindows)) {
            if (window->isVisible())
                windows.append(window);
        }
    } else {
        // Signed in, the panel is controls throughout: tabs, search, list and footer; the
        // windows of this session's calls stay where they were placed, and in sight too.
        controls.append(onScreen(m_loggedIn));
        for (QWidget *window : qAsConst(m_callWindows)) {
            if (!window->isVisible())
                continue;
            if (m_leftFromSession.contains(window))
                windows.append(window);
            else
                controls.append(window->frameGeometry());
        }
    }
    // Windows left from the session, in a fixed order whatever the set's: top to bottom, left to right.
    std::sort(windows.begin(), windows.end(), [](const QWidget *one, const QWidget *other) {
        const QPoint a = one->frameGeometry().topLeft();
        const QPoint b = other->frameGeometry().topLeft();
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    // Filled after the sorting, so the entries of placed, to and windows belong together by index.
    QList<QRect> placed;
    for (const QWidget *window : qAsConst(windows))
        placed.append(window->frameGeometry());
    const QList<QPoint> to = CallWindowPlacement::keptClear(placed, controls, frameGeometry(), available);
    for (int i = 0; i < windows.size(); ++i) {
        // Both are corners of the frame, which is also what move() sets for a top-level window.
        // Windows already well placed are not touched.
        if (to.at(i) != placed.at(i).topLeft())
            windows.at(i)->move(to.at(i));
    }
}

// By the time destroyed is sent the object is no longer a widget, so the pointer serves only as a
// key and must not be used otherwise; qobject_cast would return null here. Leaving it in either
// set would let later loops reach a deleted window.
void LumadeskWindow::callWindowDestroyed(QObject *object)
{
    m_callWindows.remove(static_cast<QWidget *>(object));
    m_leftFromSession.remove(static_cast<QWidget *>(object));
}

// Offers the call to each open call window first; one whose attachCall() returns true takes it and
// is brought forward. Only if none does is a new window made, so every caller can use this without
// checking for a window itself.
void LumadeskWindow::callAdded(QModelIndex index)
{
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!application || !index.isValid())
        return;
    for (QWidget *window : qAsConst(m_callWindows)) {
        auto *callWindow = qobject_cast<SingleCallWidget *>(window);
        if (callWindow && callWindow->attachCall(index)) {
            callWindow->show();
            callWindow->raise();
            return;
        }
    }
    SingleCallWidget::Services services;
    services.callsModel = application->callsController()->callsModel();
    services.communicator = application->communicator();
    services.soundController = application->soundController();
    services.contacts = application->addressBookController()->addressBookModel();
    addCallWindow(new SingleCallWidget(index, services));
}

// Draws the window through the style's basic widget element, which lets a style sheet give it a
// background and a border.
void LumadeskWindow::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Asks before the program ends and names the calls that would be cut off. Closing the window and
// the menu's quit entry both arrive here.
void LumadeskWindow::closeEvent(QCloseEvent *event)
{
    // The quit entry can be chosen while the window is in the tray; it is brought up so that the
    // question does not appear on its own.
    if (isHidden())
        bringWindowToFront();
    QMessageBox question;
    question.setIcon(QMessageBox::Warning);
    question.setText(tr("The application is about to exit."));
    OrbilineApplication *running = OrbilineApplication::instance();
    const QStringList calls = running && running->callsController()
        ? LiveCalls::names(running->callsController()->callsModel())
        : QStringList();
    if (calls.isEmpty()) {
        question.setInformativeText(tr("You won't be able to receive calls while the application is closed."));
    } else {
        LiveCalls::setPlainInformativeText(question,
            tr("These calls will end: %1. You won't be able to receive calls while the application is closed.")
                .arg(calls.join(QStringLiteral(", "))));
    }
    question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    question.setDefaultButton(QMessageBox::Cancel);
    question.setMinimumWidth(minimumWidth());
    // QMessageBox computes its own width from its layout, so a spacer across all columns in an
    // added last row widens it: a minimum width of 320 gives 400. The grid is a detail of Qt; if
    // the cast fails, the box just keeps its usual width.
    if (auto *grid = qobject_cast<QGridLayout *>(question.layout())) {
        grid->addItem(
            new QSpacerItem(int(minimumWidth() * kHeightToWidth), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (question.exec() == QMessageBox::Ok) {
        if (OrbilineApplication *application = OrbilineApplication::instance())
            application->exitApplication();
    }
    // Ignored whatever the answer: on Ok the exit runs through exitApplication(), and on Cancel
    // the window has to stay open.
    event->ignore();
}

// Escape in a dialog calls this, and the default would hide the main window; empty, it leaves the
// window open.
void LumadeskWindow::reject() { }

void LumadeskWindow::setVisible(bool visible)
{
    // Qt would size it from the page on show alone, the others not yet polished:
    // signing in would then widen it, and another font size would size it otherwise.
    if (visible && !isVisible()) {
        // resize() sets WA_Resized, so a window without it was never given a size and takes its
        // font's. One that has it while m_fontSizeTaken is still empty got its size from outside:
        // a resize(500, 700) before the first show counts as the user's. A font change while
        // hidden is caught up here unless the user sized the window.
        if (!testAttribute(Qt::WA_Resized) || (m_fontChangedHidden && !m_userSized))
            takeFontSize();
        else if (m_fontSizeTaken.isEmpty())
            m_userSized = true; // sized by its owner before it was ever shown
    }
    QDialog::setVisible(visible);
    if (visible)
        keepControlsInSight();
}

// Measures anew before sizeHint() is used, so that the hint reflects the present font and pages.
void LumadeskWindow::takeFontSize()
{
    WindowFitting::measureAgain(this);
    resize(sizeHint());
    // Records the size really taken, which limits on the window may keep from matching the hint;
    // resizeEvent() compares against it.
    m_fontSizeTaken = size();
    m_userSized = false;
    m_fontChangedHidden = false;
    // Once the window is back inside the screen, if it grew past its edge.
    QTimer::singleShot(0, this, &LumadeskWindow::keepControlsInSight);
}

// The comparison filters out the window system's echo of a size set here: after takeFontSize()
// took 400 by 500, a spontaneous 400 by 500 changes nothing, while 420 by 500 marks the window as
// sized by the user.
void LumadeskWindow::resizeEvent(QResizeEvent *event)
{
    // Only the window manager's resizes come spontaneously: the user's.
    if (event->spontaneous() && event->size() != m_fontSizeTaken)
        m_userSized = true;
    QDialog::resizeEvent(event);
}

// The resizing is put off with zero timers until this event has been handled, rather than done
// from sizes asked in the middle of the style change. The call windows are resized whether or not
// this window is visible, as they can be open while it is in the tray.
void LumadeskWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return;
    }
    if (event->type() == QEvent::StyleChange) {
        // Another font size: the window takes the size its pages now ask for, a smaller one too;
        // hidden (in the tray), when it is shown again. The call windows take theirs as when placed.
        if (isVisible())
            QTimer::singleShot(0, this, &LumadeskWindow::takeFontSize);
        else
            m_fontChangedHidden = true;
        QTimer::singleShot(0, this, &LumadeskWindow::takeCallWindowsFontSize);
    }
    QDialog::changeEvent(event);
}
