#include "LsanSuppressions.h"
#include "LumadeskWindow.h"

#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "EventDispatcher.h"
#include "IncomingCallEvent.h"
#include "OpenCallWindows.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>
#include <string>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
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

// The top-level widgets by class name: a call window brings its own pop-ups
// (dial pad, transfer, options menu), which are top-level widgets too.
std::map<std::string, int> topLevelClasses()
{
    std::map<std::string, int> classes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        ++classes[widget->metaObject()->className()];
    return classes;
}

} // namespace

// Signed in with the test account of the "DI-DI" profile, whose mock back-end
// rings two calls on "Simulate calls".
class CallWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signInWithSimulatedCalls(app, window));
        model = app.callsController()->callsModel();
        calls = app.communicator()->GetCallsOperations();
        ASSERT_NE(calls, nullptr);
    }

    void TearDown() override
    {
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    }

    TestApplication &app = application();
    LumadeskWindow window;
    CallsModel *model = nullptr;
    CallsOperations *calls = nullptr;
};

// The main window opens one call window per call: placed, handed over or
// ringing; a missed-call window adopts the next call from its number.
TEST_F(CallWindowsTest, EachNewCallGetsItsWindow)
{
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
}

// A call that reaches the line twice, as a registrar forks it to each contact
// of a line registered twice, rings in one window; when the caller gives up,
// the window stops ringing and offers no answer any more.
TEST_F(CallWindowsTest, ACallOfferedTwiceRingsInOneWindowThatFollowsIt)
{
    const IncomingCallInfo offered(CLString(u"forked-call@127.0.0.1"), CLInteger(-1),
        CLDateTime(CLDateTime::currentTimeMillis()), CLString(u"<sip:+351210000002@lumadesk.test>"),
        IncomingCallInfo::SOURCE_OFFERED, IncomingCallInfo::KIND_RINGING_HERE, 10, CLString());
    EventDispatcher *events = app.communicator()->GetEventDispatcher();
    events->Post(IncomingCallEvent(offered, 1, 0));
    events->Post(IncomingCallEvent(offered, 1, 0));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() > 0; }));
    // The second offer was posted right behind the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 1);
    ASSERT_EQ(callWindows(window).size(), 1);
    SingleCallWidget *ringing = callWindows(window).first();
    EXPECT_TRUE(shows(ringing, "acceptButton"));

    // The caller cancels: the service removes the offer once.
    events->Post(IncomingCallEvent(offered, 3, 487));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 0; }));
    ASSERT_EQ(callWindows(window).size(), 1);
    EXPECT_FALSE(shows(ringing, "acceptButton"));
    EXPECT_FALSE(shows(ringing, "hangupButton"));
    EXPECT_EQ(ringing->windowTitle(), QStringLiteral("1 Missed call(s)"));
    ringing->close();
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
}

// A number the user dialled, of no contact, titles its call window.
TEST_F(CallWindowsTest, ADialledNumberWithoutAContactNamesItsCall)
{
    const auto shownName = [](QWidget *call) {
        return call->findChild<QWidget *>(QStringLiteral("displayNameLabel"))->property("text").toString();
    };
    window.lyncMakeCall(QStringLiteral("5551234"));
    ASSERT_EQ(callWindows(window).size(), 1);
    SingleCallWidget *placed = callWindows(window).first();
    EXPECT_EQ(shownName(placed), QStringLiteral("5551234"));
    ASSERT_TRUE(waitUntil([&] { return shows(placed, "holdCheckButton"); }));
    EXPECT_EQ(shownName(placed), QStringLiteral("5551234"));
    ASSERT_TRUE(calls->HangUpCall(model->callId(model->index(0, 0))));
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
}

// Ten minutes of a call: the window's duration, its title and state label,
// changes once a second, each change a layout pass; the window stays where it
// is, whatever the parity of its width and height.
TEST_F(CallWindowsTest, ACallWindowStaysPutThroughItsCall)
{
    window.lyncMakeCall(QStringLiteral("5551234"));
    ASSERT_EQ(callWindows(window).size(), 1);
    SingleCallWidget *call = callWindows(window).first();
    ASSERT_TRUE(waitUntil([&] { return shows(call, "holdCheckButton"); }));
    auto *state = call->findChild<QLabel *>(QStringLiteral("callStateLabel"));
    ASSERT_NE(state, nullptr);
    const QString stateText = model->index(0, 0).data(CallsModel::CallStateTextRole).toString();
    const QSize natural = call->size();
    const QSize shapes[] = {natural, natural + QSize(1, 0), natural + QSize(0, 1), natural + QSize(1, 1)};
    for (const QSize &shape : shapes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(shape.width()).arg(shape.height()).toStdString());
        call->resize(shape);
        QCoreApplication::processEvents();
        const QRect placed = call->frameGeometry();
        ASSERT_EQ(call->size(), shape);
        // The call's own duration changes the title too, whenever its timer comes
        // round in the events served below: the label is looked at before them.
        int labelsNotFollowing = 0;
        for (int second = 1; second <= 600; ++second) {
            const QString title = stateText + SingleCallWidget::durationText(second);
            call->setWindowTitle(title);
            labelsNotFollowing += state->text() != title;
            QCoreApplication::postEvent(call, new QEvent(QEvent::LayoutRequest));
            QCoreApplication::processEvents();
            if (call->frameGeometry() != placed) {
                ADD_FAILURE() << "after " << second << " s at " << call->frameGeometry().x() << ","
                              << call->frameGeometry().y();
                break;
            }
        }
        EXPECT_EQ(labelsNotFollowing, 0);
    }
    ASSERT_TRUE(calls->HangUpCall(model->callId(model->index(0, 0))));
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
}

// A long day of calls leaves no widgets behind: rounds of ringing calls that are
// answered (with the dial pad and transfer pop-ups shown) and hung up, rejected,
// or abandoned by the caller and their missed-call windows closed by the user,
// each end with the same top-level widgets as the round before.
TEST_F(CallWindowsTest, CallsThatComeAndGoLeaveNoWidgetsBehind)
{
    const auto click = [](QWidget *call, const char *button) {
        QTest::mouseClick(call->findChild<QToolButton *>(QLatin1String(button)), Qt::LeftButton);
    };

    std::map<std::string, int> afterFirstRound;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        window.simulateCallsAction()->trigger();
        ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == 2; }));
        SingleCallWidget *answered = windowOf(window, QStringLiteral("+390655512303"));
        SingleCallWidget *other = windowOf(window, QStringLiteral("+390655512304"));
        ASSERT_TRUE(answered && other);
        click(answered, "acceptButton");
        ASSERT_TRUE(waitUntil([&] { return shows(answered, "holdCheckButton"); }));
        for (const char *entry : {"&Show Dialpad", "&Transfer"}) {
            for (QAction *action : answered->actions())
                if (action->text() == QLatin1String(entry))
                    action->trigger();
        }
        if (round % 2 == 0) {
            click(other, "hangupButton"); // rejected: the window goes with the row
        } else {
            ASSERT_TRUE(calls->HangUpCall(model->callId(model->index(1, 0))));
            ASSERT_TRUE(waitUntil([&] { return shows(other, "recallButton"); }));
            other->close();
        }
        click(answered, "hangupButton");
        ASSERT_TRUE(waitServingDeletes([&] { return model->rowCount() == 0 && callWindows(window).isEmpty(); }));
        // Qt creates some helpers once, on first use, and keeps them.
        if (round == 0)
            afterFirstRound = topLevelClasses();
        else
            EXPECT_EQ(topLevelClasses(), afterFirstRound);
    }
}
