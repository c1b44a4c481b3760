/*
 * Drives the application object through its operator choice, credentials, core events and two
 * kinds of quit, checking each against the core's own state or the signals that come out. The
 * tests take the object from application() and change it for good, so their order matters: the
 * first needs a core with no current operator and leaves one chosen. Later tests that sign in or
 * store credentials choose an operator first, which also succeeds when one is already set. Events
 * are posted straight to the core's dispatcher, and the Qt loop is then served so that the
 * resulting signals can be counted.
 */
#include "OrbilineApplication.h"
#include "ServiceId.h"

#include "CLBoolean.h"
#include "CommunicatorEventTypes.h"
#include "EventDispatcher.h"
#include "LyncStateEvent.h"
#include "OperatorManager.h"

#include "TestApplication.h"

#include "../config/FakeInstallSettings.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

namespace {

void postEvent(const CommunicatorEvent &event)
{
    // Serving the Qt events before returning lets callers check the signals right after, without a
    // wait of their own.
    application().communicator()->GetEventDispatcher()->Post(event);
    QCoreApplication::processEvents();
}

// The message-waiting event as the call service posts it: key 0 the number of messages.
class MessagesWaitingEvent : public CommunicatorEvent
{
public:
    explicit MessagesWaitingEvent(int messages)
        : CommunicatorEvent(CommunicatorEventTypes::VoicemailEvent)
    {
        Put(0, new CLInteger(messages));
    }
};

// Operator 0 is taken only if none is current. After an earlier choice the call still returns true
// and that operator stays, so callers may rely on having an operator but not on which one.
bool chooseFirstOperator(OrbilineApplication &app)
{
    FakeInstallSettings install;
    install.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
    return app.chooseInstallOperator(install);
}

} // namespace

TEST(OrbilineApplicationTest, TheInstallersOperatorIsChosenOnlyFromAValidNumber)
{
    OrbilineApplication &app = application();
    auto *operators = app.communicator()->GetService<OperatorManager>(kOperatorServiceId);
    ASSERT_NE(operators, nullptr);
    // A choice made earlier would make every call below return true, the rejected rows included.
    ASSERT_FALSE(operators->HasCurrentOperator());

    struct Case
    {
        const char *operatorText; // null: absent
        const char *language;
        bool chosen;
    };
    // The accepted row has to stay last: once "2" is chosen, any later row would return true
    // whatever its text.
    const Case cases[] = {
        {nullptr, "es_ES", false},
        {"4", "es_ES", false},
        {"-1", "", false},
        {"two", "", false},
        {"2", "es_ES", true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.operatorText ? test.operatorText : "absent");
        FakeInstallSettings install;
        // A null text leaves the key out altogether, which is a different case from an empty
        // value.
        if (test.operatorText)
            install.values.insert(QStringLiteral("InstallOperator"), QString::fromUtf8(test.operatorText));
        install.values.insert(QStringLiteral("InstallLanguage"), QString::fromUtf8(test.language));
        EXPECT_EQ(app.chooseInstallOperator(install), test.chosen);
        // A rejected value must also leave no operator behind, so the next row starts from the
        // same state.
        EXPECT_EQ(operators->HasCurrentOperator(), test.chosen);
    }
    int opCo = -1;
    ASSERT_TRUE(operators->GetCurrentOpCoIndex(&opCo));
    EXPECT_EQ(opCo, OperatorManager::OPCO_KS_ES);
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("es_ES"));

    // Once chosen, the installer's values are not asked again.
    FakeInstallSettings later;
    later.values.insert(QStringLiteral("InstallOperator"), QStringLiteral("0"));
    EXPECT_TRUE(app.chooseInstallOperator(later));
    // The true result alone would not tell a skipped read from a second choice; the read count
    // does.
    EXPECT_EQ(later.reads, 0);
}

TEST(OrbilineApplicationTest, EmptyCredentialsNeverReachTheCore)
{
    OrbilineApplication &app = application();
    QSignalSpy states(&app, &OrbilineApplication::communicatorStateChanged);
    EXPECT_FALSE(app.login(QString(), QStringLiteral("x")));
    EXPECT_FALSE(app.login(QStringLiteral("plink"), QString()));
    EXPECT_FALSE(app.storeLoginCredentials(QString(), QStringLiteral("x"), true));
    // A state change still queued would show only after this, so the checks below would otherwise
    // pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(states.count(), 0);
}

TEST(OrbilineApplicationTest, CoreEventsBecomeSignals)
{
    OrbilineApplication &app = application();
    QSignalSpy messages(&app, &OrbilineApplication::messageWaitingIndication);
    postEvent(MessagesWaitingEvent(3));
    postEvent(MessagesWaitingEvent(0));
    // Fatal on a wrong count, as the at() calls below would index past the end. The counts 3 and 0
    // arrive as true and false.
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.at(0).at(0).toBool());
    EXPECT_FALSE(messages.at(1).at(0).toBool());

    // One list takes both signals, since separate spies would count them but not show which came
    // first.
    QList<QString> order;
    QObject::connect(&app, &OrbilineApplication::lyncStateChanged, &app,
        [&order](bool ready) { order.append(ready ? QStringLiteral("ready") : QStringLiteral("not ready")); });
    QObject::connect(
        &app, &OrbilineApplication::lyncIntegrationFailed, &app, [&order] { order.append(QStringLiteral("failed")); });
    postEvent(LyncStateEvent(false, true));
    postEvent(LyncStateEvent(true));
    EXPECT_EQ(order, (QList<QString> {QStringLiteral("not ready"), QStringLiteral("failed"), QStringLiteral("ready")}));
    // The lambdas hold a reference to the local list while app outlives this test, so a later
    // signal would write to a destroyed list. The null slot drops every connection of that signal
    // from app to itself.
    QObject::disconnect(&app, &OrbilineApplication::lyncStateChanged, &app, nullptr);
    QObject::disconnect(&app, &OrbilineApplication::lyncIntegrationFailed, &app, nullptr);
}

TEST(OrbilineApplicationTest, StoredCredentialsSignInAutomaticallyOnlyByChoiceUntilReset)
{
    OrbilineApplication &app = application();
    ASSERT_TRUE(chooseFirstOperator(app));

    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        QSignalSpy saved(&app, &OrbilineApplication::loginCredentialsSaved);
        ASSERT_TRUE(app.storeLoginCredentials(QStringLiteral("plink"), QStringLiteral("secret"), automatic));
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(app.autoLogin(), automatic);
        QString username;
        QString password;
        ASSERT_TRUE(app.lastLoginCredentials(username, password));
        EXPECT_EQ(username, QStringLiteral("plink"));
        EXPECT_EQ(password, QStringLiteral("secret"));

        // Only the automatic round proves that the reset clears the flag; in the first round it
        // was false already.
        app.resetLoginCredentialsFor(QStringLiteral("plink"));
        EXPECT_FALSE(app.autoLogin());
        EXPECT_FALSE(app.lastLoginCredentials(username, password));
    }
}

// Runs last in the program: the forced quit leaves the core to the shutdown.
TEST(OrbilineApplicationTest, TheTestAccountSignsInAndQuitsGracefullyThenForced)
{
    OrbilineApplication &app = application();
    ASSERT_TRUE(chooseFirstOperator(app));

    QSignalSpy started(&app, &OrbilineApplication::communicatorStarted);
    // The mixed case is deliberate: "PLink" must still count as the test account.
    ASSERT_TRUE(app.login(QStringLiteral("PLink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_TRUE(waitUntil([&started] { return started.count() == 1; }));
    EXPECT_TRUE(app.isTestAccount());

    // Graceful: the quit waits for the core to stop.
    QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
    EXPECT_EQ(runUntilQuit(app), 0);
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);

    // A quit while the graceful one is under way is forced: the loop ends at once.
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    QTimer::singleShot(0, &app, &OrbilineApplication::exitApplication);
    EXPECT_EQ(runUntilQuit(app), 0);
    // Both quits end the loop with 0, so the state tells them apart: the graceful one left the
    // core stopped, this one leaves it started.
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STARTED);

    // The shutdown stops what the forced quit left running.
    EXPECT_TRUE(app.shutdownCore(OrbilineApplication::ShutdownTimeoutMs));
    EXPECT_EQ(app.communicator()->GetState().state, Communicator::COMMUNICATOR_STOPPED);
}
