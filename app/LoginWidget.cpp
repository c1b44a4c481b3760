/*
 * Builds the sign-in form and keeps it in step with the core. What the user types, or what
 * loadValues() takes from the stored credentials, goes to the application object through login();
 * the outcome comes back as communicator states, on which communicatorStateChanged() locks or
 * frees the fields, shows a failure and switches the login and sign-out buttons. The credentials
 * are stored when the started state arrives, so a refused password does not replace the stored
 * one. A change of username empties the password, so code that fills both must set the username
 * first.
 */
#include "LoginWidget.h"

#include "CallsController.h"
#include "ErrorLogController.h"
#include "LiveCalls.h"
#include "LogTag.h"
#include "OrbilineApplication.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const LogTag kTag(u"QB_GUI");
// QLineEdit cuts text set from code to these limits as well as typed text, so a stored password of
// 70 characters would be loaded as its first 64.
constexpr int kUsernameMaxLength = 32;
constexpr int kPasswordMaxLength = 64;
constexpr int kSpacing = 20;
constexpr int kResetSpacing = 5;
} // namespace

LoginWidget::LoginWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , m_heading(new QLabel(this))
    , m_errorMessage(new QLabel(this))
    , m_usernameLabel(new QLabel(this))
    , m_username(new QLineEdit(this))
    , m_passwordLabel(new QLabel(this))
    , m_password(new QLineEdit(this))
    , m_loginButton(new QPushButton(this))
    , m_signOutButton(new QPushButton(this))
    , m_resetCheck(new QCheckBox(this))
    , m_resetMessage(new QLabel(this))
    , m_autoLoginCheck(new QCheckBox(this))
{
    m_heading->setObjectName(QStringLiteral("headingText"));
    m_errorMessage->setObjectName(QStringLiteral("errorMessage"));
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setWordWrap(true);
    // placeFocus() takes a hidden label to mean that no failure is on show, so the label starts
    // hidden.
    m_errorMessage->hide();

    m_usernameLabel->setBuddy(m_username);
    m_username->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_username->setMaxLength(kUsernameMaxLength);
    // The validator matches the whole text, so each character must be a letter, a digit, an
    // underscore or one of @ . + * -, the hyphen being literal because it stands last in the
    // brackets. Typing "max 101" gives "max101", as the space is not taken.
    m_username->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\d\\w@.+*-]+")), m_username));

    m_passwordLabel->setBuddy(m_password);
    m_password->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(kPasswordMaxLength);

    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    m_loginButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_loginButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    m_loginButton->setEnabled(false);

    m_signOutButton->setObjectName(QStringLiteral("signOutButton"));
    m_signOutButton->setCursor(Qt::PointingHandCursor);
    m_signOutButton->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    m_signOutButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_signOutButton->setProperty("buttonStyle", QStringLiteral("secondary"));
    m_signOutButton->hide();

    m_autoLoginCheck->setObjectName(QStringLiteral("autoLoginCheck"));
    m_autoLoginCheck->setChecked(false);

    m_resetCheck->hide();
    m_resetMessage->setObjectName(QStringLiteral("resetMessage"));
    m_resetMessage->setWordWrap(true);
    m_resetMessage->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMaximumSize);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_heading, 1, Qt::AlignTop);
    layout->addSpacing(kSpacing);
    layout->addWidget(m_errorMessage);
    layout->addWidget(m_usernameLabel);
    layout->addWidget(m_username);
    layout->addWidget(m_passwordLabel);
    layout->addWidget(m_password);
    layout->addWidget(m_autoLoginCheck);
    layout->addSpacing(kSpacing);
    layout->addStretch(1);
    layout->addWidget(m_loginButton);
    layout->addWidget(m_signOutButton);
    auto *resetLayout = new QVBoxLayout();
    resetLayout->addWidget(m_resetCheck);
    resetLayout->addSpacing(kResetSpacing);
    resetLayout->addWidget(m_resetMessage);
    layout->addLayout(resetLayout);

    // Only the password's signal reaches validationTimerOver(). A new username empties the
    // password, and that change disables the button; with the password already empty, bothFilled()
    // is false whatever the name, so the button needs no update.
    connect(m_username, &QLineEdit::textChanged, this, &LoginWidget::usernameChanged);
    connect(m_password, &QLineEdit::textChanged, this, &LoginWidget::validationTimerOver);
    // A signal and a slot share the name login; qOverload<>() picks the one without arguments.
    connect(m_loginButton, &QPushButton::clicked, this, qOverload<>(&LoginWidget::login));
    connect(m_signOutButton, &QPushButton::clicked, this, &LoginWidget::signOut);
    // setChecked() does not send clicked, so setResetChecked() changes the box without opening the
    // warning text.
    connect(m_resetCheck, &QCheckBox::clicked, m_resetMessage, &QLabel::setVisible);
    // Changed while signed in (the settings dialog's copy): stored at once.
    connect(m_autoLoginCheck, &QCheckBox::clicked, this, [this] {
        // Here too clicked leaves out setChecked(), so loadValues() and showSignedIn() can set the
        // box without writing the credentials back. Before the core has started, the choice stays
        // in the box until saveValues() stores it on a successful sign-in.
        OrbilineApplication *application = OrbilineApplication::instance();
        if (application && application->communicator()->GetState().state == Communicator::COMMUNICATOR_STARTED)
            saveValues();
    });
    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        connect(
            application, &OrbilineApplication::communicatorStateChanged, this, &LoginWidget::communicatorStateChanged);
        connect(application, &OrbilineApplication::operatorUpdated, this, &LoginWidget::loadValues);
        connect(application, &OrbilineApplication::loginCredentialsSaved, this, &LoginWidget::loadValues);
    }
    retranslate();
}

// Unites the rectangles of the parts that are not hidden, starting from a null rectangle, which
// adds nothing. isHidden() asks about the part itself, so the parts count even while the whole
// form is off screen. The main window uses the result to keep call windows off the controls.
QRect LoginWidget::formGeometry() const
{
    QRect form;
    for (const QWidget *part : {static_cast<QWidget *>(m_errorMessage), static_cast<QWidget *>(m_usernameLabel),
             static_cast<QWidget *>(m_username), static_cast<QWidget *>(m_passwordLabel),
             static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_autoLoginCheck),
             static_cast<QWidget *>(m_loginButton), static_cast<QWidget *>(m_signOutButton),
             static_cast<QWidget *>(m_resetCheck), static_cast<QWidget *>(m_resetMessage)}) {
        if (!part->isHidden())
            form |= part->geometry();
    }
    return form;
}

// Tool tips and accessible names are read back from texts set just before them, so the order
// within each group matters: reversed, the copy would keep the previous language.
void LoginWidget::retranslate()
{
    m_heading->setText(tr("Setup credentials"));
    m_usernameLabel->setText(tr("Username:"));
    m_username->setPlaceholderText(tr("Enter username"));
    m_username->setToolTip(m_username->placeholderText());
    m_username->setAccessibleName(m_username->placeholderText());
    m_passwordLabel->setText(tr("Password:"));
    m_password->setPlaceholderText(tr("Enter password"));
    m_password->setToolTip(m_password->placeholderText());
    m_password->setAccessibleName(m_password->placeholderText());
    m_loginButton->setText(tr("Login"));
    m_loginButton->setToolTip(tr("Press to login"));
    m_loginButton->setAccessibleName(m_loginButton->toolTip());
    m_signOutButton->setText(tr("Sign out"));
    m_signOutButton->setToolTip(tr("Press to sign out"));
    m_signOutButton->setAccessibleName(m_signOutButton->toolTip());
    m_autoLoginCheck->setText(tr("Sign in automatically"));
    m_autoLoginCheck->setToolTip(tr("Check to sign in with these credentials whenever the application starts"));
    m_autoLoginCheck->setAccessibleName(m_autoLoginCheck->toolTip());
    m_resetCheck->setText(tr("Reset credentials"));
    m_resetCheck->setToolTip(tr("Check to reset your login credentials"));
    m_resetCheck->setAccessibleName(m_resetCheck->toolTip());
    m_resetMessage->setText(
        tr("<b>Warning:</b><br/>This option will reset your current Softphone setup and you will be "
           "prompted to enter new credentials when the application restarts."));
}

bool LoginWidget::isResetChecked() const
{
    return m_resetCheck->isChecked();
}

void LoginWidget::setResetChecked(bool checked)
{
    m_resetCheck->setChecked(checked);
}

// Fills the form only while the username is empty, so text already there is kept. The reset and
// sign-out controls appear only if setResetOptionVisible(true) was called before this.
void LoginWidget::showSignedIn()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    QString username;
    QString password;
    if (application && m_username->text().isEmpty() && application->lastLoginCredentials(username, password)) {
        m_username->setText(username);
        m_password->setText(password);
        m_autoLoginCheck->setChecked(application->autoLogin());
    }
    m_username->setEnabled(false);
    m_password->setEnabled(false);
    m_loginButton->hide();
    m_resetCheck->setEnabled(true);
    m_resetCheck->setVisible(m_showResetOption);
    m_signOutButton->setEnabled(true);
    m_signOutButton->setVisible(m_showResetOption);
}

bool LoginWidget::bothFilled() const
{
    return !m_username->text().isEmpty() && !m_password->text().isEmpty();
}

// Leaves the form alone when nothing is stored. With automatic sign-in on, each call also submits
// the loaded values, so a caller that wants the fields refreshed must expect a sign-in.
void LoginWidget::loadValues()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    QString username;
    QString password;
    if (!application || !application->lastLoginCredentials(username, password))
        return;
    // The username goes first: usernameChanged() runs inside this setText() and would empty a
    // password set before it.
    m_username->setText(username);
    m_password->setText(password);
    const bool automatic = application->autoLogin();
    m_autoLoginCheck->setChecked(automatic);
    if (automatic)
        login();
}

void LoginWidget::saveValues()
{
    if (OrbilineApplication *application = OrbilineApplication::instance(); application && bothFilled())
        application->storeLoginCredentials(m_username->text(), m_password->text(), m_autoLoginCheck->isChecked());
}

void LoginWidget::clearErrorMessage()
{
    m_errorMessage->clear();
    m_errorMessage->hide();
}

// Style sheet rules that test a property are applied when a widget is polished, so a changed mark
// shows only after unpolish() and polish(). Fields already in the asked state are skipped; an
// unset property reads as false, so a first call with false does nothing.
void LoginWidget::markCredentials(bool wrong)
{
    for (QLineEdit *field : {m_username, m_password}) {
        if (field->property("credentialsError").toBool() == wrong)
            continue;
        field->setProperty("credentialsError", wrong);
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
}

void LoginWidget::usernameChanged(QString text)
{
    m_password->clear();
}

// Reached from the button, the Enter key and loadValues(). The last two pass by the button's
// enabled state, so both fields are checked here again.
void LoginWidget::login()
{
    if (OrbilineApplication *application = OrbilineApplication::instance(); application && bothFilled())
        application->login(m_username->text(), m_password->text());
}

void LoginWidget::reset()
{
    if (OrbilineApplication *application = OrbilineApplication::instance())
        application->resetLoginCredentialsFor(m_username->text());
}

void LoginWidget::signOut()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    const QStringList calls = application && application->callsController()
        ? LiveCalls::names(application->callsController()->callsModel())
        : QStringList();
    if (!calls.isEmpty()) {
        // Signing out hangs up: the user says so first, knowing which calls.
        QMessageBox question(this);
        question.setObjectName(QStringLiteral("signOutQuestion"));
        question.setIcon(QMessageBox::Warning);
        question.setText(tr("Signing out ends the calls in progress."));
        LiveCalls::setPlainInformativeText(
            question, tr("These calls will end: %1.").arg(calls.join(QStringLiteral(", "))));
        question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        question.setDefaultButton(QMessageBox::Cancel);
        // Closing the box counts as Cancel, and the session goes on.
        if (question.exec() != QMessageBox::Ok)
            return;
    }
    emit signOutRequested();
    if (application)
        application->logout();
}

void LoginWidget::validationTimerOver()
{
    m_loginButton->setEnabled(bothFilled());
}

void LoginWidget::communicatorStateChanged(Communicator::State state)
{
    OrbilineApplication *application = OrbilineApplication::instance();
    switch (state) {
    case Communicator::COMMUNICATOR_STOPPED: {
        const CLStatusCode result = application ? application->communicator()->GetResult() : CLStatusCode();
        // A sign-in the user cancelled by signing out or quitting is no failure to show.
        const bool cancelled = result == CLStatusCode(SC_ABORTED);
        const bool failed = result.code() != 0 && !result.isSuccess() && !cancelled;
        // Cleared before statusMessage() can set it through its pointer, so a refusal from an
        // earlier attempt does not mark the fields after a failure of another kind.
        m_credentialsRefused = false;
        if (failed) {
            // The user reads a sentence; the code that tells the cause goes to the log.
            kTag.warning(u"LoginWidget::communicatorStateChanged",
                CLString(QStringLiteral("Sign-in failed: %1").arg(result.message())));
            const QString text = ErrorLogController::statusMessage(result, &m_credentialsRefused);
            m_errorMessage->setText(text);
            m_errorMessage->setVisible(!text.isEmpty());
            // Only a failure that lies in what the user typed marks the fields.
            markCredentials(m_credentialsRefused);
        }
        // The fields and the button are enabled before placeFocus() runs, because a disabled
        // widget cannot take the focus.
        m_username->setEnabled(true);
        m_password->setEnabled(true);
        m_autoLoginCheck->setEnabled(true);
        m_loginButton->setEnabled(bothFilled());
        m_loginButton->show();
        if (failed)
            placeFocus();
        m_resetCheck->setEnabled(true);
        m_signOutButton->hide();
        // A sign-out leaves no password for the next person at the desk, unless
        // the user chose to sign in with it automatically; the choice itself
        // changes only when the user changes it.
        if (m_signedIn && !m_autoLoginCheck->isChecked())
            m_password->clear();
        // Reset only after the check above, which needs it to tell an ended session from a failed
        // sign-in: after a failed attempt it is still false, and the typed password stays for
        // another try.
        m_signedIn = false;
        m_resetCheck->hide();
        break;
    }
    case Communicator::COMMUNICATOR_STARTING:
        clearErrorMessage();
        markCredentials(false);
        m_username->setEnabled(false);
        m_password->setEnabled(false);
        m_autoLoginCheck->setEnabled(false);
        m_loginButton->setEnabled(false);
        break;
    case Communicator::COMMUNICATOR_STARTED:
        m_signedIn = true;
        // The fields have been locked since the starting state, so they still hold what the core
        // has just accepted.
        saveValues();
        m_autoLoginCheck->setEnabled(true);
        m_loginButton->hide();
        m_resetCheck->setVisible(m_showResetOption);
        m_signOutButton->setVisible(m_showResetOption);
        m_signOutButton->setEnabled(true);
        break;
    case Communicator::COMMUNICATOR_STOPPING:
        clearErrorMessage();
        m_resetCheck->setEnabled(false);
        m_signOutButton->setEnabled(false);
        break;
    default:
        break;
    }
}

// A line edit passes Enter on to its parent, so pressing it in either field ends up here, where it
// is taken. Other keys are ignored, which sends them on to the surrounding dialog.
void LoginWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        login();
        return;
    }
    event->ignore();
}

void LoginWidget::showEvent(QShowEvent *event)
{
    validationTimerOver();
    placeFocus();
    TranslatableWidget::showEvent(event);
}

void LoginWidget::placeFocus()
{
    // The focus frame marks a field (red in the style sheet): after a failure the
    // password when the credentials were refused, and none when the fault lies
    // elsewhere (no network), where the user retries from the login button.
    if (m_errorMessage->isHidden() || (!m_credentialsRefused && !m_loginButton->isEnabled())) {
        // Also reached after a failure: a network fault with the password field empty leaves the
        // login button disabled, and a disabled button could not take the focus.
        m_username->setFocus();
    } else if (m_credentialsRefused) {
        // With everything selected, the next typed character replaces the refused password.
        m_password->setFocus();
        m_password->selectAll();
    } else {
        m_loginButton->setFocus();
    }
}
