#include "LumadeskWindow.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "OpenCallWindows.h"
#include "OperatorManager.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <functional>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

SingleCallWidget *windowOf(const LumadeskWindow &window, const QString &number)
{
    for (SingleCallWidget *call : callWindows(window))
        if (call->findChild<QWidget *>(QStringLiteral("remoteNumberLabel"))->property("text").toString() == number)
            return call;
    return nullptr;
}

bool shows(QWidget *call, const char *button)
{
    return !call->findChild<QToolButton *>(QLatin1String(button))->isHidden();
}

} // namespace

// Signed in with the test account, the main window opens one call window per
// call: placed, handed over or ringing; a missed-call window adopts the next
// call from its number.
TEST(CallWindowsTest, EachNewCallGetsItsWindow)
{
    TestApplication &app = application();
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_DI_DI));
    QCoreApplication::processEvents();
    LumadeskWindow window;
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    CallsModel *model = app.callsController()->callsModel();
    CallsOperations *calls = app.communicator()->GetCallsOperations();
    ASSERT_NE(calls, nullptr);

    window.lyncMakeCall(QStringLiteral("5551234"));
    ASSERT_EQ(callWindows(window).size(), 1);
    SingleCallWidget *placed = callWindows(window).first();
    EXPECT_TRUE(placed->isVisible());
    EXPECT_TRUE(placed->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_TRUE(waitUntil([&] { return shows(placed, "holdCheckButton"); }));
    EXPECT_TRUE(placed->windowTitle().startsWith(QStringLiteral("Active")));
    window.lyncMakeCall(QStringLiteral("5551234"));
    EXPECT_EQ(callWindows(window).size(), 1) << "already in conversation with the number";

    // Ringing calls pop up their windows.
    window.simulateCallsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == 3; }));
    SingleCallWidget *carla = windowOf(window, QStringLiteral("+390655512303"));
    SingleCallWidget *other = windowOf(window, QStringLiteral("+390655512304"));
    ASSERT_TRUE(carla && other);
    EXPECT_TRUE(shows(carla, "acceptButton"));
    QTest::mouseClick(carla->findChild<QToolButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shows(carla, "holdCheckButton"); }));

    // The other caller gives up, then calls again: the missed-call window takes the call.
    ASSERT_TRUE(calls->HangUpCall(model->callId(model->index(2, 0))));
    ASSERT_TRUE(waitUntil([&] { return shows(other, "recallButton"); }));
    EXPECT_EQ(other->windowTitle(), QStringLiteral("1 Missed call(s)"));
    calls->HangUpCall(model->callId(model->index(1, 0)));
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).size() == 2; })) << "Carla's window went";
    window.simulateCallsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == 3 && shows(other, "acceptButton"); }));
    EXPECT_EQ(windowOf(window, QStringLiteral("+390655512304")), other);

    // Ending every call closes and deletes the placed call's window; the two
    // unanswered calls leave missed-call windows, which close at once.
    for (int row = model->rowCount() - 1; row >= 0; --row)
        calls->HangUpCall(model->callId(model->index(row, 0)));
    ASSERT_TRUE(waitServingDeletes([&] { return model->rowCount() == 0 && callWindows(window).size() == 2; }));
    EXPECT_EQ(other->windowTitle(), QStringLiteral("2 Missed call(s)"));
    for (SingleCallWidget *missed : callWindows(window)) {
        EXPECT_TRUE(shows(missed, "recallButton"));
        missed->close();
    }
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));

    ASSERT_TRUE(app.logout());
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
}
