/*
 * Checks the calls model against a mock call service: rows for placed, incoming and spontaneous
 * calls, their names and states, do not disturb, call forwarding and the effect of signing out. A
 * request changes the model at once, while the service's answer waits in a queue until drain(), so
 * many tests look at the state on both sides of a drain. The second fixture reuses the first but
 * puts a scripted Lync contact book in place before anything is built, to test names that arrive
 * late.
 */
#include "CallsModel.h"
#include "ActiveCallEvent.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactDisplayInfo.h"
#include "CallsController.h"
#include "CallsForwardingEvent.h"
#include "CallsOperations.h"
#include "ErrorLogController.h"
#include "ErrorLogModel.h"
#include "EventDispatcher.h"
#include "RecentCallsModel.h"
#include "ScriptedBackends.h"

#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The calls model of the application over the test account's mock call back-end.
class CallsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        m_errorLog.reset(new ErrorLogController(m_core->communicator()));
        m_addressBook.reset(new AddressBookController(m_core->communicator()));
        m_controller.reset(new CallsController(m_core->communicator(), m_addressBook->addressBookModel()));
        // Watches the model from before the sign-in and aborts the run as soon as a row change or
        // index breaks the rules of Qt's item models.
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        ASSERT_TRUE(m_core->signIn());
        // The calls service is there during a session only, so this guards the tests that call it
        // directly.
        ASSERT_NE(calls(), nullptr);
    }

    void TearDown() override
    {
        // The tester goes before the model it watches, and the controllers go before the
        // communicator they were built on.
        m_tester.reset();
        m_controller.reset();
        m_addressBook.reset();
        m_errorLog.reset();
        m_core.reset();
    }

    CallsModel *model() { return m_controller->callsModel(); }
    CallsOperations *calls() { return m_core->communicator()->GetCallsOperations(); }
    void drain() { QueuedPoster::DrainAll(); }
    // Looks the index up anew on every read, so it stays right after rows were added or removed.
    QString text(int row, int role = Qt::DisplayRole) { return model()->index(row, 0).data(role).toString(); }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<ErrorLogController> m_errorLog;
    std::unique_ptr<AddressBookController> m_addressBook;
    std::unique_ptr<CallsController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace

TEST_F(CallsModelTest, PlacedCallsGetOneRowEachWithTheirStateAndAddressBookName)
{
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Rita"), QStringLiteral("Moreno"), {"5551234"}).isValid());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }));
    QSignalSpy busy(model(), &CallsModel::lyncBusyChanged);

    // Starts as true so that the check below proves makeCall() wrote the value.
    bool already = true;
    const QModelIndex first = model()->makeCall(QStringLiteral("5551234"), &already);
    ASSERT_TRUE(first.isValid());
    EXPECT_FALSE(already);
    EXPECT_EQ(text(0), QStringLiteral("Rita Moreno (Calling...)")) << "named before the service reports";
    EXPECT_FALSE(first.data(CallsModel::CallStartTimeRole).isValid()) << "no active call yet";
    drain();
    EXPECT_EQ(model()->callState(first), CallsModel::CALL_STATE_CONNECTED);
    EXPECT_EQ(text(0, CallsModel::CallStateTextRole), QStringLiteral("Active"));
    EXPECT_FALSE(model()->callId(first).isEmpty());
    // Id and index must lead back to each other. The id comes from the service and is known once
    // the call has been reported.
    EXPECT_EQ(model()->callIndex(model()->callId(first)), first);
    EXPECT_TRUE(first.data(CallsModel::CallStartTimeRole).toDateTime().isValid());
    EXPECT_EQ(first.data(AbstractContactsModel::LocalContactRole).toBool(), true);
    ASSERT_EQ(busy.size(), 1);
    EXPECT_TRUE(busy.at(0).at(0).toBool());

    // The same number again: the row in conversation, unless a new call is forced.
    EXPECT_EQ(model()->makeCall(QStringLiteral("5551234"), &already), first);
    EXPECT_TRUE(already);
    EXPECT_EQ(model()->rowCount(), 1);
    // The third argument forces a second call to the number. The flag still reports the
    // conversation that exists, so true does not mean that the returned row is an old one.
    const QModelIndex forced = model()->makeCall(QStringLiteral("5551234"), &already, true);
    ASSERT_TRUE(forced.isValid());
    EXPECT_TRUE(already);
    EXPECT_EQ(model()->rowCount(), 2);
    drain();
    ASSERT_TRUE(model()->terminate(forced));
    drain();
    // The index in first is a plain one and is used again below. That works because its row stays
    // row 0 when the forced call beneath it goes.
    ASSERT_EQ(model()->rowCount(), 1);

    // On hold it no longer counts as the number's call.
    ASSERT_TRUE(calls()->HoldCall(model()->callId(first), true));
    drain();
    EXPECT_EQ(text(0, CallsModel::CallStateTextRole), QStringLiteral("On hold"));
    // The held call does not count as the number's conversation, so a new row is made without
    // forcing and the flag is false.
    const QModelIndex second = model()->makeCall(QStringLiteral("5551234"), &already);
    ASSERT_TRUE(second.isValid());
    EXPECT_FALSE(already);

    // The row limit (CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE) refuses a third call.
    m_core->configuration().SetIntValue(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, 2, false);
    // Two rows exist, the held call and the new one, which reaches the limit of 2. The refusal
    // gives an invalid index and adds no row.
    EXPECT_FALSE(model()->makeCall(QStringLiteral("777")).isValid());
    EXPECT_EQ(model()->rowCount(), 2);

    drain();
    // Ends the lower row first, so that row 0 keeps its place whatever happens to row 1.
    ASSERT_TRUE(model()->terminate(model()->index(1, 0)));
    ASSERT_TRUE(model()->terminate(model()->index(0, 0)));
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    // Busy is reported when the first call starts and when the last one ends, not per call: three
    // calls gave two signals.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    // Refused for the empty number and not for the limit, since no row is left at this point.
    EXPECT_FALSE(model()->makeCall(QString()).isValid());
}

TEST_F(CallsModelTest, IncomingCallsRingAreAnsweredAndRejectedThroughTheService)
{
    QSignalSpy incoming(model(), &CallsModel::incomingCallAdded);
    calls()->GenerateDemoCalls();
    drain();
    ASSERT_EQ(incoming.size(), 2);
    ASSERT_EQ(model()->rowCount(), 2);
    const QModelIndex carla = model()->index(0, 0);
    // The offered calls keep the service's order, so row 0 is the caller with a signalled name and
    // row 1 the one with a bare number.
    EXPECT_EQ(model()->callDirection(carla), CallsModel::CALL_DIRECTION_INCOMING);
    EXPECT_EQ(text(0), QStringLiteral("Carla Neri (Ringing...)")) << "the signalled name without a contact";
    EXPECT_EQ(text(0, CallsModel::RemoteNumberRole), QStringLiteral("+390655512303"));
    EXPECT_FALSE(carla.data(AbstractContactsModel::ContactRole).isValid()) << "not an active call yet";
    EXPECT_EQ(text(1), QStringLiteral("+390655512304 (Ringing...)"));

    // A contact saved for the ringing number names the row.
    QSignalSpy updated(model(), &CallsModel::contactUpdated);
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Zoe"), QString(), {"+390655512304"}).isValid());
    // The model looks the saved contact up later, so the new name is awaited through the signal
    // instead of being read right after saving.
    ASSERT_TRUE(RunEventsUntil([&] { return updated.size() > 0; }));
    EXPECT_EQ(text(1), QStringLiteral("Zoe (Ringing...)"));

    ASSERT_TRUE(model()->answer(carla));
    // Set by answer() itself, before the service has replied; the drain then brings the connected
    // state.
    EXPECT_EQ(model()->callState(carla), CallsModel::CALL_STATE_CONNECTING);
    drain();
    ASSERT_EQ(model()->rowCount(), 2) << "answered here, the removed offer keeps its row";
    EXPECT_EQ(model()->callState(model()->index(0, 0)), CallsModel::CALL_STATE_CONNECTED);
    EXPECT_FALSE(model()->index(0, 0).data(AbstractContactsModel::ContactRole).isValid())
        << "no contact has the number";
    // This row already shows Zoe's name, yet the contact roles stay empty until a call is active.
    EXPECT_TRUE(model()->index(1, 0).data(AbstractContactsModel::LocalContactRole).isNull()) << "still ringing";
    // A row that does not exist is refused with false.
    EXPECT_FALSE(model()->answer(model()->index(5, 0)));

    // On a ringing row terminate() rejects the offer, and the row leaves once the service has
    // confirmed it.
    ASSERT_TRUE(model()->terminate(model()->index(1, 0)));
    drain();
    ASSERT_EQ(model()->rowCount(), 1) << "a rejected offer goes";
    EXPECT_EQ(text(0), QStringLiteral("Carla Neri (Active)"));
}

TEST_F(CallsModelTest, DoNotDisturbWaitsForConfirmationAndLogsATimeOut)
{
    QSignalSpy changed(model(), &CallsModel::dndStateChanged);
    ASSERT_TRUE(model()->setDoNotDisturb(true).isSuccess());
    // Pending is a flag combined with the state asked for, so views can show the target while the
    // answer is outstanding.
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_PENDING | CallsModel::DND_STATE_ON);
    drain();
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_ON);
    // One signal for pending and on, one for the confirmed on. Asking again for the state already
    // reached adds none.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_TRUE(model()->setDoNotDisturb(true).isSuccess());
    EXPECT_EQ(changed.size(), 2) << "already on: nothing asked";

    // No confirmation in time: an error state and an error-log entry.
    ASSERT_TRUE(model()->setDoNotDisturb(false).isSuccess());
    // Called directly instead of waiting for the timer. No drain has run since the request, so its
    // confirmation is still in the queue and the time-out comes first.
    model()->onDndStateChangeTimeout();
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_ERROR);
    drain();
    ASSERT_GE(m_errorLog->errorLogModel()->rowCount(), 1);
    EXPECT_EQ(m_errorLog->errorLogModel()->index(0, 1).data().toString(),
        QStringLiteral("Could not change or fetch DND/CFW features"));
    model()->onDndStateChangeTimeout();
    EXPECT_EQ(m_errorLog->errorLogModel()->rowCount(), 1) << "nothing pending, nothing logged";

    QSignalSpy forwarding(model(), &CallsModel::cfwSettingsChanged);
    // Dispatch() delivers at once, unlike Post(), so the signal is counted without a drain.
    m_core->communicator()->GetEventDispatcher()->Dispatch(CallsForwardingEvent());
    EXPECT_EQ(forwarding.size(), 1);
    // A forwarding change waits like a do-not-disturb change; the back-end's
    // answer carries the do-not-disturb state, which settles it.
    CallsForwardingSettings immediate;
    immediate.enabled = true;
    immediate.number = QStringLiteral("1001");
    EXPECT_EQ(model()->setCallsForwardingSettings(1, immediate).code(), 0);
    EXPECT_TRUE(model()->dndState() & CallsModel::DND_STATE_PENDING);
    drain();
    // The first signal came from the event dispatched above, the second from the back-end's answer
    // to the new settings.
    EXPECT_EQ(forwarding.size(), 2);
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_OFF);
    // Forwarding stays enabled while its number is emptied, a combination that is refused with a
    // non-zero code.
    immediate.number.clear();
    EXPECT_NE(model()->setCallsForwardingSettings(1, immediate).code(), 0) << "enabled without a target";
}

// A session's do-not-disturb state ends with it: signed out, the model holds
// none, as at start; a change asked for then is refused and leaves none; the
// next session starts from what its own back-end reports.
TEST_F(CallsModelTest, TheDoNotDisturbStateEndsWithItsSession)
{
    ASSERT_TRUE(model()->setDoNotDisturb(true).isSuccess());
    drain();
    ASSERT_EQ(model()->dndState(), CallsModel::DND_STATE_ON);
    // Created after the state has settled on, so the count below covers the sign-out and what
    // follows it.
    QSignalSpy changed(model(), &CallsModel::dndStateChanged);

    ASSERT_TRUE(m_core->signOut());
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_ERROR);
    ASSERT_EQ(changed.size(), 1) << "the views learn it";
    EXPECT_EQ(changed.at(0).at(0).toInt(), CallsModel::DND_STATE_ERROR);
    // The refusal comes back as a status code and the state does not pass through pending, which
    // is why the signal count stays at 1.
    EXPECT_EQ(model()->setDoNotDisturb(true).code(), SC_UNKNOWN) << "no calls service";
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_ERROR);
    EXPECT_EQ(changed.size(), 1);

    ASSERT_TRUE(m_core->signIn());
    // Read without a drain: the state has been reported by the time signIn() returns.
    EXPECT_EQ(model()->dndState(), CallsModel::DND_STATE_OFF) << "the new back-end's own report";
}

TEST_F(CallsModelTest, CallToUrlsPlaceCallsThatShowUpAsSpontaneousRows)
{
    QSignalSpy spontaneous(model(), &CallsModel::spontaneousCallAdded);
    // Makes 900 the voicemail number, so that the row for it can be named "Voicemail" below.
    m_core->configuration().SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(u"900"), false);
    // Refuses a URL of another scheme, and one of the right scheme that holds no number.
    EXPECT_FALSE(m_controller->call(QUrl(QStringLiteral("tel:5550000"))));
    EXPECT_FALSE(m_controller->call(QUrl(QStringLiteral("qb-callto:"))));
    // Goes through Qt's desktop services rather than call(), which also shows that a handler for
    // the scheme is registered.
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("qb-callto:900"))));
    drain();
    // The call was not placed through the model's makeCall(), so its row is announced as
    // spontaneous when the service reports it.
    ASSERT_EQ(spontaneous.size(), 1);
    EXPECT_EQ(text(0, AbstractContactsModel::DisplayNameRole), QStringLiteral("Voicemail"));

    // Signed out, no call starts.
    ASSERT_TRUE(m_core->signOut());
    EXPECT_FALSE(model()->makeCall(QStringLiteral("5551234")).isValid());
    EXPECT_FALSE(m_controller->call(QUrl(QStringLiteral("qb-callto:5551234"))));
}

// Signing out leaves no row behind, also one whose removal never came.
TEST_F(CallsModelTest, SigningOutDropsEveryRow)
{
    ASSERT_TRUE(model()->makeCall(QStringLiteral("5551234")).isValid());
    const CLDateTime now(CLDateTime::currentTimeMillis());
    // The id "lost-1" occurs in this event alone. The service has no such call and will never
    // report its end, so signing out has to remove the row.
    const ActiveCallInfo unreported(CLString(u"lost-1"), CLInteger(-1), now, CLString(u"5550400"), CLString(), now,
        ActiveCallInfo::ORIGIN_OUTGOING, ActiveCallInfo::CALL_STATE_CONNECTED, ActiveCallInfo::MEDIA_STATE_ACTIVE);
    m_core->communicator()->GetEventDispatcher()->Post(ActiveCallEvent(unreported, 1, 0));
    drain();
    // One row is the placed call, the other the one known from the posted event.
    ASSERT_EQ(model()->rowCount(), 2);

    ASSERT_TRUE(m_core->signOut());
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    ASSERT_TRUE(m_core->signIn());
    EXPECT_TRUE(model()->makeCall(QStringLiteral("5551234")).isValid()) << "the number is free again";
}

namespace {

// A book that lists none of its contacts (the address book shows none of
// them): only a search for a number finds one.
// When it answers inside startRequest, its search has ended before start()
// returns, as a pool thread's may.
class NumberOnlyBook : public ScriptedBackend
{
public:
    using ScriptedBackend::ScriptedBackend;
    // Without a search text it succeeds and adds nothing to the list; with one, the scripted
    // search runs as usual.
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override
    {
        return filter.text.isEmpty() ? CLStatusCode() : ScriptedBackend::listContacts(out, filter);
    }
    bool startRequest(ContactAsyncRequest *request) override
    {
        if (!answersInsideStart)
            return ScriptedBackend::startRequest(request);
        // The request passes through active to finished before this method returns, so whoever
        // started it must be ready for the answer by then.
        setState(request, ContactAsyncRequest::STATE_ACTIVE);
        finish(request, contacts, CLStatusCode(), ContactAsyncRequest::STATE_FINISHED);
        return true;
    }
    // Set from the test parameter; false leaves the request to the scripted back-end's own
    // handling.
    bool answersInsideStart = false;
};

// Over a Lync book that, as the Lync client's does for a number its memory
// lacks, answers only later: on a thread of the pool, or (the parameter)
// before its start has returned.
class CallsModelSlowBookTest : public CallsModelTest, public ::testing::WithParamInterface<bool>
{
protected:
    // The book is filled and set up first, because the move hands it to the factory and leaves the
    // pointer null. The factory must be installed before the base SetUp(), which builds the
    // controllers and signs in.
    void SetUp() override
    {
        auto book = std::make_unique<NumberOnlyBook>(QStringLiteral("contacts:lync"));
        book->add(5, QStringLiteral("Lena"), QStringLiteral("912345678"));
        CLContactDisplayInfo shown = book->contacts.first().detail<CLContactDisplayInfo>();
        shown.setValue(DISPLAY_NAME, QStringLiteral("Lena Ort"));
        // detail() returned a copy, so the changed display name has to be saved back into the
        // contact.
        book->contacts.first().saveDetail(&shown);
        book->slowOn = QThread::currentThread();
        book->answersInsideStart = GetParam();
        m_factory.lync = std::move(book);
        ContactBackendFactory::install(&m_factory);
        CallsModelTest::SetUp();
    }

    // The base goes first, while the factory its objects were built with is still installed. Then
    // the pointer is taken out, since it refers to a member that ends with this fixture.
    void TearDown() override
    {
        CallsModelTest::TearDown();
        ContactBackendFactory::install(nullptr);
    }

    ScriptedBackendFactory m_factory;
};

} // namespace

// The row shows the number while the slow book looks; its answer, however
// early it comes, names the row.
TEST_P(CallsModelSlowBookTest, RowsAreNamedWhenTheSlowBookAnswers)
{
    // Must be watching before the call is made, because with the parameter true the book answers
    // while the lookup is still being started.
    QSignalSpy updated(model(), &CallsModel::contactUpdated);
    const QModelIndex row = model()->makeCall(QStringLiteral("912345678"));
    ASSERT_TRUE(row.isValid());
    // The number is expected in both variants: an answer given inside the start does not name the
    // row before makeCall() returns.
    EXPECT_EQ(text(0), QStringLiteral("912345678 (Calling...)"));
    ASSERT_TRUE(RunEventsUntil([&] { return !updated.isEmpty(); }));
    EXPECT_EQ(updated.first().first().toModelIndex(), model()->index(0, 0));
    // The event loop has delivered the service's report along with the name, so the state has
    // moved on from "Calling..." to "Active".
    EXPECT_EQ(text(0), QStringLiteral("Lena Ort (Active)"));

    drain();
    ASSERT_TRUE(model()->terminate(model()->index(0, 0)));
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
}

// Runs the test for false and true. The function turns the parameter into a readable suffix, which
// googletest requires to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(, CallsModelSlowBookTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "AnswerInsideStart" : "AnswerOnThePool"; });
