#pragma once

#include "ConfigurationPage.h"

class LoginWidget;

// The settings dialog's Account page: the signed-in user's login form, with
// "Sign out" and the choice to reset the credentials when the program ends.
// Offered only while signed in.
//
// Threads: GUI thread only.
class AccountPage : public ConfigurationPage
{
    Q_OBJECT

public:
    explicit AccountPage(QWidget *parent = nullptr);

    void load() override;
    // The reset choice holds for the running program only; records that the
    // user confirmed this version's settings.
    bool save() override;
    bool isAvailable() override;

    LoginWidget *loginWidget() const { return m_login; }

signals:
    void signOutRequested();

private:
    LoginWidget *m_login;
};
