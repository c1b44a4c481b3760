/*
 * Drives one window through a whole session with key events: empty form, sign-in, sign-out. The
 * steps build on each other, since the application object outlives the window and holds the core's
 * state and the stored credentials. After each change the test waits for the core first and then
 * for the window's page.
 */
#include "LumadeskWindow.h"

#include "LoginWidget.h"
#include "TestApplication.h"

#include "../config/FakeInstallSettings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

// The login page signs the test account in; the window follows the core's
// state, which its header shows where there is no tray.
TEST(LumadeskWindowTest, TheLoginPageSignsTheTestAccountInAndTheWindowFollows)
{
    TestApplication &app = application();
    FakeInstallSettings install;
    install.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
    ASSERT_TRUE(app.chooseInstallOperator(install));

    LumadeskWindow window;
    window.loginWidget()->loadValues();
    window.bringWindowToFront();
    ASSERT_EQ(window.currentPage(), LumadeskWindow::PageLogin);
    EXPECT_FALSE(window.windowIcon().isNull());
    // The header label is checked on the condition that there is no tray, so the test ends here on
    // a desktop that has one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto *lineState = window.findChild<QLabel *>(QStringLiteral("lineStateLabel"));
    const auto shown = [](const char *text) { return QCoreApplication::translate("LumadeskWindow", text); };
    ASSERT_NE(lineState, nullptr);
    EXPECT_EQ(lineState->text(), shown("Not signed in"));

    const QList<QLineEdit *> fields = window.loginWidget()->findChildren<QLineEdit *>();
    // The fields are told apart only by their order, and at() needs both to exist.
    ASSERT_EQ(fields.size(), 2);
    QLineEdit *username = fields.at(0);
    QLineEdit *password = fields.at(1);
    auto *loginButton = window.loginWidget()->findChild<QPushButton *>();
    ASSERT_NE(loginButton, nullptr);

    // Typing a user name clears the password; Return with a field empty does nothing.
    password->setText(QStringLiteral("old"));
    // Key events emit textEdited, which setText() does not; "old" gives the clearing something to
    // remove.
    QTest::keyClicks(username, QStringLiteral("plink"));
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(loginButton->isEnabled());
    QTest::keyClick(window.loginWidget(), Qt::Key_Return);
    // Lets queued work run first, so a sign-in wrongly begun by Return could show in the state.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);

    QTest::keyClicks(password, QStringLiteral("secret"));
    EXPECT_TRUE(loginButton->isEnabled());
    QTest::keyClick(window.loginWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    // A failure here does not end the test, so the logout below still runs.
    EXPECT_TRUE(waitUntil([&window] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    EXPECT_TRUE(app.isTestAccount());
    EXPECT_EQ(lineState->text(), shown("Signed in"));

    // Signing in stored the credentials; automatic sign-in stays the user's choice.
    QString stored;
    QString storedPassword;
    EXPECT_TRUE(app.lastLoginCredentials(stored, storedPassword));
    EXPECT_EQ(stored, QStringLiteral("plink"));
    EXPECT_FALSE(app.autoLogin());

    ASSERT_TRUE(app.logout());
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_TRUE(waitUntil([&window] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    // Read without a wait of its own: the label must have changed by the time the page has.
    EXPECT_EQ(lineState->text(), shown("Not signed in"));
}
