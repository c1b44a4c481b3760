// Call windows on a virtual X server, the keys typed through the server (XTest,
// by xdotool), so that they reach the windows the way the server sends them.

#include "LsanSuppressions.h"
#include "LumadeskWindow.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "OpenCallWindows.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QToolButton>

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps the pattern of the
// first font matched for drawn text in a cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

bool startDisplay()
{
    static XvfbDisplay display;
    static const bool started = display.start();
    return started;
}

bool shows(QWidget *call, const char *button)
{
    return !call->findChild<QToolButton *>(QLatin1String(button))->isHidden();
}

SingleCallWidget *windowOf(const LumadeskWindow &window, const QString &number)
{
    for (SingleCallWidget *call : callWindows(window))
        if (call->findChild<QWidget *>(QStringLiteral("remoteNumberLabel"))->property("text").toString() == number)
            return call;
    return nullptr;
}

// Counts the Escape presses that the application receives from the server.
class EscapeCounter : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && event->spontaneous())
            ++presses;
        return false;
    }
};

} // namespace

// Signed in with the "DI-DI" test account; keys typed through the server.
class CallWindowKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(displayStarted) << "Xvfb did not start";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_NO_FATAL_FAILURE(signInWithSimulatedCalls(app, window));
        model = app.callsController()->callsModel();
        calls = app.communicator()->GetCallsOperations();
        ASSERT_NE(calls, nullptr);
        qApp->installEventFilter(&escapes);
    }

    void TearDown() override
    {
        qApp->removeEventFilter(&escapes);
        for (int row = model->rowCount() - 1; row >= 0; --row)
            calls->HangUpCall(model->callId(model->index(row, 0)));
        EXPECT_TRUE(waitUntil([&] { return model->rowCount() == 0; }));
        for (SingleCallWidget *call : callWindows(window))
            call->close();
        EXPECT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    }

    // Escape typed with the pointer over target (where a key goes when no
    // window has the focus); true once the application has it.
    bool typeEscapeOver(QWidget *target)
    {
        const int before = escapes.presses;
        const QPoint centre = target->mapToGlobal(target->rect().center());
        const int moved = QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
        const int typed
            = QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        return moved == 0 && typed == 0 && waitUntil([&] { return escapes.presses > before; });
    }

    const bool displayStarted = startDisplay();
    TestApplication &app = application();
    LumadeskWindow window;
    CallsModel *model = nullptr;
    CallsOperations *calls = nullptr;
    EscapeCounter escapes;
};

// The user closes a missed-call window with Escape; no window has the focus
// then, so the next Escape goes to the call window under the pointer, which is
// not the active window. The calls that ring next keep windows that answer them.
TEST_F(CallWindowKeysTest, AnEscapeAfterAClosedMissedCallLeavesRingingCallsTheirWindows)
{
    window.simulateCallsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == 2; }));
    for (int row = model->rowCount() - 1; row >= 0; --row)
        calls->HangUpCall(model->callId(model->index(row, 0)));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 0; }));
    SingleCallWidget *missed = windowOf(window, QStringLiteral("+390655512304"));
    SingleCallWidget *kept = windowOf(window, QStringLiteral("+390655512303"));
    ASSERT_TRUE(missed && kept && shows(missed, "recallButton"));
    missed->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == missed; }));
    ASSERT_TRUE(typeEscapeOver(missed));
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).size() == 1; }));

    window.simulateCallsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == 2 && shows(kept, "acceptButton"); }));
    SingleCallWidget *ringing = windowOf(window, QStringLiteral("+390655512304"));
    ASSERT_NE(ringing, nullptr);
    ASSERT_TRUE(shows(ringing, "acceptButton"));
    for (SingleCallWidget *call : {ringing, kept})
        ASSERT_TRUE(typeEscapeOver(call));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(callWindows(window).size(), 2);
    EXPECT_EQ(model->rowCount(), 2) << "neither call rejected";
    for (SingleCallWidget *call : {ringing, kept}) {
        EXPECT_TRUE(call->isVisible());
        QTest::mouseClick(call->findChild<QToolButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return shows(call, "holdCheckButton"); }));
    }
}
