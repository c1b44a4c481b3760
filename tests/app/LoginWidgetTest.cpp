#include "LoginWidget.h"

#include "ConnectivityManagerCategory.h"
#include "ErrorLogController.h"
#include "OperatorManager.h"
#include "TestApplication.h"

#include "FixtureNetworkInfoSource.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The form's parts, found the way a user sees them.
struct Form
{
    explicit Form(LoginWidget &widget)
    {
        const QList<QLineEdit *> fields = widget.findChildren<QLineEdit *>();
        username = fields.value(0);
        password = fields.value(1);
        login = widget.findChild<QPushButton *>();
        error = widget.findChild<QLabel *>(QStringLiteral("errorMessage"));
        reset = widget.findChild<QCheckBox *>();
        automatic = widget.findChild<QCheckBox *>(QStringLiteral("autoLoginCheck"));
        resetMessage = widget.findChild<QLabel *>(QStringLiteral("resetMessage"));
    }
    QLineEdit *username;
    QLineEdit *password;
    QPushButton *login;
    QLabel *error;
    QCheckBox *reset;
    QCheckBox *automatic;
    QLabel *resetMessage;
};

void startClean()
{
    TestApplication &app = application();
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    if (app.communicator()->GetState().state != Communicator::COMMUNICATOR_STOPPED) {
        app.logout();
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    }
    app.resetLoginCredentialsFor(QStringLiteral("plink"));
}

// Signs out and waits until the widgets have seen the core stop.
void signOut()
{
    QSignalSpy states(&application(), &OrbilineApplication::communicatorStateChanged);
    ASSERT_TRUE(application().logout());
    ASSERT_TRUE(waitUntil([&] {
        return !states.isEmpty()
            && states.last().value(0).value<Communicator::State>() == Communicator::COMMUNICATOR_STOPPED;
    }));
}

} // namespace

// Without stored credentials the form stays empty, cannot sign in and does
// not sign in by itself.
TEST(LoginWidgetTest, EmptyFieldsNeverSignIn)
{
    startClean();
    LoginWidget widget;
    widget.show();
    Form form(widget);
    widget.loadValues();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.username->text().isEmpty());
    EXPECT_TRUE(form.password->text().isEmpty());
    ASSERT_NE(form.automatic, nullptr);
    EXPECT_FALSE(form.automatic->isChecked()) << "automatic sign-in is off until chosen";
    EXPECT_FALSE(form.login->isEnabled());
    form.username->setText(QStringLiteral("plink"));
    widget.login();
    QCoreApplication::processEvents();
    EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
}

// A refused sign-in shows the result's text and leaves the form editable, and
// stores nothing; a successful one stores the credentials and hides the login
// button. Automatic sign-in stays off unless the user checks it.
TEST(LoginWidgetTest, CredentialsAreStoredOnlyAfterASuccessfulSignIn)
{
    startClean();
    TestApplication &app = application();
    LoginWidget widget;
    widget.show();
    Form form(widget);

    form.username->setText(QStringLiteral("plink"));
    form.password->setText(QStringLiteral("tavel"));
    ASSERT_TRUE(form.login->isEnabled());
    // What the form looks like when the start is reported (the whole refusal
    // may be delivered in one pass of the event loop).
    bool frozenWhileStarting = false;
    bool sawStarting = false;
    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    QObject::connect(&app, &OrbilineApplication::communicatorStateChanged, &widget, [&](Communicator::State state) {
        if (state != Communicator::COMMUNICATOR_STARTING)
            return;
        sawStarting = true;
        frozenWhileStarting = !form.username->isEnabled() && !form.password->isEnabled() && !form.login->isEnabled();
    });
    form.login->click();
    ASSERT_TRUE(waitUntil([&] {
        return !states.isEmpty()
            && states.last().value(0).value<Communicator::State>() == Communicator::COMMUNICATOR_STOPPED;
    }));
    EXPECT_TRUE(sawStarting);
    EXPECT_TRUE(frozenWhileStarting);

    bool credentials = false;
    const QString failure = ErrorLogController::statusMessage(app.communicator()->GetResult(), &credentials);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(form.error->text(), failure);
    // A refused password marks the fields it lies in; another failure would not.
    EXPECT_TRUE(credentials);
    EXPECT_TRUE(form.username->property("credentialsError").toBool());
    EXPECT_TRUE(form.password->property("credentialsError").toBool());
    EXPECT_FALSE(form.error->isHidden());
    EXPECT_TRUE(form.username->isEnabled());
    EXPECT_TRUE(form.password->isEnabled());
    EXPECT_TRUE(form.login->isEnabled());
    QString user;
    QString password;
    EXPECT_FALSE(app.lastLoginCredentials(user, password));

    form.password->setText(QStringLiteral("secret"));
    form.login->click();
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_TRUE(waitUntil([&] { return form.login->isHidden(); }));
    EXPECT_TRUE(form.error->isHidden());
    EXPECT_FALSE(form.username->property("credentialsError").toBool());
    EXPECT_FALSE(form.password->property("credentialsError").toBool());
    ASSERT_TRUE(app.lastLoginCredentials(user, password));
    EXPECT_EQ(user, QStringLiteral("plink"));
    EXPECT_EQ(password, QStringLiteral("secret"));
    EXPECT_FALSE(app.autoLogin()) << "a successful sign-in is no choice of automatic sign-in";
    signOut();
    EXPECT_FALSE(form.login->isHidden());

    // Checked by the user, it holds from the next successful sign-in on.
    form.automatic->click();
    EXPECT_FALSE(app.autoLogin());
    form.password->setText(QStringLiteral("secret"));
    form.login->click();
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_TRUE(waitUntil([&] { return app.autoLogin(); }));
    // Unchecked while signed in, it is stored at once.
    ASSERT_TRUE(waitUntil([&] { return form.login->isHidden(); }));
    form.automatic->click();
    EXPECT_FALSE(app.autoLogin());
    signOut();
}

// A machine without a default route (loopback only) stops the sign-in with a
// sentence that sends the user to the network, and marks no credential field:
// the focus, whose frame the style sheet draws red, rests on the login button.
// Refused credentials put it in the password field.
TEST(LoginWidgetTest, WithoutANetworkTheSignInSaysSoAndMarksNoField)
{
    startClean();
    TestApplication &app = application();
    FixtureNetworkInfoSource loopbackOnly;
    loopbackOnly.devices = {{"lo", 1, "127.0.0.1", std::string(6, '\0'), "772\n", "", true}};
    loopbackOnly.routeTable = FixtureNetworkInfoSource::kRouteHeading;
    struct Restore
    {
        const NetworkInfoSource *previous = NetworkInfoSource::system();
        ~Restore() { NetworkInfoSource::setSystem(previous); }
    } restore;
    NetworkInfoSource::setSystem(&loopbackOnly);

    LoginWidget widget;
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    Form form(widget);
    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    auto signIn = [&](const QString &password) {
        states.clear();
        form.username->setText(QStringLiteral("plink"));
        form.password->setText(password);
        form.password->setFocus();
        form.login->click();
        return waitUntil([&] {
            return !states.isEmpty()
                && states.last().value(0).value<Communicator::State>() == Communicator::COMMUNICATOR_STOPPED;
        });
    };

    ASSERT_TRUE(signIn(QStringLiteral("secret")));
    const CLStatusCode noRoute = MakeConnectivityManagerStatus(-1);
    EXPECT_EQ(app.communicator()->GetResult(), noRoute);
    bool credentials = true;
    EXPECT_EQ(form.error->text(), ErrorLogController::statusMessage(noRoute, &credentials));
    EXPECT_FALSE(credentials);
    EXPECT_FALSE(form.username->hasFocus());
    EXPECT_FALSE(form.password->hasFocus());
    EXPECT_TRUE(form.login->hasFocus());

    NetworkInfoSource::setSystem(restore.previous);
    ASSERT_TRUE(signIn(QStringLiteral("tavel")));
    ErrorLogController::statusMessage(app.communicator()->GetResult(), &credentials);
    EXPECT_TRUE(credentials);
    EXPECT_TRUE(form.password->hasFocus());
    EXPECT_EQ(form.password->selectedText(), form.password->text());
}

// A sign-out leaves the password field empty for the next person at the desk,
// unless the user chose to sign in automatically; that choice changes only
// when the user changes it, not by a sign-out or a refused sign-in.
TEST(LoginWidgetTest, ASignOutClearsThePasswordUnlessSigningInAutomatically)
{
    startClean();
    TestApplication &app = application();
    LoginWidget widget;
    Form form(widget);
    const auto signIn = [&](const QString &password) {
        form.password->setText(password);
        form.login->click();
    };
    form.username->setText(QStringLiteral("plink"));
    signIn(QStringLiteral("secret"));
    ASSERT_TRUE(waitUntil([&] { return form.login->isHidden(); }));
    signOut();
    EXPECT_TRUE(form.password->text().isEmpty());
    EXPECT_FALSE(form.login->isEnabled());
    EXPECT_EQ(form.username->text(), QStringLiteral("plink"));

    form.automatic->click();
    signIn(QStringLiteral("secret"));
    ASSERT_TRUE(waitUntil([&] { return form.login->isHidden(); }));
    signOut();
    EXPECT_EQ(form.password->text(), QStringLiteral("secret"));
    EXPECT_TRUE(form.automatic->isChecked());
    EXPECT_TRUE(app.autoLogin());

    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    signIn(QStringLiteral("tavel"));
    ASSERT_TRUE(waitUntil([&] {
        return states.size() > 1
            && states.last().value(0).value<Communicator::State>() == Communicator::COMMUNICATOR_STOPPED;
    }));
    EXPECT_FALSE(form.error->isHidden());
    EXPECT_TRUE(form.automatic->isChecked());
    EXPECT_TRUE(app.autoLogin());
    app.resetLoginCredentialsFor(QStringLiteral("plink"));
}

// Stored credentials with automatic sign-in fill a new form and sign in
// without the user; after a reset of the stored credentials neither happens.
TEST(LoginWidgetTest, StoredCredentialsSignInByThemselvesUntilReset)
{
    startClean();
    TestApplication &app = application();
    ASSERT_TRUE(app.storeLoginCredentials(QStringLiteral("plink"), QStringLiteral("secret"), true));
    {
        LoginWidget widget;
        Form form(widget);
        widget.loadValues();
        EXPECT_EQ(form.username->text(), QStringLiteral("plink"));
        EXPECT_EQ(form.password->text(), QStringLiteral("secret"));
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
        // Sign out only once the form has seen the start (as a user would).
        ASSERT_TRUE(waitUntil([&] { return form.login->isHidden(); }));
        signOut();
    }
    ASSERT_TRUE(app.resetLoginCredentialsFor(QStringLiteral("plink")));
    EXPECT_FALSE(app.autoLogin());
    LoginWidget widget;
    Form form(widget);
    widget.loadValues();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.username->text().isEmpty());
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
}

// The settings dialog's copy offers the reset option once signed in; checking
// it shows the warning.
TEST(LoginWidgetTest, TheResetOptionAppearsOnlyInTheSettingsCopyWhenSignedIn)
{
    startClean();
    LoginWidget main;
    LoginWidget settings;
    settings.setResetOptionVisible(true);
    main.show();
    settings.show();
    Form mainForm(main);
    Form settingsForm(settings);
    ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    ASSERT_TRUE(waitUntil([&] { return !settingsForm.reset->isHidden(); }));
    EXPECT_TRUE(mainForm.reset->isHidden());
    EXPECT_TRUE(settingsForm.resetMessage->isHidden());
    settingsForm.reset->click();
    EXPECT_TRUE(settings.isResetChecked());
    EXPECT_FALSE(settingsForm.resetMessage->isHidden());
    signOut();
    EXPECT_TRUE(settingsForm.reset->isHidden());
}

// A sign-in the user cancels (a sign-out or quit while it runs) ends as the user
// asked: the form is editable again and shows no failure; a failed one before
// it leaves no message behind either.
TEST(LoginWidgetTest, ACancelledSignInShowsNoFailure)
{
    startClean();
    TestApplication &app = application();
    LoginWidget widget;
    widget.show();
    Form form(widget);
    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    auto signIn = [&](const QString &password, bool cancel) {
        states.clear();
        QMetaObject::Connection canceller;
        if (cancel)
            canceller = QObject::connect(
                &app, &OrbilineApplication::communicatorStateChanged, &widget, [&](Communicator::State state) {
                    if (state == Communicator::COMMUNICATOR_STARTING)
                        app.logout();
                });
        form.username->setText(QStringLiteral("plink"));
        form.password->setText(password);
        form.login->click();
        const bool stopped = waitUntil([&] {
            return !states.isEmpty()
                && states.last().value(0).value<Communicator::State>() == Communicator::COMMUNICATOR_STOPPED;
        });
        QObject::disconnect(canceller);
        return stopped;
    };

    ASSERT_TRUE(signIn(QStringLiteral("tavel"), false));
    ASSERT_FALSE(form.error->isHidden());
    ASSERT_TRUE(signIn(QStringLiteral("secret"), true));
    EXPECT_EQ(app.communicator()->GetResult(), CLStatusCode(SC_ABORTED));
    EXPECT_TRUE(form.error->isHidden());
    EXPECT_TRUE(form.error->text().isEmpty());
    EXPECT_FALSE(form.password->property("credentialsError").toBool());
    EXPECT_TRUE(form.username->isEnabled());
    EXPECT_TRUE(form.password->isEnabled());
    EXPECT_TRUE(form.login->isEnabled());
}
