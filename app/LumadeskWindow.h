#pragma once

#include "Communicator.h"

#include <QDialog>
#include <QModelIndex>
#include <QSet>
#include <QSystemTrayIcon>

#include <functional>

class AutoReconnectWidget;
class LoggedInWidget;
class LoggingWidget;
class LoginWidget;
class OrbilineApplication;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;

// The program's main window: a stack of pages switched by the Communicator's
// state (the login form, "Loading...", the signed-in panel, "Stopping...") and
// by the update and reconnect panels, and the owner of the tray icon with the
// program's menu and balloons. It places and sizes the call windows on the
// screen, and moves those left from a session off its controls.
// Closing it asks whether to quit; only a confirmed quit ends the program.
//
// Where the desktop has no tray the window is the program's only surface:
// closing it never hides it, and balloons go to the desktop's notification
// service.
//
// Threads: GUI thread only.
class LumadeskWindow : public QDialog
{
    Q_OBJECT

public:
    enum Page {
        PageLogin = 0,
        PageLoggingIn = 1,
        PageLoggedIn = 2,
        PageLoggingOut = 3,
        PageUpdate = 4,
        PageReconnect = 5,
    };

    enum BalloonKind {
        NoBalloon = 0,
        BalloonFirstLogin = 1,
        BalloonWelcomeBack = 2,
        BalloonCallFailed = 3,
        BalloonNotLoggedIn = 4,
        BalloonLyncDisconnected = 5,
        BalloonLyncFailed = 6,
        BalloonConnectionLost = 7,
        BalloonErrorLog = 8,
    };

    // The low seven bits of a do-not-disturb state, and the bit of a change
    // still waiting for the server's answer.
    enum DndState {
        DndError = 0,
        DndOn = 1,
        DndOff = 2,
        DndPending = 0x80,
    };

    static constexpr int BalloonTimeoutMs = 10000;

    // Places a call; false when the call could not be started.
    using CallFunction = std::function<bool(const QString &number)>;
    // Writes the diagnostics archive into a folder; its path, or empty on failure
    // with failure (never null) set to the sentence that tells the user why.
    using DiagnosticsExportFunction = std::function<QString(const QString &folder, QString *failure)>;
    // Asks for a folder (caption, starting folder); empty when the user cancels.
    using FolderChooser = std::function<QString(const QString &caption, const QString &start)>;
    // Shows a file in the desktop's file manager; false when none could be opened.
    using FileManagerOpener = std::function<bool(const QString &path)>;

    explicit LumadeskWindow(QWidget *parent = nullptr);
    ~LumadeskWindow() override;

    int currentPage() const;
    LoginWidget *loginWidget() const { return m_login; }
    LoggedInWidget *loggedInWidget() const { return m_loggedIn; }
    AutoReconnectWidget *reconnectWidget() const { return m_reconnect; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *trayMenu() const { return m_menu; }
    // The header's menu button, present only where the desktop has no tray.
    QToolButton *menuButton() const { return m_menuButton; }
    QAction *dndAction() const { return m_dndMenuAction; }
    QAction *simulateMwiAction() const { return m_simulateMwi; }
    QAction *simulateCallsAction() const { return m_simulateCalls; }
    QWidget *settingsDialog() const { return m_settings; }
    QAction *settingsAction() const { return m_settingsAction; }
    int lastBalloonKind() const { return m_lastBalloon; }
    QString lastBalloonTitle() const { return m_lastBalloonTitle; }
    QString lastBalloonMessage() const { return m_lastBalloonMessage; }
    QString trayIconName() const { return m_trayIconName; }
    QSet<QWidget *> callWindows() const { return m_callWindows; }

    // Pages and services that join the window as they are built.
    void setUpdatePanel(QWidget *panel);
    void setSettingsDialog(QWidget *dialog);
    void setCallFunction(CallFunction call);
    void setDiagnosticsExportFunction(DiagnosticsExportFunction exporter);
    // Replace the folder dialog and the file manager of the diagnostics export (tests).
    void setFolderChooser(FolderChooser chooser);
    void setFileManagerOpener(FileManagerOpener opener);

    // Places a new call window (no parent, deleted on close) beside the open
    // ones, shows it and tracks it until it is destroyed.
    void addCallWindow(QWidget *window);

    QSize sizeHint() const override;
    // Shown the first time without a size of its own, the window takes the
    // size its font asks for, every page measured with it.
    void setVisible(bool visible) override;

signals:
    // The user chose "On" (true) or "Off" in the do-not-disturb menu.
    void doNotDisturbRequested(bool on);
    // A handed-over contact that is not a phone number: search the contacts.
    void contactSearchRequested(QString text);
    void dummyCallsRequested();

public slots:
    // Escape: the main window stays; it closes only through the quit question.
    void reject() override;
    void communicatorStateChanged(Communicator::State state);
    void showSettings();
    void exportDiagnosticsData();
    void showAbout();
    void simulateMessageWaitingIndication();
    void bringWindowToFront();
    void onUpdateAvailable(QString version, bool mandatory);
    void updateDismissed();
    void callWindowDestroyed(QObject *object);
    // A new row of the calls model: an open missed-call window of its number
    // adopts it, else a new call window opens for it.
    void callAdded(QModelIndex index);
    void lyncSearchAndCall(QString contactUri);
    void lyncMakeCall(QString number);
    void lyncStateChanged(bool isReady);
    void lyncIntegrationFailed();
    void autoReconnectChanged(bool isReconnecting);
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void trayMessageClicked();
    void onErrorLogUpdated(QString text, int nMessagesPending);
    void generateDummyCalls();
    void dndStateChanged(int state);
    void dndActionTriggered(QAction *action);
    // The logged-in panel asks to call its selection.
    void makeCall();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Measures every page again with the current font, then takes the size it asks for.
    void takeFontSize();
    // The call windows the user has not sized take the size they are placed with, at the current font.
    void takeCallWindowsFontSize();
    // Call windows left from the session move off the main window's controls: the
    // sign-in form and the menu, or signed in, the panel, the menu and this session's call windows.
    void keepControlsInSight();
    // The panel's contacts view: the search over every contact source.
    void attachContactsView(OrbilineApplication *application);
    // The panel's calls view: the call history; its contacts open in the editor.
    void attachCallsView(OrbilineApplication *application);
    void buildTrayMenu();
    void retranslate();
    void setTrayIcon(const QString &name);
    // The tray's do-not-disturb entry and image as a new session has them: its
    // server's state once reported, else the entry as built.
    void showSessionDndState();
    void showLineState();
    void showBalloon(BalloonKind kind, const QString &text = QString());
    void showWelcomeBalloon();
    void showMinimisedAndAlert();
    void startCall(const QString &number);
    // The diagnostics export's word to the user: where the archive is, or why there is none.
    void showDiagnosticsExportMessage(bool failed, const QString &text, const QString &details);

    QStackedLayout *m_pages;
    QWidget *m_settings = nullptr;
    LoginWidget *m_login;
    LoggingWidget *m_loggingIn;
    LoggedInWidget *m_loggedIn;
    LoggingWidget *m_loggingOut;
    QWidget *m_update;
    bool m_hasUpdatePanel = false;
    // The size the window last took for its font, and whether the user has sized it since.
    QSize m_fontSizeTaken;
    bool m_userSized = false;
    // A font change came while the window was hidden.
    bool m_fontChangedHidden = false;
    AutoReconnectWidget *m_reconnect;
    int m_lastBalloon = NoBalloon;
    QString m_lastBalloonTitle;
    QString m_lastBalloonMessage;
    QSet<QWidget *> m_callWindows;
    // The call windows open at the last sign-out, until they close.
    QSet<QWidget *> m_leftFromSession;
    QSystemTrayIcon *m_tray;
    QString m_trayIconName;
    QMenu *m_menu = nullptr;
    QWidget *m_header = nullptr;
    QToolButton *m_menuButton = nullptr;
    // In the header: the line's state (signed in, signing in, down).
    QLabel *m_lineState = nullptr;
    QMenu *m_dndMenu = nullptr;
    QAction *m_open = nullptr;
    QAction *m_settingsAction = nullptr;
    QAction *m_exportDiagnostics = nullptr;
    QAction *m_dndMenuAction = nullptr;
    QAction *m_dndOn = nullptr;
    QAction *m_dndOff = nullptr;
    QActionGroup *m_dndGroup = nullptr;
    QAction *m_about = nullptr;
    QAction *m_simulateMwi = nullptr;
    QAction *m_simulateCalls = nullptr;
    QAction *m_quit = nullptr;
    CallFunction m_call;
    DiagnosticsExportFunction m_exportDiagnosticsTo;
    FolderChooser m_chooseFolder;
    FileManagerOpener m_openFileManager;
};
