#pragma once

#include "Communicator.h"
#include "SingleInstanceApp.h"

#include <QLatin1String>
#include <QString>

class AddressBookController;
class CallsController;
class ErrorLogController;
class InstallSettings;
class OrbilineApplicationPrivate;
class SoundController;

// The application object: the one place where the GUI meets the core. It owns
// the Communicator and the GUI controllers, carries core events into the GUI
// thread (through the bridge) and turns six of them into signals, and offers
// the operations through which widgets sign in, sign out, store credentials
// and quit. Widgets reach it as instance().
//
// Threads: GUI thread only; the signals are emitted there.
class OrbilineApplication : public SingleInstanceApp
{
    Q_OBJECT

public:
    enum FontSize {
        FONT_SIZE_100 = 0,
        FONT_SIZE_110 = 1,
        FONT_SIZE_125 = 2,
        FONT_SIZE_150 = 3,
        FONT_SIZE_DEFAULT = FONT_SIZE_100,
    };
    Q_ENUM(FontSize)

    // Without a quit, the core's stop is waited for at most this long before
    // the Communicator is destroyed.
    static constexpr int ShutdownTimeoutMs = 10000;
    // A quit's budget (QuitBudget), from the quit to the end of the process:
    // the event loop waits for the core's stop (an un-REGISTER or a REGISTER
    // that gets no answer included) for all but QuitAfterLoopMs of it, which is
    // left to the destructor's shutdown, the SIP stack's teardown and the
    // process's exit.
    static constexpr int QuitTimeoutMs = 3000;
    static constexpr int QuitAfterLoopMs = 1000;
    // The part of that rest the shutdown of the core leaves to the teardown and the exit.
    static constexpr int QuitTeardownMs = 500;

    // In a secondary instance (isSecondary) only the object itself is built:
    // main destroys it at once, and nothing else of it may be used.
    OrbilineApplication(int &argc, char **argv, const QLatin1String &name, const QLatin1String &version);
    ~OrbilineApplication() override;

    static OrbilineApplication *instance();

    Communicator *communicator() const;
    ErrorLogController *errorLogController() const;
    AddressBookController *addressBookController() const;
    CallsController *callsController() const;
    SoundController *soundController() const;

    // Whether the login the login service holds is the built-in test account.
    bool isTestAccount() const;
    bool autoLogin() const;
    // Whether a Lync plug-in was found beside the program, and whether the
    // client it talks to is ready.
    bool isLyncAvailable() const;
    bool isLyncReady() const;
    // The newest stored credentials; true only when both texts are non-empty.
    bool lastLoginCredentials(QString &username, QString &password) const;

    // Languages, fonts and style sheets.
    // Stores the locale name ("en_GB") and installs its catalogues; false when
    // the base or the operator's catalogue is missing.
    bool setLanguage(const QString &language);
    // Installs the locale's catalogues without storing it (a choice being
    // tried); previewLanguage(currentLanguage()) goes back to the stored one.
    bool previewLanguage(const QString &language);
    QString currentLanguage() const;
    // The locales the current operator profile has catalogues for.
    QStringList availableLanguages() const;
    static QString languageName(const QString &code);
    QStringList allLanguages(const QString &operatorId) const;
    bool hasLanguage(const QString &locale, const QString &operatorId) const;
    int fontSize() const;
    // Applies the sheets for the size, then stores it.
    bool setFontSize(FontSize size);
    // The folder the style sheets come from instead of the resources.
    void setStylesheetsDir(const QString &path);
    bool hasStylesheetOverride() const;

    // Chooses the operator profile from the installer's values when none is
    // chosen: "InstallOperator" (0 to 3) and "InstallLanguage". False when no
    // profile is chosen afterwards.
    bool chooseInstallOperator(const InstallSettings &install);

    // Stops the core if it still runs, waits for it (bounded by timeoutMs,
    // serving events meanwhile), applies the choice to forget the credentials
    // at shutdown and unhooks the bridge. Runs from the destructor; false when
    // the core did not reach a rest state in time.
    bool shutdownCore(int timeoutMs);

    // The last words of an end of the process without the quit (UnplannedExit),
    // at any moment from the start to the teardown's last step: no later start
    // is handed to this process any more, and the user's choice to forget the
    // credentials is applied where the core has started and the shutdown has
    // not applied it yet; the keyring's part waits half a second at most (the
    // next start asks it again), so that the end, and a later start waiting for
    // it, come within a bound. On the thread that ends the process.
    static void endWithoutQuit();
    // The last step of a quit that overran its budget (QuitBudget): the choice
    // to forget the credentials, applied as endWithoutQuit applies it.
    static void endAfterOverrun();

signals:
    void operatorUpdated();
    void communicatorStateChanged(Communicator::State state);
    void communicatorStarted();
    void networkOnlineStateChanged(bool isOnline);
    void updateAvailable(QString version, bool mandatory);
    void lyncStateChanged(bool ready);
    void lyncIntegrationFailed();
    void lyncCallStarted(QString number);
    void messageWaitingIndication(bool hasMessagesWaiting);
    void loginCredentialsSaved();

public slots:
    // The quit (the menu's, or a quit signal): signs out within the quit's
    // budget, then ends the event loop. Later starts from now on wait for the
    // process's end and open their own window.
    void exitApplication();
    bool login(QString username, QString password);
    // Stores the credentials of a successful sign-in; automatic sign-in follows the
    // user's choice, never the storing itself.
    bool storeLoginCredentials(QString username, QString password, bool signInAutomatically);
    bool resetLoginCredentialsFor(QString username);
    bool logout();
    // The user is in a call (the first call started) or no longer (the last one ended).
    void setLyncBusy(bool busy);
    void reloadStylesheets();

protected:
    CLStatusCode initialize() override;

private:
    OrbilineApplicationPrivate *d;
};
