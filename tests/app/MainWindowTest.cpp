#include "LumadeskWindow.h"

#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"

#include "AutoReconnectWidget.h"
#include "CallUri.h"
#include "CallWindowPlacement.h"
#include "CallsListWidget.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "LoggedInWidget.h"
#include "OperatorManager.h"
#include "SessionStateEvent.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <vector>

#include <functional>

namespace {

const QString kGrey = QStringLiteral(":/images/ks_logo_grey.png");
const QString kRed = QStringLiteral(":/images/v2/Kestrane/Kes_red_16x16.png");
const QString kDnd = QStringLiteral(":/images/v2/Kestrane/Kes_red_DND_16x16.png");

// The operator profile, with the texts in English.
void chooseOperator(int opCoIndex)
{
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(opCoIndex));
    QCoreApplication::processEvents();
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}

// A "KS-PT" user who has never signed in nor confirmed the settings.
ConfigurationManager *userWhoNeverSignedIn()
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    ConfigurationManager *configuration = application().communicator()->GetConfigurationManager();
    configuration->SetStringValue(CM_PROP_LAST_LOGIN_VERSION, CLString(u""), true);
    configuration->SetStringValue(CM_PROP_LAST_CONFIG_VERSION, CLString(u""), true);
    return configuration;
}

// Serves events, deferred deletions included.
bool waitServingDeletes(const std::function<bool()> &done)
{
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

// A line edit's clear button fades in and out on an animation that has no parent
// and deletes itself once it ends: one still running when the window goes is
// left behind. True while a clear button's opacity has not reached its end.
bool clearButtonsFading(const QWidget &window)
{
    for (const QLineEdit *edit : window.findChildren<QLineEdit *>()) {
        if (!edit->isClearButtonEnabled())
            continue;
        const qreal end = edit->text().isEmpty() ? 0.0 : 1.0;
        for (const QToolButton *button : edit->findChildren<QToolButton *>()) {
            const QVariant opacity = button->property("opacity");
            if (opacity.isValid() && !qFuzzyCompare(1.0 + opacity.toReal(), 1.0 + end))
                return true;
        }
    }
    return false;
}

// Waits until every fade has ended and its animation is gone.
void waitForClearButtonFades(const QWidget &window)
{
    EXPECT_TRUE(waitServingDeletes([&] { return !clearButtonsFading(window); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Signs the test account in or out and waits until the window has followed.
void signIn(LumadeskWindow &window)
{
    ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
}

void signOut(LumadeskWindow &window)
{
    ASSERT_TRUE(application().logout());
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
}

// A call window stand-in of a fixed size.
class FixedWindow : public QWidget
{
public:
    explicit FixedWindow(const QSize &hint = QSize(200, 300))
        : m_hint(hint)
    { }
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// Takes the place of the desktop's file manager.
class FileUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// The page, the tray icon and the signed-in menu entries follow the core's
// state; the first sign-in greets with "First login" and stores the version,
// later ones with "Welcome back"; clicking either opens the settings.
TEST(MainWindowTest, ThePageTrayAndMenuFollowTheCore)
{
    TestApplication &app = application();
    ConfigurationManager *configuration = userWhoNeverSignedIn();

    LumadeskWindow window;
    QWidget settings;
    window.setSettingsDialog(&settings);
    EXPECT_EQ(window.currentPage(), LumadeskWindow::PageLogin);
    EXPECT_EQ(window.trayIconName(), kGrey);
    EXPECT_FALSE(window.dndAction()->isVisible());

    QList<int> pages;
    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    QObject::connect(
        &app, &OrbilineApplication::communicatorStateChanged, &window, [&] { pages.append(window.currentPage()); });
    signIn(window);
    EXPECT_EQ(pages.first(), LumadeskWindow::PageLoggingIn);
    EXPECT_EQ(window.trayIconName(), kRed);
    EXPECT_TRUE(window.dndAction()->isVisible());
    EXPECT_TRUE(window.simulateMwiAction()->isVisible());
    EXPECT_TRUE(window.simulateCallsAction()->isVisible());
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonFirstLogin);
    EXPECT_EQ(window.lastBalloonTitle(), QGuiApplication::applicationDisplayName() + QStringLiteral(" - First login"));
    EXPECT_EQ(configuration->GetQString(CM_PROP_LAST_LOGIN_VERSION, nullptr), QStringLiteral("2.0.1"));
    window.trayMessageClicked();
    EXPECT_TRUE(settings.isVisible());
    settings.hide();

    pages.clear();
    signOut(window);
    EXPECT_TRUE(pages.contains(LumadeskWindow::PageLoggingOut));
    EXPECT_EQ(window.trayIconName(), kGrey);
    EXPECT_FALSE(window.dndAction()->isVisible());
    EXPECT_FALSE(window.simulateMwiAction()->isVisible());

    signIn(window);
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonWelcomeBack);
    window.trayMessageClicked();
    EXPECT_TRUE(settings.isVisible());
    signOut(window);
}

// Later sign-ins greet with "Welcome back" until the user confirms the
// settings (Save with the Account page shown); from then on nothing greets.
TEST(MainWindowTest, WelcomeBackUntilTheSettingsAreConfirmed)
{
    ConfigurationManager *configuration = userWhoNeverSignedIn();
    LumadeskWindow window;
    // The versions belong to the user: forgotten while signed in.
    signIn(window);
    configuration->SetStringValue(CM_PROP_LAST_LOGIN_VERSION, CLString(u""), true);
    configuration->SetStringValue(CM_PROP_LAST_CONFIG_VERSION, CLString(u""), true);
    signOut(window);
    signIn(window);
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonFirstLogin);
    signOut(window);
    signIn(window);
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonWelcomeBack);
    window.trayMessageClicked();
    auto *settings = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
    ASSERT_TRUE(settings && settings->isVisible());
    settings->tabs()->selectTab(ConfigurationWidget::PageAccount);
    settings->save();
    EXPECT_FALSE(settings->isVisible());
    signOut(window);
    LumadeskWindow later;
    signIn(later);
    EXPECT_EQ(later.lastBalloonKind(), LumadeskWindow::NoBalloon);
    signOut(later);
}

// Escape leaves the main window shown: it is the program's only window and
// closes only through the quit question.
TEST(MainWindowTest, EscapeLeavesTheMainWindowShown)
{
    application();
    LumadeskWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
}

// "Export diagnostics data" in the program's menu writes the archive of the
// error log and the log files into the folder chosen, and shows that folder;
// a cancelled choice writes nothing.
TEST(MainWindowTest, ExportDiagnosticsWritesTheArchiveIntoTheChosenFolder)
{
    application();
    LumadeskWindow window;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FileUrlCatcher shown;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shown, "open");
    QAction *exportAction = nullptr;
    for (QAction *action : window.trayMenu()->actions()) {
        if (action->text() == QStringLiteral("Export &diagnostics data"))
            exportAction = action;
    }
    ASSERT_NE(exportAction, nullptr);

    QStringList captions;
    QString chosen;
    window.setFolderChooser([&](const QString &caption, const QString &) {
        captions << caption;
        return chosen;
    });
    exportAction->trigger(); // cancelled
    EXPECT_TRUE(shown.urls.isEmpty());
    chosen = folder.path();
    exportAction->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const QStringList archives = QDir(folder.path()).entryList({QStringLiteral("lumadesk_diagnostics-*.zip")});
    const QString caption = QStringLiteral("Select destination folder");
    EXPECT_EQ(captions, QStringList({caption, caption}));
    ASSERT_EQ(archives.size(), 1);
    EXPECT_GT(QFileInfo(QDir(folder.path()).filePath(archives.first())).size(), 0);
    ASSERT_EQ(shown.urls.size(), 1);
    EXPECT_EQ(
        QFileInfo(shown.urls.first().toLocalFile()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(window.findChild<QMessageBox *>(), nullptr) << "the file manager shows where the archive is";
}

// Qt names a downloads folder whether or not there is one: in a new home the
// dialog starts in the home folder, where choosing works; once there is a
// downloads folder it starts there.
TEST(MainWindowTest, ExportDiagnosticsStartsTheDialogInAFolderThatExists)
{
    application();
    LumadeskWindow window;
    FileUrlCatcher shown;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shown, "open");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_FALSE(QFileInfo::exists(downloads)) << "the test's home is new";
    QStringList starts;
    window.setFolderChooser([&](const QString &, const QString &start) {
        starts << start;
        return start;
    });
    window.exportDiagnosticsData();
    ASSERT_TRUE(QDir().mkpath(downloads));
    window.exportDiagnosticsData();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    EXPECT_EQ(
        starts.join(QLatin1Char('|')).toStdString(), (QDir::homePath() + QLatin1Char('|') + downloads).toStdString());
    EXPECT_EQ(shown.urls.size(), 2);
    for (const QString &folder : {QDir::homePath(), downloads}) {
        SCOPED_TRACE(folder.toStdString());
        const QFileInfoList archives = QDir(folder).entryInfoList({QStringLiteral("lumadesk_diagnostics-*.zip")});
        EXPECT_EQ(archives.size(), 1);
        for (const QFileInfo &archive : archives)
            QFile::remove(archive.filePath());
    }
    EXPECT_EQ(window.findChild<QMessageBox *>(), nullptr);
    QDir(downloads).removeRecursively();
}

// A failed export says why in a message box, which does not wait for an answer.
TEST(MainWindowTest, AFailedDiagnosticsExportSaysWhy)
{
    application();
    LumadeskWindow window;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    FileUrlCatcher shown;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shown, "open");
    const struct
    {
        const char *name;
        QString folder;
        QString reason;
    } cases[] = {
        // Gone between the choice and the export (a drive taken out).
        {"missing folder", home.filePath(QStringLiteral("gone")),
            QStringLiteral("The folder %1 does not exist. Choose another folder and export again.")
                .arg(home.filePath(QStringLiteral("gone")))},
        // Not even root may make a file there.
        {"folder nobody may write to", QStringLiteral("/proc"),
            QStringLiteral(
                "The archive could not be saved in that folder. Choose a folder you can write to and export again.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.setFolderChooser([&](const QString &, const QString &) { return c.folder; });
        window.exportDiagnosticsData();
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("diagnosticsExportMessage"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), QStringLiteral("The diagnostics data could not be exported."));
        EXPECT_EQ(box->informativeText().toStdString(), c.reason.toStdString());
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(waitServingDeletes([&] { return !window.findChild<QMessageBox *>(); }));
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(shown.urls.isEmpty());
}

// Where no file manager can show the archive, a message box says where it is,
// as plain text the user can copy; a second export's box replaces the first.
TEST(MainWindowTest, AnArchiveNoFileManagerShowsIsNamedInAMessageBox)
{
    application();
    LumadeskWindow window;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList asked;
    window.setFileManagerOpener([&](const QString &path) {
        asked << path;
        return false;
    });
    window.setFolderChooser([&](const QString &, const QString &) { return folder.path(); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.exportDiagnosticsData();
        ASSERT_EQ(asked.size(), round + 1);
        EXPECT_TRUE(QFileInfo(asked.last()).isFile());
        EXPECT_EQ(QFileInfo(asked.last()).canonicalPath(), QFileInfo(folder.path()).canonicalFilePath());
        const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
        ASSERT_EQ(boxes.size(), 1);
        QMessageBox *box = boxes.first();
        EXPECT_EQ(box->objectName(), QStringLiteral("diagnosticsExportMessage"));
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->text(), QStringLiteral("The diagnostics data was exported to this file:"));
        EXPECT_EQ(box->informativeText(), QDir::toNativeSeparators(asked.last()));
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    window.findChild<QMessageBox *>()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitServingDeletes([&] { return !window.findChild<QMessageBox *>(); }));
}

// A do-not-disturb change waiting for the server disables the entry; the
// answer checks its choice and sets the tray image; the menu asks for changes.
TEST(MainWindowTest, TheDoNotDisturbEntryFollowsTheServersAnswer)
{
    chooseOperator(OperatorManager::OPCO_KS_UK);
    LumadeskWindow window;
    window.communicatorStateChanged(Communicator::COMMUNICATOR_STARTED);
    ASSERT_TRUE(window.dndAction()->isVisible());
    QSignalSpy requests(&window, &LumadeskWindow::doNotDisturbRequested);
    QAction *on = window.dndAction()->menu()->actions().value(0);
    QAction *off = window.dndAction()->menu()->actions().value(1);

    window.dndStateChanged(LumadeskWindow::DndOn | LumadeskWindow::DndPending);
    EXPECT_FALSE(window.dndAction()->isEnabled());
    EXPECT_TRUE(on->isChecked());
    EXPECT_EQ(window.trayIconName(), kDnd);
    window.dndStateChanged(LumadeskWindow::DndOff);
    EXPECT_TRUE(window.dndAction()->isEnabled());
    EXPECT_TRUE(off->isChecked());
    EXPECT_EQ(window.trayIconName(), kRed);
    window.dndStateChanged(LumadeskWindow::DndError);
    EXPECT_TRUE(off->isChecked());

    on->trigger();
    ASSERT_EQ(requests.count(), 1);
    EXPECT_TRUE(requests.first().value(0).toBool());
}

// Messages waiting on one session's line show on the calls tab until the
// user signs out: the next session, perhaps another user's, shows none until
// its own line reports some.
TEST(MainWindowTest, TheVoicemailIndicatorEndsWithTheSession)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    auto *calls = window.loggedInWidget()->findChild<CallsListWidget *>();
    ASSERT_NE(calls, nullptr);
    QAbstractButton *callsTab = window.loggedInWidget()->tabGroup()->button(LoggedInWidget::TabCalls);
    ASSERT_NE(callsTab, nullptr);
    const auto waiting = [&] {
        // The voicemail button and the tab's mark agree, or the failure says which is left.
        EXPECT_EQ(calls->requiresUserAttention(), callsTab->property("requiresUserAttention").toBool());
        return calls->requiresUserAttention();
    };
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        signIn(window);
        EXPECT_FALSE(waiting());
        window.simulateMwiAction()->trigger();
        EXPECT_TRUE(waitUntil([&] { return calls->requiresUserAttention(); }));
        EXPECT_TRUE(waiting());
        signOut(window);
        EXPECT_FALSE(waiting());
    }
}

// Each tray state comes at 16 px and at twice that, so a tray that draws at 22
// or 24 px, or a high-DPI screen, shrinks a sharp picture instead of blowing
// up a blurred one.
TEST(MainWindowTest, EachTrayPictureComesAtOneAndTwiceTheSize)
{
    chooseOperator(OperatorManager::OPCO_KS_UK);
    LumadeskWindow window;
    const struct
    {
        const char *name;
        std::function<void()> enter;
        QString picture;
    } states[] = {
        {"signed out", [] {}, kGrey},
        {"signed in", [&] { window.communicatorStateChanged(Communicator::COMMUNICATOR_STARTED); }, kRed},
        {"do not disturb", [&] { window.dndStateChanged(LumadeskWindow::DndOn); }, kDnd},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        ASSERT_EQ(window.trayIconName(), state.picture);
        const QList<QSize> sizes = window.trayIcon()->icon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
        EXPECT_EQ(window.trayIcon()->icon().pixmap(QSize(24, 24)).size(), QSize(24, 24));
    }
}

// A lost line shows the reconnect page with the "Connection lost" balloon and
// arms the 20 s retry; the retry, the network coming back and the button each
// ask for a reconnection; a registered line returns to the signed-in page.
TEST(MainWindowTest, TheReconnectPanelRetriesAndTheWindowFollows)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    AutoReconnectWidget *panel = window.reconnectWidget();
    int attempts = 0;
    bool accept = true;
    bool signedIn = true;
    panel->setReconnectFunction([&] {
        ++attempts;
        return accept;
    });
    panel->setSignedInFunction([&] { return signedIn; });
    const QPushButton *button = panel->reconnectButton();

    // The line is lost: the default wait is 20 s, and a second report does not restart it.
    panel->registrationStateChanged(AutoReconnectWidget::NotRegistered);
    EXPECT_EQ(window.currentPage(), LumadeskWindow::PageReconnect);
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonConnectionLost);
    EXPECT_EQ(window.trayIconName(), kGrey);
    ASSERT_TRUE(panel->retryTimer()->isActive());
    EXPECT_EQ(panel->retryTimer()->interval(), AutoReconnectWidget::LineLostRetryMs);
    panel->setLineLostRetryMs(50);
    panel->registrationStateChanged(AutoReconnectWidget::NotRegistered);
    EXPECT_EQ(panel->retryTimer()->interval(), AutoReconnectWidget::LineLostRetryMs);

    // A registered line stops the wait and returns to the signed-in page.
    panel->registrationStateChanged(AutoReconnectWidget::Registered);
    EXPECT_FALSE(panel->retryTimer()->isActive());
    EXPECT_EQ(window.currentPage(), LumadeskWindow::PageLoggedIn);
    EXPECT_EQ(window.trayIconName(), kRed);
    EXPECT_EQ(attempts, 0);

    // Lost again (shortened wait): one attempt when it runs out.
    panel->registrationStateChanged(AutoReconnectWidget::NotRegistered);
    panel->registrationStateChanged(AutoReconnectWidget::NotRegistered);
    ASSERT_TRUE(waitUntil([&] { return attempts == 1; }));
    QTest::qWait(120);
    EXPECT_EQ(attempts, 1);

    // Going offline hides the button; coming back shows it and retries at once.
    panel->networkOnlineStateChanged(false);
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(panel->retryTimer()->isActive());
    panel->networkOnlineStateChanged(true);
    EXPECT_FALSE(button->isHidden());
    ASSERT_TRUE(waitUntil([&] { return attempts == 2; }));

    // The button: one attempt 500 ms after the press, with the button disabled
    // meanwhile; a refused attempt puts its text back.
    accept = false;
    const_cast<QPushButton *>(button)->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Reconnecting..."));
    EXPECT_EQ(panel->retryTimer()->interval(), AutoReconnectWidget::ButtonRetryMs);
    ASSERT_TRUE(waitUntil([&] { return attempts == 3; }));
    EXPECT_EQ(button->text(), QStringLiteral("Reconnect now"));

    // While signed out the network and the Lync client change nothing.
    signedIn = false;
    panel->networkOnlineStateChanged(true);
    panel->lyncReadinessChanged(true);
    QTest::qWait(50);
    EXPECT_EQ(attempts, 3);
    signedIn = true;
    panel->lyncReadinessChanged(true);
    ASSERT_TRUE(waitUntil([&] { return attempts == 4; }));
}

// The panel hears of the line from the session service's events, delivered on
// the GUI thread: a lost line shows it, a registered one takes it away.
TEST(MainWindowTest, TheReconnectPanelFollowsTheSessionService)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    signIn(window);
    EventDispatcher *events = application().communicator()->GetEventDispatcher();

    events->Post(
        SessionStateEvent(AutoReconnectWidget::NotRegistered, AutoReconnectWidget::Registered, CLStatusCode()));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageReconnect; }));
    EXPECT_TRUE(window.reconnectWidget()->retryTimer()->isActive());

    events->Post(
        SessionStateEvent(AutoReconnectWidget::Registered, AutoReconnectWidget::NotRegistered, CLStatusCode()));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    EXPECT_FALSE(window.reconnectWidget()->retryTimer()->isActive());
    signOut(window);
}

// A sign-out ends the retry the lost line armed, and no retry reaches the
// session service while signed out: it would register the line for nobody,
// or beside the next sign-in's own registration.
TEST(MainWindowTest, ASignOutEndsTheReconnectPanelsRetries)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    AutoReconnectWidget *panel = window.reconnectWidget();
    int attempts = 0;
    panel->setReconnectFunction([&] {
        ++attempts;
        return true;
    });
    signIn(window);
    application().communicator()->GetEventDispatcher()->Post(
        SessionStateEvent(AutoReconnectWidget::NotRegistered, AutoReconnectWidget::Registered, CLStatusCode()));
    ASSERT_TRUE(waitUntil([&] { return panel->retryTimer()->isActive(); }));
    const_cast<QPushButton *>(panel->reconnectButton())->click();

    signOut(window);
    EXPECT_FALSE(panel->retryTimer()->isActive());
    EXPECT_TRUE(panel->reconnectButton()->isEnabled());
    EXPECT_EQ(panel->reconnectButton()->text(), QStringLiteral("Reconnect now"));
    // A retry that fires all the same (its time-out already queued) asks nothing.
    panel->reconnectNow();
    EXPECT_EQ(attempts, 0);

    // Nor does the next sign-in find a retry left armed.
    signIn(window);
    EXPECT_FALSE(panel->retryTimer()->isActive());
    EXPECT_EQ(attempts, 0);
    signOut(window);
}

// The first call window goes to the middle of the screen, the next ones down
// from the top-right corner, then in a new column to the left; each goes just
// below the window in its way whatever that window's size, and no window
// leaves the screen.
TEST(MainWindowTest, CallWindowsStackFromTheTopRight)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 300);
    QList<QRect> open;
    const QPoint expected[] = {{499, 399}, {899, 150}, {899, 450}, {699, 150}, {699, 450}};
    for (const QPoint &centre : expected) {
        const QPoint placed = CallWindowPlacement::centreFor(screen, size, open);
        EXPECT_EQ(placed, centre) << open.size() << " open";
        open.append(QRect(CallWindowPlacement::topLeftFor(placed, size, screen), size));
        EXPECT_TRUE(screen.contains(open.last()));
    }

    // Windows of other sizes: a tall one (a caller's text on many lines) and short ones.
    const std::vector<QSize> sizes[] = {
        {{200, 300}, {200, 72}, {200, 72}, {200, 72}},
        {{200, 72}, {200, 72}, {200, 500}, {200, 72}, {260, 72}},
        {{200, 72}, {300, 72}, {150, 72}, {200, 72}},
        {{200, 72}, {200, 600}, {200, 72}, {200, 72}, {200, 72}},
    };
    for (const std::vector<QSize> &series : sizes) {
        QList<QRect> placed;
        for (const QSize &next : series) {
            SCOPED_TRACE(placed.size());
            const QRect rect(
                CallWindowPlacement::topLeftFor(CallWindowPlacement::centreFor(screen, next, placed), next, screen),
                next);
            EXPECT_TRUE(screen.contains(rect));
            for (const QRect &other : qAsConst(placed))
                EXPECT_FALSE(rect.intersects(other)) << rect.x() << "," << rect.y() << " over " << other.x() << ","
                                                     << other.y() << " " << other.width() << "x" << other.height();
            placed.append(rect);
        }
    }
    // A window larger than the screen starts at its top-left corner.
    EXPECT_EQ(CallWindowPlacement::topLeftFor(QPoint(500, 400), QSize(3769, 80), screen), QPoint(0, 360));

    // Real windows: placed, tracked, and forgotten once closed.
    application();
    LumadeskWindow window;
    auto *first = new FixedWindow;
    auto *second = new FixedWindow;
    window.addCallWindow(first);
    window.addCallWindow(second);
    EXPECT_EQ(window.callWindows().size(), 2);
    EXPECT_NE(first->pos(), second->pos());
    // However wide a window asks to be, it is kept inside the screen's available area.
    auto *wide = new FixedWindow(QSize(32767, 80));
    window.addCallWindow(wide);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(wide->frameGeometry()))
        << wide->frameGeometry().x() << "," << wide->frameGeometry().y() << " " << wide->frameGeometry().width() << "x"
        << wide->frameGeometry().height() << " in " << available.width() << "x" << available.height();
    wide->close();
    first->close();
    ASSERT_TRUE(waitServingDeletes([&] { return window.callWindows().size() == 1; }));
    EXPECT_TRUE(window.callWindows().contains(second));
}

// Windows left over a page move off its controls the least, off the page where
// the screen has room, each off the windows placed before it; where the screen
// cannot fit them all apart they cover one another, never a control; a window
// with no place clear of the controls covers the least of them.
TEST(MainWindowTest, WindowsLeftOverAPageMoveTheLeastOffItsControls)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect page(440, 100, 400, 600);
    const QRect form(460, 300, 360, 300);
    const QRect menu(800, 110, 30, 30);
    const QList<QRect> controls {form, menu};
    struct Case
    {
        const char *name;
        QList<QRect> windows;
        QList<QPoint> to;
    } const cases[] = {
        {"in the way of nothing: they stay", {QRect(900, 100, 300, 200), QRect(450, 150, 200, 100)},
            {QPoint(900, 100), QPoint(450, 150)}},
        {"over the fields: beside the page, the least move", {QRect(500, 350, 300, 200)}, {QPoint(840, 350)}},
        {"over the menu, after one over the fields: both beside the page, apart",
            {QRect(500, 350, 300, 200), QRect(520, 100, 300, 200)}, {QPoint(840, 350), QPoint(840, 100)}},
        {"the right side taken: to the left", {QRect(900, 300, 300, 200), QRect(500, 350, 300, 200)},
            {QPoint(900, 300), QPoint(140, 350)}},
        {"no place clear of the controls: where it covers least of them", {QRect(50, 50, 1200, 500)}, {QPoint(50, 0)}},
        {"on another screen, over one another: they stay", {QRect(1450, 150, 300, 200), QRect(1500, 180, 300, 200)},
            {QPoint(1450, 150), QPoint(1500, 180)}},
        {"on another screen, one over a window here: both stay",
            {QRect(900, 100, 300, 200), QRect(1100, 150, 400, 200)}, {QPoint(900, 100), QPoint(1100, 150)}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CallWindowPlacement::keptClear(test.windows, controls, page, screen), test.to);
    }

    // More windows than the screen holds apart: each on the screen and off the controls.
    for (const int count : {4, 9}) {
        SCOPED_TRACE(count);
        QList<QRect> windows;
        for (int i = 0; i < count; ++i)
            windows.append(QRect(500, 350, 300, 400));
        const QList<QPoint> to = CallWindowPlacement::keptClear(windows, controls, page, screen);
        ASSERT_EQ(to.size(), count);
        bool overlapping = false;
        for (int i = 0; i < count; ++i) {
            const QRect placed(to.at(i), windows.at(i).size());
            EXPECT_TRUE(screen.contains(placed)) << i;
            EXPECT_FALSE(placed.intersects(form) || placed.intersects(menu)) << i;
            for (int j = 0; j < i; ++j)
                overlapping = overlapping || placed.intersects(QRect(to.at(j), windows.at(j).size()));
        }
        // Two columns of two fit beside the page.
        EXPECT_EQ(overlapping, count > 4);
    }

    // A window on another screen that reaches over a control comes here, off it.
    const QRect reaching(790, 320, 1000, 100);
    ASSERT_FALSE(screen.contains(reaching.center()));
    const QList<QPoint> to = CallWindowPlacement::keptClear({reaching}, controls, page, screen);
    ASSERT_EQ(to.size(), 1);
    const QRect placed(to.first(), reaching.size());
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_FALSE(placed.intersects(form) || placed.intersects(menu));
}

// However many windows lie elsewhere on the screen, a window moved off the
// controls keeps clear of those around the page, where windows left from a
// session usually are, wherever the screen has room: a large screen with
// windows all around the page and rows of them far below.
TEST(MainWindowTest, AMovedWindowKeepsClearOfEveryWindowWhereTheScreenHasRoom)
{
    const QRect screen(0, 0, 3840, 2160);
    const QRect page(1740, 855, 361, 451);
    const QRect menu(2070, 855, 31, 25);
    const QRect form(1749, 1002, 343, 290);
    const QList<QRect> controls {form, menu};
    const QSize size(410, 87);
    const QRect overForm(QPoint(1760, 1050), size);
    const QRect overMenu(QPoint(1900, 840), size);
    struct Case
    {
        int below;
        QList<QRect> moving;
    } const cases[] = {{8, {overForm}}, {40, {overForm}}, {40, {overForm, overMenu}}, {72, {overForm, overMenu}}};
    for (const Case &test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 below, %2 moving").arg(test.below).arg(test.moving.size()).toStdString());
        QList<QRect> windows = test.moving;
        // Around the page: a row above, a row below, a column on each side.
        for (int column = 0; column < 3; ++column) {
            const int left = page.left() - size.width() + column * size.width();
            windows.append(QRect(QPoint(left, page.top() - size.height()), size));
            windows.append(QRect(QPoint(left, page.bottom() + 1), size));
        }
        for (int row = 0; row < 5; ++row) {
            windows.append(QRect(QPoint(page.left() - size.width(), page.top() + row * size.height()), size));
            windows.append(QRect(QPoint(page.right() + 1, page.top() + row * size.height()), size));
        }
        for (int i = 0; i < test.below; ++i)
            windows.append(QRect(QPoint(i % 9 * 420, screen.bottom() + 1 - size.height() - i / 9 * 90), size));
        // In the main window's order: top to bottom, left to right.
        std::sort(windows.begin(), windows.end(), [](const QRect &one, const QRect &other) {
            return one.y() != other.y() ? one.y() < other.y() : one.x() < other.x();
        });
        const QList<QPoint> to = CallWindowPlacement::keptClear(windows, controls, page, screen);
        ASSERT_EQ(to.size(), windows.size());
        for (int i = 0; i < windows.size(); ++i) {
            const QRect placed(to.at(i), windows.at(i).size());
            EXPECT_TRUE(screen.contains(placed)) << i;
            EXPECT_FALSE(placed.intersects(form) || placed.intersects(menu)) << i;
            for (int j = 0; j < i; ++j) {
                const QRect other(to.at(j), windows.at(j).size());
                EXPECT_FALSE(placed.intersects(other))
                    << placed.x() << "," << placed.y() << " over " << other.x() << "," << other.y();
            }
        }
    }
}

// However many windows a desk gathers, placing them takes work that grows no
// faster than the cube of their number, and past a few dozen no faster than
// their number: windows stacked as calls came, and windows of many sizes strewn
// over the screen. Each lies on the screen, off the controls.
TEST(MainWindowTest, ManyWindowsArePlacedInBoundedWork)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect page(460, 160, 360, 480);
    const QRect form(480, 260, 320, 300);
    const QRect menu(790, 165, 26, 26);
    const QList<QRect> controls {form, menu};
    const auto stacked = [&](int count) {
        QList<QRect> windows;
        const QSize size(372, 104);
        for (int i = 0; i < count; ++i) {
            const QPoint centre = CallWindowPlacement::centreFor(screen, size, windows);
            windows.append(QRect(CallWindowPlacement::topLeftFor(centre, size, screen), size));
        }
        return windows;
    };
    const auto strewn = [&](int count) {
        QList<QRect> windows;
        quint32 seed = 1;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return int(seed >> 8);
        };
        for (int i = 0; i < count; ++i) {
            const QSize size(300 + next() % 200, 90 + next() % 40);
            windows.append(QRect(
                QPoint(next() % (screen.width() - size.width()), next() % (screen.height() - size.height())), size));
        }
        return windows;
    };
    const struct
    {
        const char *name;
        std::function<QList<QRect>(int)> windows;
    } layouts[] = {{"stacked", stacked}, {"strewn", strewn}};
    for (const auto &layout : layouts) {
        qint64 comparisonsAt96 = 0;
        for (const int count : {24, 96, 384}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(layout.name)).arg(count).toStdString());
            const QList<QRect> windows = layout.windows(count);
            CallWindowPlacement::Effort effort;
            const QList<QPoint> to = CallWindowPlacement::keptClear(windows, controls, page, screen, &effort);
            ASSERT_EQ(to.size(), count);
            const qint64 cube = qint64(count) * count * count;
            EXPECT_LE(effort.comparisons, 4 * cube);
            EXPECT_LE(effort.places, 4 * cube);
            // Four times the windows, past the few dozen each one minds: at most
            // about four times the work (the cube would be 64 times).
            if (count == 96)
                comparisonsAt96 = effort.comparisons;
            if (count == 384) {
                EXPECT_LE(effort.comparisons, 6 * comparisonsAt96);
            }
            for (int i = 0; i < count; ++i) {
                const QRect placed(to.at(i), windows.at(i).size());
                EXPECT_TRUE(screen.contains(placed)) << i;
                EXPECT_FALSE(placed.intersects(form) || placed.intersects(menu)) << i;
            }
        }
    }
}

// A handed-over "tel:" or "callto:" URI dials its number without parameters
// and separators; any other URI opens the contact search with the whole text.
TEST(MainWindowTest, HandedOverUrisDialOrSearch)
{
    struct Case
    {
        const char *uri;
        bool dials;
        const char *number;
        const char *scheme;
    };
    const Case cases[] = {
        {"tel:+44 (0)20-7946.0018;phone-context=example.com", true, "+44 02079460018", ""},
        {"callto:555-0100", true, "5550100", ""},
        {"tel:%2B351%20210", true, "+351 210", ""},
        {"tel:*31%230100", true, "*31#0100", ""},
        // Decoded once: what is left must be a number, or it is not dialled at all.
        {"tel:%25E2%2580%25AE0091", false, "", "tel"},
        {"tel:12%2500%2534", false, "", "tel"},
        {"tel:1234%40localhost:5099", false, "", "tel"},
        {"callto:1234@localhost", false, "", "callto"},
        {"callto:echo123", false, "", "callto"},
        {"tel:12+34", false, "", "tel"},
        {"tel:;phone-context=x", false, "", "tel"},
        {"sip:alice@example.com", false, "", "sip"},
        {"http://[::1", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        QString number;
        QString scheme;
        EXPECT_EQ(CallUri::dialableNumber(QLatin1String(c.uri), &number, &scheme), c.dials);
        EXPECT_EQ(number, QLatin1String(c.number));
        EXPECT_EQ(scheme, QLatin1String(c.scheme));
    }

    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    QStringList dialled;
    bool callStarts = true;
    window.setCallFunction([&](const QString &number) {
        dialled.append(number);
        return callStarts;
    });
    QSignalSpy searches(&window, &LumadeskWindow::contactSearchRequested);

    // Signed out: no call, the "must be logged in" balloon.
    window.lyncSearchAndCall(QStringLiteral("tel:555-0100"));
    EXPECT_TRUE(dialled.isEmpty());
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonNotLoggedIn);

    window.communicatorStateChanged(Communicator::COMMUNICATOR_STARTED);
    window.lyncSearchAndCall(QStringLiteral("tel:555-0100"));
    EXPECT_EQ(dialled, QStringList(QStringLiteral("5550100")));
    callStarts = false;
    window.lyncMakeCall(QStringLiteral("5550101"));
    EXPECT_EQ(window.lastBalloonKind(), LumadeskWindow::BalloonCallFailed);

    window.hide();
    window.lyncSearchAndCall(QStringLiteral("sip:alice@example.com"));
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.first().value(0).toString(), QStringLiteral("sip:alice@example.com"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dialled.size(), 2);
    waitForClearButtonFades(window);
}

// A handed-over URI whose number holds a line break, a NUL or a direction mark
// is not called nor searched for: the window says why.
TEST(MainWindowTest, HandedOverUrisWithHiddenCharactersAreRefused)
{
    struct Case
    {
        const char *uri;
        bool refused;
        bool hidden = true; // refused for its hidden characters
    };
    const Case cases[] = {
        {"tel:123%0A456", true},
        {"tel:12%003", true},
        {"tel:%E2%80%AE1234", true},
        {"callto:555%E2%80%8F0100", true},
        {"sip:alice%0D%0A@example.com", true},
        {"tel:+44%20(0)20-7946.0018", false, false},
        {"sip:jos%C3%A9@example.com", false, false},
        // Hidden only after a second decoding, or naming a host: not a number either.
        {"tel:%25E2%2580%25AE0091", true, false},
        {"tel:1234%40localhost:5099", true, false},
    };
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    QStringList dialled;
    window.setCallFunction([&](const QString &number) {
        dialled.append(number);
        return true;
    });
    QSignalSpy searches(&window, &LumadeskWindow::contactSearchRequested);
    window.communicatorStateChanged(Communicator::COMMUNICATOR_STARTED);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        const QString uri = QLatin1String(c.uri);
        EXPECT_EQ(CallUri::holdsHiddenCharacters(uri), c.refused && c.hidden);
        const int handled = dialled.size() + searches.count();
        window.lyncSearchAndCall(uri);
        auto *message = window.findChild<QMessageBox *>(QStringLiteral("refusedHandOverMessage"));
        EXPECT_EQ(message != nullptr, c.refused);
        EXPECT_EQ(dialled.size() + searches.count(), handled + (c.refused ? 0 : 1));
        if (message) {
            EXPECT_TRUE(message->isVisible());
            EXPECT_FALSE(message->text().isEmpty());
            delete message;
        }
    }
    waitForClearButtonFades(window);
}

// Quitting from a hidden window shows it and asks; Cancel keeps the program
// running, OK ends the event loop.
TEST(MainWindowTest, QuittingAsksFirst)
{
    TestApplication &app = application();
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    window.hide();
    QString question;
    auto answer = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, &window, [&, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            question = box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            box->button(button)->click();
        });
    };

    answer(QMessageBox::Cancel);
    EXPECT_FALSE(window.close());
    EXPECT_EQ(question, QStringLiteral("The application is about to exit."));
    EXPECT_TRUE(window.isVisible());

    // OK: the quit ends a running event loop (guarded so a failure cannot hang).
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &app, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    QTimer::singleShot(0, &window, [&] {
        answer(QMessageBox::Ok);
        window.close();
    });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(window.isVisible());
}

#include "MainWindowTest.moc"

// The offscreen platform has no tray: the program's menu is the header's
// menu button, whose entries are the tray menu's own actions and follow the
// same states; "Open" has nothing to do in an open window.
TEST(MainWindowTest, WithoutATrayTheHeaderButtonCarriesTheMenu)
{
    chooseOperator(OperatorManager::OPCO_KS_UK);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    LumadeskWindow window;
    QWidget settings;
    window.setSettingsDialog(&settings);
    QToolButton *button = window.menuButton();
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->menu(), window.trayMenu());
    window.bringWindowToFront();
    EXPECT_TRUE(button->isVisible());

    auto entry = [&](const QString &text) -> QAction * {
        for (QAction *action : button->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    ASSERT_NE(entry(QStringLiteral("&Open")), nullptr);
    EXPECT_FALSE(entry(QStringLiteral("&Open"))->isVisible());
    for (const QString &text : {QStringLiteral("&Settings"), QStringLiteral("Export &diagnostics data"),
             QStringLiteral("&About"), QStringLiteral("&Quit")}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_NE(entry(text), nullptr);
        EXPECT_TRUE(entry(text)->isVisible());
    }
    EXPECT_FALSE(entry(QStringLiteral("Simulate calls"))->isVisible());
    EXPECT_FALSE(window.dndAction()->isVisible());

    signIn(window);
    EXPECT_TRUE(entry(QStringLiteral("Simulate calls"))->isVisible());
    EXPECT_TRUE(entry(QStringLiteral("Simulate MWI"))->isVisible());
    EXPECT_TRUE(entry(QStringLiteral("Do Not Disturb"))->isVisible());
    window.dndStateChanged(LumadeskWindow::DndOn | LumadeskWindow::DndPending);
    EXPECT_FALSE(entry(QStringLiteral("Do Not Disturb"))->isEnabled());
    window.dndStateChanged(LumadeskWindow::DndOn);
    EXPECT_TRUE(entry(QStringLiteral("Do Not Disturb"))->menu()->actions().value(0)->isChecked());

    // Opening the menu from the button and choosing an entry acts.
    QTimer::singleShot(0, [&] {
        QMenu *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (open == window.trayMenu())
            entry(QStringLiteral("&Settings"))->trigger();
        if (open)
            open->close();
    });
    button->showMenu();
    EXPECT_TRUE(settings.isVisible());
    settings.hide();
    signOut(window);
}

// The About box names the program, its version and what it is for; no
// placeholder text is left in it.
TEST(MainWindowTest, TheAboutBoxSaysWhatTheProgramIs)
{
    chooseOperator(OperatorManager::OPCO_KS_UK);
    LumadeskWindow window;
    QString shown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    reader.start(20);
    window.showAbout();
    reader.stop();
    EXPECT_TRUE(shown.contains(QGuiApplication::applicationDisplayName())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Version 2.0.1"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Orbiline"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Lorem"))) << shown.toStdString();
}
