#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "LsanSuppressions.h"
#include "NumpadWidget.h"
#include "OperatorManager.h"
#include "ScreenshotCompare.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

// A call window in each of its states and the numpad under a real X server,
// compared with the stored reference images (ScreenshotCompare.h). The
// windows are drawn without being shown, so that no window manager or pointer
// position changes them.

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps its first match.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

using namespace screenshots;

const QSize kCallWindowSize(420, 72);
const QSize kNumpadSize(240, 300);

QImage shoot(QWidget &widget, const QSize &size)
{
    widget.setFixedSize(size);
    return widget.grab().toImage();
}

} // namespace

TEST(CallScreenshotTest, CallWindowsInEachStateAndTheNumpadMatchTheirReferences)
{
    display();
    TestApplication &app = application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_DI_DI));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    CallsModel *model = app.callsController()->callsModel();
    CallsOperations *calls = app.communicator()->GetCallsOperations();
    ASSERT_NE(calls, nullptr);
    SingleCallWidget::Services services;
    services.callsModel = model;
    services.communicator = app.communicator();
    services.soundController = app.soundController();
    services.contacts = app.addressBookController()->addressBookModel();

    // Drawn before the service's report of the call is served.
    const QModelIndex placed = model->makeCall(QStringLiteral("5551234"));
    ASSERT_TRUE(placed.isValid());
    SingleCallWidget outgoing(placed, services);
    expectMatches(shoot(outgoing, kCallWindowSize), QStringLiteral("call-calling"));
    ASSERT_TRUE(waitUntil([&] { return model->callState(placed) == CallsModel::CALL_STATE_CONNECTED; }));
    expectMatches(shoot(outgoing, kCallWindowSize), QStringLiteral("call-active"));
    ASSERT_TRUE(calls->HoldCall(model->callId(placed), true));
    ASSERT_TRUE(waitUntil([&] { return model->callState(placed) == CallsModel::CALL_STATE_HOLD; }));
    expectMatches(shoot(outgoing, kCallWindowSize), QStringLiteral("call-held"));

    calls->GenerateDemoCalls();
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; }));
    SingleCallWidget ringing(model->index(1, 0), services);
    expectMatches(shoot(ringing, kCallWindowSize), QStringLiteral("call-ringing"));
    ASSERT_TRUE(calls->HangUpCall(model->callId(model->index(1, 0))));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 2; }));
    // The call-back button takes clicks after a moment: shown as it then looks.
    ASSERT_TRUE(
        waitUntil([&] { return ringing.findChild<QToolButton *>(QStringLiteral("recallButton"))->isEnabled(); }));
    expectMatches(shoot(ringing, kCallWindowSize), QStringLiteral("call-missed"));

    NumpadWidget numpad;
    numpad.findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(QStringLiteral("+351 21"));
    expectMatches(shoot(numpad, kNumpadSize), QStringLiteral("numpad"));
    // The field's clear button fades in; Qt 5 leaks a fade cut short by the pad's end.
    QTest::qWait(500);

    for (int row = model->rowCount() - 1; row >= 0; --row)
        calls->HangUpCall(model->callId(model->index(row, 0)));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 0; }));
    ASSERT_TRUE(app.logout());
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
}
