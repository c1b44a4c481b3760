#include "LsanSuppressions.h"
#include "LumadeskWindow.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "LoggedInWidget.h"

#include "OperatorManager.h"
#include "ScreenshotCompare.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The login page and the "Loading..." page at each font size under a real X
// server, compared with the stored reference images (ScreenshotCompare.h).

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace screenshots;

const QSize kWindowSize(360, 480);
// Away from the pointer, which Xvfb puts in the middle of its screen: a
// hovered field would be drawn in its hover colour.
const QPoint kWindowPosition(0, 0);

QImage shoot(LumadeskWindow &window)
{
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

void setUpLook()
{
    display();
    TestApplication &app = application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_UK));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
}

} // namespace

TEST(ScreenshotTest, TheLoginAndLoadingPagesMatchTheirReferencesAtEachFontSize)
{
    setUpLook();
    TestApplication &app = application();
    const std::pair<OrbilineApplication::FontSize, const char *> sizes[] = {
        {OrbilineApplication::FONT_SIZE_100, "100"},
        {OrbilineApplication::FONT_SIZE_110, "110"},
        {OrbilineApplication::FONT_SIZE_125, "125"},
        {OrbilineApplication::FONT_SIZE_150, "150"},
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.second);
        ASSERT_TRUE(app.setFontSize(size.first));
        LumadeskWindow window;
        window.setFixedSize(kWindowSize);
        window.move(kWindowPosition);
        window.bringWindowToFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        expectMatches(shoot(window), QStringLiteral("login-%1").arg(QLatin1String(size.second)));
        window.communicatorStateChanged(Communicator::COMMUNICATOR_STARTING);
        expectMatches(shoot(window), QStringLiteral("loading-%1").arg(QLatin1String(size.second)));
    }
}

// The comparison is no formality: a style sheet Qt cannot parse (and so drops)
// must fail it.
TEST(ScreenshotTest, ABrokenStyleSheetDoesNotMatch)
{
    setUpLook();
    TestApplication &app = application();
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
    const QImage reference(referencePath(QStringLiteral("login-100")));
    ASSERT_FALSE(reference.isNull());
    // An unquoted '@' in an image URL was once enough for Qt to drop every rule.
    app.setStyleSheet(QStringLiteral("QSlider::handle { image: url(:/images/a@2x.png); }\n") + app.styleSheet());
    LumadeskWindow window;
    window.setFixedSize(kWindowSize);
    window.move(kWindowPosition);
    window.bringWindowToFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GT(changedShare(shoot(window), reference), kMaxChangedShare);
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
}

// The logged-in panel of the signed-in test account: the tabs, the empty
// pages the views join later and the status bar, its header menu open; then with unconditional
// forwarding, which the style sheet marks on the indicator.
TEST(ScreenshotTest, TheLoggedInPanelMatchesItsReferences)
{
    setUpLook();
    TestApplication &app = application();
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
    LumadeskWindow window;
    window.setFixedSize(kWindowSize);
    window.move(kWindowPosition);
    window.bringWindowToFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    LoggedInWidget *panel = window.loggedInWidget();
    ASSERT_TRUE(panel->cfwIndicator()->isVisible());
    panel->updateDndState(CallsModel::DND_STATE_OFF);
    const QImage plain = shoot(window);
    expectMatches(plain, QStringLiteral("logged-in-100"));

    // Xvfb has no tray: the program's menu opens from the header's button,
    // with the test account's entries.
    QToolButton *button = window.menuButton();
    ASSERT_NE(button, nullptr);

    // The menu is its own window that may reach past the window's edge: the
    // screen's corner holds both.
    QImage shot;
    QTimer::singleShot(0, [&] {
        QMenu *menu = window.trayMenu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QCoreApplication::processEvents();
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, 0, 0, kWindowSize.width() + 240, kWindowSize.height())
                   .toImage();
        menu->close();
    });
    button->showMenu();
    ASSERT_FALSE(shot.isNull());
    expectMatches(shot, QStringLiteral("logged-in-menu-100"));

    CallsOperations *operations = app.communicator()->GetCallsOperations();
    ASSERT_NE(operations, nullptr);
    QSignalSpy changed(app.callsController()->callsModel(), &CallsModel::cfwSettingsChanged);
    CallsForwardingSettings immediate;
    immediate.enabled = true;
    immediate.number = QStringLiteral("1001");
    ASSERT_EQ(operations->SetCallsForwardingSettings(CallsForwardingSettings::TYPE_UNCONDITIONAL, immediate).code(), 0);
    ASSERT_TRUE(waitUntil([&] { return panel->cfwIndicator()->property("immediateEnabled").toBool(); }));
    const QImage forwarding = shoot(window);
    expectMatches(forwarding, QStringLiteral("logged-in-forwarding-100"));
    // The indicator is small beside the tolerance: its own area must change.
    const QRect indicator(panel->cfwIndicator()->mapTo(&window, QPoint()), panel->cfwIndicator()->size());
    EXPECT_GT(changedShare(forwarding.copy(indicator), plain.copy(indicator)), 0.5);

    immediate.enabled = false;
    immediate.number.clear();
    operations->SetCallsForwardingSettings(CallsForwardingSettings::TYPE_UNCONDITIONAL, immediate);
    ASSERT_TRUE(app.logout());
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
}
