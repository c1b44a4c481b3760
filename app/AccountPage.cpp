/*
 * Hosts the login form as a settings page, filling its reset choice from the configuration in
 * load() and writing it back in save(), and passes the form's sign-out request on as the page's
 * own signal.
 */
#include "AccountPage.h"

#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "LoginWidget.h"
#include "OrbilineApplication.h"

#include <QCoreApplication>
#include <QVBoxLayout>

AccountPage::AccountPage(QWidget *parent)
    : ConfigurationPage(parent)
    , m_login(new LoginWidget)
{
    m_login->setResetOptionVisible(true);
    if (QLayout *loginLayout = m_login->layout()) {
        loginLayout->setContentsMargins(0, 0, 0, 0);
        loginLayout->setSpacing(0);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_login, 0, Qt::AlignTop);
    connect(m_login, &LoginWidget::signOutRequested, this, &AccountPage::signOutRequested);
}

bool AccountPage::isAvailable()
{
    return signedIn();
}

void AccountPage::load()
{
    // While signed out the form keeps the view it had; the reset choice below is read in either
    // case, and counts as off when nothing is stored.
    if (signedIn())
        m_login->showSignedIn();
    if (ConfigurationManager *settings = configuration())
        m_login->setResetChecked(settings->GetBool(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, false, nullptr));
}

bool AccountPage::save()
{
    if (ConfigurationManager *settings = configuration()) {
        settings->SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, m_login->isResetChecked(), false);
        settings->SetStringValue(CM_PROP_LAST_CONFIG_VERSION, CLString(QCoreApplication::applicationVersion()), true);
    }
    return true;
}
