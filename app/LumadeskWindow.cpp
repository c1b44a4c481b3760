#include "LumadeskWindow.h"

#include "LoggedInWidget.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "OrbilineApplication.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStackedLayout>

namespace {
constexpr double kHeightToWidth = 1.25;
}

LumadeskWindow::LumadeskWindow(QWidget *parent)
    : QDialog(parent)
    , m_pages(new QStackedLayout(this))
    , m_login(new LoginWidget)
    , m_loggingIn(new LoggingWidget(LoggingWidget::LOGGING_IN))
    , m_loggedIn(new LoggedInWidget)
    , m_loggingOut(new LoggingWidget(LoggingWidget::LOGGING_OUT))
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);
    m_pages->insertWidget(PageLogin, m_login);
    m_pages->insertWidget(PageLoggingIn, m_loggingIn);
    m_pages->insertWidget(PageLoggedIn, m_loggedIn);
    m_pages->insertWidget(PageLoggingOut, m_loggingOut);
    m_pages->setCurrentIndex(PageLogin);
    retranslate();

    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        connect(application, &SingleInstanceApp::newInstanceLaunched, this, &LumadeskWindow::bringWindowToFront);
        connect(application, &OrbilineApplication::communicatorStateChanged, this,
            &LumadeskWindow::communicatorStateChanged);
    }
}

LumadeskWindow::~LumadeskWindow() = default;

int LumadeskWindow::currentPage() const
{
    return m_pages->currentIndex();
}

QSize LumadeskWindow::sizeHint() const
{
    const QSize base = QDialog::sizeHint();
    return QSize(base.width(), int(base.width() * kHeightToWidth));
}

void LumadeskWindow::retranslate()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
}

void LumadeskWindow::communicatorStateChanged(Communicator::State state)
{
    switch (state) {
    case Communicator::COMMUNICATOR_STOPPED: {
        m_pages->setCurrentIndex(PageLogin);
        OrbilineApplication *application = OrbilineApplication::instance();
        if (application && application->communicator()->GetResult() == makeStatusCode(SC_UPDATE_REQUIRED))
            application->exitApplication();
        break;
    }
    case Communicator::COMMUNICATOR_STARTING:
        m_pages->setCurrentIndex(PageLoggingIn);
        break;
    case Communicator::COMMUNICATOR_STARTED:
        m_pages->setCurrentIndex(PageLoggedIn);
        break;
    case Communicator::COMMUNICATOR_STOPPING:
        m_pages->setCurrentIndex(PageLoggingOut);
        break;
    default:
        break;
    }
}

void LumadeskWindow::bringWindowToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void LumadeskWindow::closeEvent(QCloseEvent *event)
{
    if (isHidden())
        bringWindowToFront();
    QMessageBox question;
    question.setIcon(QMessageBox::Warning);
    question.setText(tr("The application is about to exit."));
    question.setInformativeText(tr("You won't be able to receive calls while the application is closed."));
    question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    question.setDefaultButton(QMessageBox::Cancel);
    question.setMinimumWidth(minimumWidth());
    if (auto *grid = qobject_cast<QGridLayout *>(question.layout())) {
        grid->addItem(
            new QSpacerItem(int(minimumWidth() * kHeightToWidth), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (question.exec() == QMessageBox::Ok) {
        if (OrbilineApplication *application = OrbilineApplication::instance())
            application->exitApplication();
    }
    event->ignore();
}

void LumadeskWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return;
    }
    QDialog::changeEvent(event);
}
