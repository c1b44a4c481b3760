#include "LoggedInWidget.h"

#include "OrbilineApplication.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LoggedInWidget::LoggedInWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , m_status(new QLabel(this))
    , m_logoutButton(new QPushButton(this))
{
    m_status->setObjectName(QStringLiteral("loggedInStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_status);
    layout->addWidget(m_logoutButton);
    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        connect(m_logoutButton, &QPushButton::clicked, application, &OrbilineApplication::logout);
        connect(application, &OrbilineApplication::communicatorStarted, this, &LoggedInWidget::communicatorStarted);
    }
    retranslate();
}

void LoggedInWidget::communicatorStarted()
{
    retranslate();
}

void LoggedInWidget::retranslate()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    m_status->setText(
        application && application->isTestAccount() ? tr("Signed in with the test account") : tr("Signed in"));
    m_logoutButton->setText(tr("Logout"));
}
