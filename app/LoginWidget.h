#pragma once

#include "Communicator.h"
#include "TranslatableWidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in form: user name, password, the automatic sign-in choice, the login
// button and the last failure's text. Signs in through the application object,
// fills itself from the stored credentials (and then signs in by itself when
// automatic sign-in is on) and stores the credentials, with the choice, once a
// sign-in has succeeded.
//
// Threads: GUI thread only.
class LoginWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    explicit LoginWidget(QWidget *parent = nullptr);

    void setResetOptionVisible(bool visible) { m_showResetOption = visible; }
    bool isResetChecked() const;
    void setResetChecked(bool checked);
    // A form built while already signed in (the settings dialog's copy) shows
    // the stored user and the signed-in controls without signing in again.
    void showSignedIn();
    // Where its fields, check boxes and buttons lie (its heading left out), in its own coordinates.
    QRect formGeometry() const;

signals:
    // Declared for the settings dialog's copy; never emitted.
    void login(QString username, QString password);
    void credentialsSaved();
    // The settings dialog's copy: the user pressed "Sign out".
    void signOutRequested();

public slots:
    void loadValues();
    void saveValues();
    void clearErrorMessage();
    void usernameChanged(QString text);
    void login();
    void reset();
    // Stops the core: the main window goes back to the login page.
    void signOut();
    void validationTimerOver();
    void communicatorStateChanged(Communicator::State state);

protected:
    void retranslate() override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool bothFilled() const;
    // The username, or after a failure where the user goes on from.
    void placeFocus();
    // The fields show that the sign-in failed on what was typed in them.
    void markCredentials(bool wrong);

    QLabel *m_heading;
    QLabel *m_errorMessage;
    QLabel *m_usernameLabel;
    QLineEdit *m_username;
    QLabel *m_passwordLabel;
    QLineEdit *m_password;
    QPushButton *m_loginButton;
    // Shown while signed in, in the settings dialog's copy only.
    QPushButton *m_signOutButton;
    QCheckBox *m_resetCheck;
    QLabel *m_resetMessage;
    // The user's choice of automatic sign-in, off until they check it.
    QCheckBox *m_autoLoginCheck;
    bool m_showResetOption = false;
    // Signed in since the last stop (a stop then ends a session, not a sign-in).
    bool m_signedIn = false;
    // The last failure was refused credentials.
    bool m_credentialsRefused = false;
};
