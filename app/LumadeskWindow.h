#pragma once

#include "Communicator.h"

#include <QDialog>

class LoggedInWidget;
class LoggingWidget;
class LoginWidget;
class QStackedLayout;

// The program's main window: a stack of pages switched by the Communicator's
// state (the login form, "Loading...", the signed-in panel, "Stopping...").
// Closing it asks whether to quit; only a confirmed quit ends the program.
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
    };

    explicit LumadeskWindow(QWidget *parent = nullptr);
    ~LumadeskWindow() override;

    int currentPage() const;
    LoginWidget *loginWidget() const { return m_login; }

    QSize sizeHint() const override;

public slots:
    void communicatorStateChanged(Communicator::State state);
    void bringWindowToFront();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QStackedLayout *m_pages;
    LoginWidget *m_login;
    LoggingWidget *m_loggingIn;
    LoggedInWidget *m_loggedIn;
    LoggingWidget *m_loggingOut;
};
