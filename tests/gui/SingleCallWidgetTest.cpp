#include "SingleCallWidget.h"
#include "ServiceId.h"

#include "AbstractContactsModel.h"
#include "ActiveCallEvent.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "LsanSuppressions.h"
#include "NumpadWidget.h"
#include "SoundController.h"

#include "DropOn.h"
#include "SignedInCore.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// Call windows over the calls model of the test account's mock call back-end,
// driven through their buttons, popups and drops.
class SingleCallWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        m_addressBook.reset(new AddressBookController(m_core->communicator()));
        m_controller.reset(new CallsController(m_core->communicator(), m_addressBook->addressBookModel()));
        m_sound.reset(new SoundController(m_core->communicator()));
        ASSERT_TRUE(m_core->signIn());
        ASSERT_NE(calls(), nullptr);
        m_services.callsModel = model();
        m_services.communicator = m_core->communicator();
        m_services.soundController = m_sound.get();
        m_services.contacts = m_addressBook->addressBookModel();
    }

    void TearDown() override
    {
        m_windows.clear();
        m_sound.reset();
        m_controller.reset();
        m_addressBook.reset();
        m_core.reset();
    }

    CallsModel *model() { return m_controller->callsModel(); }
    CallsOperations *calls() { return m_core->communicator()->GetCallsOperations(); }
    void drain() { QueuedPoster::DrainAll(); }

    // Sized as the main window places it: at its size hint.
    SingleCallWidget *open(const QModelIndex &index)
    {
        m_windows.emplace_back(new SingleCallWidget(index, m_services));
        m_windows.back()->resize(m_windows.back()->sizeHint());
        m_windows.back()->show();
        return m_windows.back().get();
    }

    template <typename T> static T *part(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    static QToolButton *button(QWidget *window, const char *name) { return part<QToolButton>(window, name); }
    static QString shownName(QWidget *window) { return part<QLabel>(window, "displayNameLabel")->text(); }
    static QString shownNumber(QWidget *window) { return part<QLabel>(window, "remoteNumberLabel")->text(); }
    static QAction *action(QWidget *window, const QString &text)
    {
        for (QAction *candidate : window->actions()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // Which of the call buttons show, in the order of the button row.
    static QString shownButtons(QWidget *window)
    {
        QStringList shown;
        for (const char *name :
            {"acceptButton", "holdCheckButton", "micMuteButton", "extraOptionsButton", "hangupButton", "recallButton"})
            if (!button(window, name)->isHidden())
                shown << QString::fromLatin1(name).remove(QStringLiteral("Button")).remove(QStringLiteral("Check"));
        return shown.join(QLatin1Char(' '));
    }

    QStringList transferTargets()
    {
        HistoryManager *history = m_core->communicator()->GetService<HistoryManager>(kHistoryServiceId);
        CLList<CLInteger> ids;
        QStringList targets;
        if (!history || !history->FindEntries(ids))
            return targets;
        for (CLInteger *id : ids) {
            if (const HistoryEntry *entry = history->GetEntry(*id))
                if (!entry->GetTransferTarget().isEmpty())
                    targets << entry->GetTransferTarget().toQString();
        }
        return targets;
    }

    // A connected outgoing call and its window.
    SingleCallWidget *placeCall(const char *number)
    {
        const QModelIndex index = model()->makeCall(QLatin1String(number));
        EXPECT_TRUE(index.isValid());
        SingleCallWidget *window = open(index);
        drain();
        return window;
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_addressBook;
    std::unique_ptr<CallsController> m_controller;
    std::unique_ptr<SoundController> m_sound;
    SingleCallWidget::Services m_services;
    std::vector<std::unique_ptr<SingleCallWidget>> m_windows;
};

} // namespace

TEST(SingleCallWidgetDurationTest, TheTitleCountsMinutesThenHours)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, " - 00:00"},
        {5, " - 00:05"},
        {599, " - 09:59"},
        {3599, " - 59:59"},
        {3600, " - 01h00:00"},
        {3723, " - 01h02:03"},
        {100 * 3600 + 61, " - 100h01:01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(SingleCallWidget::durationText(c.first), QLatin1String(c.second));
    }
}

TEST_F(SingleCallWidgetTest, APlacedCallIsHeldResumedDialledAndTransferredToANumber)
{
    // A contact name with markup is shown as it is written.
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("<b>Rita</b>"), QStringLiteral("Moreno"), {"5551234"}).isValid());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }, 20000))
        << "address book rows: " << m_addressBook->addressBookModel()->rowCount();

    const QModelIndex index = model()->makeCall(QStringLiteral("5551234"));
    ASSERT_TRUE(index.isValid());
    SingleCallWidget *window = open(index);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calling..."));
    // The state shows inside the window too, as the title reads it.
    const auto shownState = [&] { return part<QLabel>(window, "callStateLabel")->text(); };
    EXPECT_EQ(shownState(), QStringLiteral("Calling..."));
    EXPECT_EQ(shownName(window), QStringLiteral("<b>Rita</b> Moreno"));
    EXPECT_EQ(part<QLabel>(window, "displayNameLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownNumber(window), QStringLiteral("5551234"));
    EXPECT_EQ(shownButtons(window), QStringLiteral("hangup"));

    drain();
    EXPECT_EQ(shownButtons(window), QStringLiteral("hold micMute extraOptions hangup"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Active - 00:0")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(shownState(), window->windowTitle());
    EXPECT_FALSE(button(window, "holdCheckButton")->isChecked());

    // Hold and resume with the hold button.
    QTest::mouseClick(button(window, "holdCheckButton"), Qt::LeftButton);
    drain();
    EXPECT_EQ(model()->callState(index), CallsModel::CALL_STATE_HOLD);
    EXPECT_TRUE(button(window, "holdCheckButton")->isChecked());
    EXPECT_FALSE(button(window, "micMuteButton")->isEnabled()) << "nothing to mute on hold";
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("On hold - "))) << window->windowTitle().toStdString();
    EXPECT_EQ(shownState(), window->windowTitle());
    QTest::mouseClick(button(window, "holdCheckButton"), Qt::LeftButton);
    drain();
    EXPECT_EQ(model()->callState(index), CallsModel::CALL_STATE_CONNECTED);
    EXPECT_FALSE(button(window, "holdCheckButton")->isChecked());
    EXPECT_TRUE(button(window, "micMuteButton")->isEnabled());

    // The mute button shows what the sound controller did, also when there is no microphone to mute.
    QToolButton *mute = button(window, "micMuteButton");
    EXPECT_EQ(mute->isChecked(), m_sound->microphoneMuteInEffect());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(mute->isChecked(), m_sound->microphoneMuteInEffect());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(mute->isChecked(), m_sound->microphoneMuteInEffect());
    EXPECT_FALSE(m_sound->microphoneMute()) << "a call's mute is not the settings' mute";

    // Tones from the dialpad popup.
    LogCapture log;
    action(window, QStringLiteral("&Show Dialpad"))->trigger();
    auto *numpad = part<NumpadWidget>(window, "numpadWidget");
    ASSERT_TRUE(numpad->isVisible());
    EXPECT_TRUE(numpad->toneMode());
    for (const char *symbol : {"1", "#"}) {
        for (QPushButton *key : numpad->findChildren<QPushButton *>(QStringLiteral("keypadButton")))
            if (key->text() == QLatin1String(symbol))
                QTest::mouseClick(key, Qt::LeftButton);
    }
    const QString callId = model()->callId(index).toQString();
    EXPECT_TRUE(log.mentions(QStringLiteral("Dialling DTMF '1' for call with ID '%1'").arg(callId)));
    EXPECT_TRUE(log.mentions(QStringLiteral("Dialling DTMF '#' for call with ID '%1'").arg(callId)));
    numpad->hide();

    // A blind transfer to a typed number from the transfer popup.
    action(window, QStringLiteral("&Transfer"))->trigger();
    auto *transfer = part<CallTransferWidget>(window, "callTransferWidget");
    ASSERT_TRUE(transfer->isVisible());
    EXPECT_TRUE(part<QGroupBox>(transfer, "activeCallsGroupBox")->isHidden()) << "its own call is no target";
    auto *transferButton = part<QPushButton>(transfer, "transferButton");
    EXPECT_EQ(transferButton->text(), QStringLiteral("Transfer"));
    EXPECT_FALSE(transferButton->isEnabled());
    QTest::keyClicks(part<QLineEdit>(transfer, "searchFilterLineEdit"), QStringLiteral("600"));
    auto *contacts = part<QListView>(transfer, "contactsListView");
    // The search results offer the typed number as a row of its own.
    ASSERT_TRUE(RunEventsUntil([&] {
        return contacts->model()->index(0, 0).data(AbstractContactsModel::VoiceNumberRole).toString() == "600";
    }));
    EXPECT_EQ(contacts->model()->rowCount(), 1) << "no contact has the number";
    contacts->setCurrentIndex(contacts->model()->index(0, 0));
    ASSERT_TRUE(transferButton->isEnabled());
    QTest::mouseClick(transferButton, Qt::LeftButton);
    EXPECT_FALSE(transfer->isVisible());
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(window->isVisible()) << "the window goes with its call";
    EXPECT_EQ(transferTargets(), QStringList(QStringLiteral("600")));
}

// The transfer popup opened from the keyboard takes the digits typed at once,
// and on opening again (after a cancelled or failed transfer) what is typed
// replaces the number left in it.
TEST_F(SingleCallWidgetTest, TheTransferPopupTakesTheKeyboardWithItsTextSelected)
{
    SingleCallWidget *window = placeCall("5551111");
    auto *transfer = part<CallTransferWidget>(window, "callTransferWidget");
    auto *field = part<QLineEdit>(transfer, "searchFilterLineEdit");
    const auto openByKeyboard = [&] {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(transfer->isVisible());
    };
    struct Step
    {
        const char *name;
        const char *typed;
        const char *selectedOnOpening;
    };
    for (const Step &step : {Step {"first opening", "3999", ""}, Step {"opened again", "3000", "3999"}}) {
        SCOPED_TRACE(step.name);
        openByKeyboard();
        ASSERT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(field->selectedText(), QLatin1String(step.selectedOnOpening));
        QTest::keyClicks(QApplication::focusWidget(), QLatin1String(step.typed));
        EXPECT_EQ(field->text(), QLatin1String(step.typed));
        QTest::mouseClick(part<QPushButton>(transfer, "cancelButton"), Qt::LeftButton);
        EXPECT_FALSE(transfer->isVisible());
    }
}

TEST_F(SingleCallWidgetTest, ACallIsTransferredToAnotherCallOrAContact)
{
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Ana"), QStringLiteral("Lopes"), {"5550199"}).isValid());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }, 20000))
        << "address book rows: " << m_addressBook->addressBookModel()->rowCount();
    SingleCallWidget *first = placeCall("5551111");
    SingleCallWidget *second = placeCall("5552222");
    ASSERT_EQ(model()->rowCount(), 2);

    // The other call is offered as the consultative target.
    action(second, QStringLiteral("&Transfer"))->trigger();
    auto *transfer = part<CallTransferWidget>(second, "callTransferWidget");
    auto *group = part<QGroupBox>(transfer, "activeCallsGroupBox");
    EXPECT_FALSE(group->isHidden());
    EXPECT_EQ(group->title(), QStringLiteral("Active calls (1)"));
    auto *callsView = part<QListView>(transfer, "callsListView");
    auto *contactsView = part<QListView>(transfer, "contactsListView");
    ASSERT_EQ(contactsView->model()->rowCount(), 1) << "the contact, without its letter header";
    contactsView->setCurrentIndex(contactsView->model()->index(0, 0));
    QSignalSpy chosen(transfer, &CallTransferWidget::callTransferTriggered);
    callsView->setCurrentIndex(callsView->model()->index(0, 0));
    EXPECT_FALSE(contactsView->selectionModel()->hasSelection()) << "one target at a time";
    QTest::mouseClick(part<QPushButton>(transfer, "transferButton"), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(1).value<CallTransferWidget::TransferType>(), CallTransferWidget::ConsultativeTransfer);
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    ASSERT_EQ(transferTargets().size(), 1);

    // A contact dragged from the address book onto a call window takes the call there.
    SingleCallWidget *third = placeCall("5553333");
    const QModelIndex ana = m_addressBook->addressBookModel()->indexOfNumber(QStringLiteral("5550199"));
    ASSERT_TRUE(ana.isValid());
    std::unique_ptr<QMimeData> payload(m_addressBook->addressBookModel()->mimeData({ana}));
    ASSERT_TRUE(payload);
    ASSERT_TRUE(DropOn(*third, *payload));
    drain();
    EXPECT_FALSE(third->isVisible());
    EXPECT_TRUE(transferTargets().contains(QStringLiteral("5550199")));
}

TEST_F(SingleCallWidgetTest, DroppingOneCallWindowOnAnotherJoinsTheCalls)
{
    SingleCallWidget *first = placeCall("5551111");
    SingleCallWidget *second = placeCall("5552222");
    const QString firstId = model()->callId(model()->index(0, 0)).toQString();

    QMimeData dragged;
    dragged.setData(QLatin1String(SingleCallWidget::CallIdMimeType), firstId.toLatin1());
    QMimeData other;
    other.setText(firstId);
    EXPECT_FALSE(DropOn(*second, other));
    ASSERT_TRUE(DropOn(*second, dragged));
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    // Not while ringing: only connected windows take a call.
    calls()->GenerateDemoCalls();
    drain();
    SingleCallWidget *ringing = open(model()->index(0, 0));
    EXPECT_FALSE(DropOn(*ringing, dragged));
}

TEST_F(SingleCallWidgetTest, IncomingCallsAreAnsweredRejectedOrMissedAndCalledBack)
{
    calls()->GenerateDemoCalls();
    drain();
    ASSERT_EQ(model()->rowCount(), 2);
    SingleCallWidget *carla = open(model()->index(0, 0));
    SingleCallWidget *unnamed = open(model()->index(1, 0));
    EXPECT_EQ(shownName(carla), QStringLiteral("Carla Neri"));
    EXPECT_EQ(shownNumber(carla), QStringLiteral("+390655512303"));
    EXPECT_EQ(carla->windowTitle(), QStringLiteral("Ringing..."));
    EXPECT_EQ(shownButtons(carla), QStringLiteral("accept hangup"));
    EXPECT_EQ(shownNumber(unnamed), QStringLiteral("+390655512304"));
    EXPECT_FALSE(shownName(unnamed).isEmpty());

    // Answered with the accept button.
    QTest::mouseClick(button(carla, "acceptButton"), Qt::LeftButton);
    drain();
    EXPECT_EQ(model()->callState(model()->index(0, 0)), CallsModel::CALL_STATE_CONNECTED);
    EXPECT_EQ(shownButtons(carla), QStringLiteral("hold micMute extraOptions hangup"));

    // Rejected with the hang-up button: the window goes with the row.
    QTest::mouseClick(button(unnamed, "hangupButton"), Qt::LeftButton);
    drain();
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_FALSE(unnamed->isVisible());

    // Closing a connected call's window ends the call first.
    carla->close();
    EXPECT_TRUE(carla->isVisible());
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(carla->isVisible());

    // Callers that give up leave missed-call windows; the next call from the
    // same number is adopted by that window.
    calls()->GenerateDemoCalls();
    drain();
    SingleCallWidget *missed = open(model()->index(0, 0));
    SingleCallWidget *closedWhileRinging = open(model()->index(1, 0));
    const CLString carlaId = model()->callId(model()->index(0, 0));
    closedWhileRinging->close();
    EXPECT_FALSE(closedWhileRinging->isVisible());
    EXPECT_EQ(model()->rowCount(), 2) << "closing a ringing window does not reject the call";
    ASSERT_TRUE(calls()->HangUpCall(carlaId));
    drain();
    EXPECT_TRUE(missed->isVisible());
    EXPECT_EQ(missed->windowTitle(), QStringLiteral("1 Missed call(s)"));
    EXPECT_EQ(shownButtons(missed), QStringLiteral("recall"));
    EXPECT_FALSE(missed->attachCall(model()->index(0, 0))) << "another number";

    calls()->GenerateDemoCalls();
    drain();
    QModelIndex again;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (index.data(CallsModel::RemoteNumberRole).toString() == QLatin1String("+390655512303"))
            again = index;
    }
    ASSERT_TRUE(again.isValid());
    ASSERT_TRUE(missed->attachCall(again));
    EXPECT_FALSE(missed->attachCall(again)) << "bound now";
    EXPECT_EQ(shownButtons(missed), QStringLiteral("accept hangup"));
    QElapsedTimer sinceMissed;
    sinceMissed.start();
    ASSERT_TRUE(calls()->HangUpCall(model()->callId(again)));
    drain();
    EXPECT_EQ(missed->windowTitle(), QStringLiteral("2 Missed call(s)"));

    // The call-back button comes where hang-up was: a click meant for hang-up
    // that lands late calls nobody back.
    QToolButton *recall = button(missed, "recallButton");
    const int rows = model()->rowCount();
    if (sinceMissed.elapsed() < SingleCallWidget::LateClickGuardMs / 2) {
        EXPECT_FALSE(recall->isEnabled());
        QTest::mouseClick(recall, Qt::LeftButton);
        drain();
        EXPECT_EQ(model()->rowCount(), rows) << "a late click on hang-up placed a call";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return recall->isEnabled(); }, SingleCallWidget::LateClickGuardMs + 10000));
    // Not before its time (Qt's coarse timers may fire 5 % early).
    EXPECT_GE(sinceMissed.elapsed(), SingleCallWidget::LateClickGuardMs * 95 / 100);

    // Calling back from the missed-call window.
    QTest::mouseClick(recall, Qt::LeftButton);
    EXPECT_EQ(shownButtons(missed), QStringLiteral("hangup"));
    drain();
    const QModelIndex back = model()->callIndex(model()->callId(model()->index(model()->rowCount() - 1, 0)));
    EXPECT_EQ(back.data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("+390655512303"));
    EXPECT_EQ(shownButtons(missed), QStringLiteral("hold micMute extraOptions hangup"));
}

// A caller who rang while the user signed out leaves a missed-call window whose
// call back cannot go out then: its button is disabled and the window says why,
// until the user signs in again; a call back refused while signed in is said too.
TEST_F(SingleCallWidgetTest, AMissedCallWindowSaysWhyItCannotCallBack)
{
    calls()->GenerateDemoCalls();
    drain();
    SingleCallWidget *missed = open(model()->index(0, 0));
    const QString number = shownNumber(missed);
    ASSERT_TRUE(m_core->signOut());
    drain();
    ASSERT_EQ(missed->windowTitle(), QStringLiteral("1 Missed call(s)"));
    ASSERT_EQ(shownButtons(missed), QStringLiteral("recall"));
    QToolButton *recall = button(missed, "recallButton");
    QLabel *notice = part<QLabel>(missed, "callNoticeLabel");
    // Past the guard against late clicks, which disables the button for a moment anyway.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<QTimer *> timers = missed->findChildren<QTimer *>();
        return std::none_of(timers.begin(), timers.end(),
            [](const QTimer *timer) { return timer->isSingleShot() && timer->isActive(); });
    }));
    const QString signedOut = QStringLiteral("You must be logged in to call back.");
    EXPECT_FALSE(recall->isEnabled());
    EXPECT_EQ(recall->toolTip(), signedOut);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), signedOut);
    QTest::mouseClick(recall, Qt::LeftButton);
    EXPECT_EQ(shownButtons(missed), QStringLiteral("recall"));

    // Signed in again, with no room for another call: the refusal is said.
    ConfigurationManager &settings = m_core->configuration();
    const int room = settings.GetInt(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, 1, nullptr);
    settings.SetIntValue(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, 0, false);
    ASSERT_TRUE(m_core->signIn());
    drain();
    ASSERT_TRUE(recall->isEnabled());
    EXPECT_EQ(recall->toolTip(), QStringLiteral("Recall"));
    EXPECT_TRUE(notice->isHidden());
    QTest::mouseClick(recall, Qt::LeftButton);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(shownButtons(missed), QStringLiteral("recall"));
    EXPECT_TRUE(recall->isEnabled());
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("The call back could not be started."));

    // With room, the call back goes out and the notice goes.
    settings.SetIntValue(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, qMax(room, 1), false);
    QTest::mouseClick(recall, Qt::LeftButton);
    EXPECT_EQ(shownButtons(missed), QStringLiteral("hangup"));
    EXPECT_TRUE(notice->isHidden());
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->index(0, 0).data(CallsModel::RemoteNumberRole).toString(), number);
    drain();
    ASSERT_TRUE(model()->terminate(model()->index(0, 0)));
    drain();
}

// Every way of calling a party the user knows by name stores that name with
// the call's history entry, so that the history still names the call after the
// next sign-in has read it back from the database, with no look-up to help.
TEST_F(SingleCallWidgetTest, CallsToAKnownPartyKeepTheirNameInTheStoredHistory)
{
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Ana"), QStringLiteral("Lopes"), {"5550199"}).isValid());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }, 20000));

    // The number's outgoing entry once the call placed by each way has ended.
    const auto placedName = [&](const QString &number) {
        HistoryManager *history = m_core->communicator()->GetService<HistoryManager>(kHistoryServiceId);
        CLList<CLInteger> ids;
        QStringList names;
        if (history && history->FindEntries(ids)) {
            for (CLInteger *id : ids) {
                const HistoryEntry *entry = history->GetEntry(*id);
                if (entry && !entry->IsIncoming() && entry->GetFromNumber().toQString() == number)
                    names << entry->GetFromName().toQString();
            }
        }
        return names;
    };
    const auto endAll = [&] {
        drain(); // the rows learn their calls' ids
        for (int row = model()->rowCount() - 1; row >= 0; --row)
            model()->terminate(model()->index(row, 0));
        drain();
    };

    struct Case
    {
        const char *way;
        QString number;
        QString name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"the missed-call window's call back", QStringLiteral("+390655512303"), QStringLiteral("Carla Neri"),
            [&] {
                calls()->GenerateDemoCalls();
                drain();
                SingleCallWidget *missed = open(model()->index(0, 0));
                ASSERT_TRUE(shownName(missed) == QStringLiteral("Carla Neri"));
                endAll(); // the callers give up
                QToolButton *recall = button(missed, "recallButton");
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return recall->isEnabled(); }, SingleCallWidget::LateClickGuardMs + 10000));
                QTest::mouseClick(recall, Qt::LeftButton);
                drain();
                EXPECT_EQ(shownName(missed), QStringLiteral("Carla Neri"));
                ASSERT_EQ(model()->rowCount(), 1);
            }},
        {"a contact", QStringLiteral("5550199"), QStringLiteral("Ana Lopes"),
            [&] {
                const QModelIndex ana = m_addressBook->addressBookModel()->indexOfNumber(QStringLiteral("5550199"));
                ASSERT_TRUE(ana.isValid());
                const CLContact contact = ana.data(AbstractContactsModel::ContactRole).value<CLContact>();
                CLContactPhoneNumber phone;
                phone.setNumber(QStringLiteral("5550199"));
                ASSERT_TRUE(model()->makeCall(phone, contact).isValid());
            }},
        {"a contact's number dialled", QStringLiteral("5550199"), QStringLiteral("Ana Lopes"),
            [&] { ASSERT_TRUE(model()->makeCall(QStringLiteral("5550199")).isValid()); }},
        {"a name the address book does not have", QStringLiteral("5557777"), QStringLiteral("Dora Reis"),
            [&] {
                ASSERT_TRUE(model()->makeNamedCall(QStringLiteral("5557777"), QStringLiteral("Dora Reis")).isValid());
            }},
        {"a number nobody has", QStringLiteral("5558888"), QString(),
            [&] { ASSERT_TRUE(model()->makeCall(QStringLiteral("5558888")).isValid()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        c.place();
        endAll();
        const QStringList names = placedName(c.number);
        EXPECT_EQ(names.isEmpty() ? QStringLiteral("(none)") : names.last(), c.name);
        m_windows.clear();
    }

    // The call window's transfer: the transferred call keeps its own name, and the
    // target it went to is named by the call placed to it.
    const QModelIndex first = model()->makeNamedCall(QStringLiteral("5556666"), QStringLiteral("Eva Dias"));
    const QModelIndex second = model()->makeCall(QStringLiteral("5550199"));
    ASSERT_TRUE(first.isValid() && second.isValid());
    SingleCallWidget *window = open(first);
    drain();
    action(window, QStringLiteral("&Transfer"))->trigger();
    auto *callsView = part<QListView>(part<CallTransferWidget>(window, "callTransferWidget"), "callsListView");
    ASSERT_EQ(callsView->model()->rowCount(), 1);
    callsView->setCurrentIndex(callsView->model()->index(0, 0));
    QTest::mouseClick(part<QPushButton>(window, "transferButton"), Qt::LeftButton);
    drain();
    ASSERT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(placedName(QStringLiteral("5556666")), QStringList(QStringLiteral("Eva Dias")));
    EXPECT_TRUE(transferTargets().contains(QStringLiteral("Ana Lopes"))) << transferTargets().join(',').toStdString();

    // Read back from the database by the next sign-in.
    const QStringList before
        = {placedName(QStringLiteral("+390655512303")).join(','), placedName(QStringLiteral("5550199")).join(','),
            placedName(QStringLiteral("5557777")).join(','), placedName(QStringLiteral("5556666")).join(',')};
    m_windows.clear();
    ASSERT_TRUE(m_core->signOut());
    ASSERT_TRUE(m_core->signIn());
    EXPECT_EQ(before, QStringList({"Carla Neri", "Ana Lopes,Ana Lopes,Ana Lopes", "Dora Reis", "Eva Dias"}));
    const QStringList after
        = {placedName(QStringLiteral("+390655512303")).join(','), placedName(QStringLiteral("5550199")).join(','),
            placedName(QStringLiteral("5557777")).join(','), placedName(QStringLiteral("5556666")).join(',')};
    EXPECT_EQ(after, before);
}

// An outgoing call the far end turns away before it is answered: its window
// says why for a few seconds, then closes. A cancel of our own, or a call that
// was in conversation, closes at once.
TEST_F(SingleCallWidgetTest, ACallRefusedBeforeItIsAnsweredShowsWhyThenCloses)
{
    struct Case
    {
        int callState; // of the service's record while it rang
        int status;
        const char *title; // empty: the window closes at once
    };
    const Case cases[] = {
        {ActiveCallInfo::CALL_STATE_RINGING, 486, "Disconnected: callee is busy"},
        {ActiveCallInfo::CALL_STATE_RINGING, 404, "Disconnected: not found"},
        {ActiveCallInfo::CALL_STATE_RINGING, 603, "Disconnected: call declined"},
        {ActiveCallInfo::CALL_STATE_CREATED, 480, "Disconnected: callee currently unavailable"},
        {ActiveCallInfo::CALL_STATE_RINGING, 487, ""},
        {ActiveCallInfo::CALL_STATE_CONNECTED, 486, ""},
    };
    EventDispatcher *events = m_core->communicator()->GetEventDispatcher();
    std::vector<ActiveCallInfo> records;
    std::vector<SingleCallWidget *> windows;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CLDateTime now(CLDateTime::currentTimeMillis());
        records.emplace_back(CLString(QStringLiteral("far-%1").arg(i)), CLInteger(-1), now,
            CLString(QStringLiteral("555030%1").arg(i)), CLString(), now, ActiveCallInfo::ORIGIN_OUTGOING,
            cases[i].callState, ActiveCallInfo::MEDIA_STATE_NONE);
        events->Post(ActiveCallEvent(records.back(), 1, 0));
        drain();
        const QModelIndex row = model()->callIndex(records.back().GetId());
        ASSERT_TRUE(row.isValid());
        windows.push_back(open(row));
    }
    QElapsedTimer sinceRefused;
    sinceRefused.start();
    for (size_t i = 0; i < std::size(cases); ++i)
        events->Post(ActiveCallEvent(records[i], 3, cases[i].status));
    drain();
    EXPECT_EQ(model()->rowCount(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].status);
        EXPECT_EQ(windows[i]->isVisible(), *cases[i].title != 0);
        if (*cases[i].title) {
            EXPECT_EQ(windows[i]->windowTitle(), QLatin1String(cases[i].title));
            EXPECT_EQ(shownButtons(windows[i]), QString());
        }
    }
    // The refusals close on their timers, which a busy machine may run late.
    const auto anyVisible = [&windows] {
        return std::any_of(
            windows.begin(), windows.end(), [](SingleCallWidget *window) { return window->isVisible(); });
    };
    while (anyVisible() && sinceRefused.elapsed() < SingleCallWidget::RefusalShownMs + 10000)
        QTest::qWait(20);
    // Not before their time (Qt's coarse timers may fire 5 % early).
    EXPECT_GE(sinceRefused.elapsed(), SingleCallWidget::RefusalShownMs * 95 / 100);
    for (SingleCallWidget *window : windows)
        EXPECT_FALSE(window->isVisible());
}

// A hold or resume the far end refused is said in the window, under the state the
// call stayed in, until the call's state next changes.
TEST_F(SingleCallWidgetTest, ARefusedHoldOrResumeIsSaidUntilTheStateChanges)
{
    EventDispatcher *events = m_core->communicator()->GetEventDispatcher();
    const CLDateTime now(CLDateTime::currentTimeMillis());
    const auto record = [&](int media) {
        return ActiveCallInfo(CLString(u"far-hold"), CLInteger(-1), now, CLString(u"5550400"), CLString(), now,
            ActiveCallInfo::ORIGIN_OUTGOING, ActiveCallInfo::CALL_STATE_CONNECTED, media);
    };
    events->Post(ActiveCallEvent(record(ActiveCallInfo::MEDIA_STATE_ACTIVE), 1, 0));
    drain();
    const QModelIndex row = model()->callIndex(CLString(u"far-hold"));
    ASSERT_TRUE(row.isValid());
    SingleCallWidget *window = open(row);
    QLabel *notice = part<QLabel>(window, "callNoticeLabel");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());
    const QSize plain = window->size();

    const struct
    {
        const char *name;
        int media;
        int reason;
        const char *notice; // empty: none shown
        bool holdChecked;
    } steps[] = {
        {"hold refused", ActiveCallInfo::MEDIA_STATE_ACTIVE, 491, "The call could not be put on hold.", false},
        {"same state again", ActiveCallInfo::MEDIA_STATE_ACTIVE, 0, "The call could not be put on hold.", false},
        {"held later", ActiveCallInfo::MEDIA_STATE_HELD, 0, "", true},
        {"resume refused", ActiveCallInfo::MEDIA_STATE_HELD, 488, "The call could not be taken off hold.", true},
        {"resumed later", ActiveCallInfo::MEDIA_STATE_ACTIVE, 0, "", false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        events->Post(ActiveCallEvent(record(step.media), 2, step.reason));
        drain();
        EXPECT_EQ(notice->isHidden(), *step.notice == 0);
        if (*step.notice) {
            EXPECT_EQ(notice->text(), QLatin1String(step.notice));
            // The window grows by the notice instead of squeezing the card, and only in height.
            EXPECT_GT(window->height(), plain.height());
            EXPECT_EQ(window->width(), plain.width());
        } else {
            EXPECT_EQ(window->size(), plain);
        }
        EXPECT_EQ(button(window, "holdCheckButton")->isChecked(), step.holdChecked);
        const QString state = part<QLabel>(window, "callStateLabel")->text();
        EXPECT_TRUE(state.startsWith(step.holdChecked ? QStringLiteral("On hold") : QStringLiteral("Active")))
            << state.toStdString();
    }
    events->Post(ActiveCallEvent(record(ActiveCallInfo::MEDIA_STATE_ACTIVE), 3, 200));
    drain();
}

// Whatever the caller's name and number hold, the window keeps the size of a
// plain call's window, shows each text on one line without the caller's
// direction controls, keeps the whole text in the card's tooltip and its
// hang-up button inside the window.
TEST_F(SingleCallWidgetTest, LongOrHostileCallerTextsKeepTheWindowSizeAndOneLine)
{
    struct Case
    {
        const char *label;
        QString first;
        QString last;
        QString number;
    };
    const Case cases[] = {
        {"long number", QStringLiteral("Ann"), QStringLiteral("Lee"), QString(506, QLatin1Char('7'))},
        {"long name", QString(10000, QLatin1Char('W')), QStringLiteral("Long"), QStringLiteral("5550102")},
        {"reversing name", QStringLiteral("\u202Eevil"), QStringLiteral("Doe"), QStringLiteral("5550103")},
        {"lines", QStringLiteral("Line\none"), QStringLiteral("two\u2029three\r"), QStringLiteral("5550104")},
        {"isolate left open", QStringLiteral("\u2067Zed"), QStringLiteral("\u202BAmos"), QStringLiteral("5550105")},
    };
    SingleCallWidget *plain = placeCall("5550100");
    const QSize plainHint = plain->sizeHint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const int contacts = m_addressBook->addressBookModel()->rowCount();
        ASSERT_TRUE(m_core->saveContact(c.first, c.last, {c.number.toLatin1().constData()}).isValid());
        ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() > contacts; }, 20000));
        const QModelIndex index = model()->makeCall(c.number);
        ASSERT_TRUE(index.isValid());
        SingleCallWidget *window = open(index);
        drain();
        // Until the contact is found, the window shows the number dialled.
        ASSERT_TRUE(RunEventsUntil([&] { return !shownName(window).contains(c.number.left(7)); }, 20000));

        EXPECT_EQ(window->sizeHint(), plainHint);
        EXPECT_LE(window->width(), plain->width());
        EXPECT_LE(window->height(), plain->height());
        const QRect hangup(
            button(window, "hangupButton")->mapTo(window, QPoint()), button(window, "hangupButton")->size());
        EXPECT_TRUE(window->rect().contains(hangup)) << "hang-up button at " << hangup.x() << "," << hangup.y();

        for (const QString &shown : {shownName(window), shownNumber(window)}) {
            for (const QChar ch : shown) {
                EXPECT_FALSE(ch.category() == QChar::Other_Control || ch.category() == QChar::Separator_Line
                    || ch.category() == QChar::Separator_Paragraph || (ch.unicode() >= 0x202A && ch.unicode() <= 0x202E)
                    || (ch.unicode() >= 0x2066 && ch.unicode() <= 0x2069))
                    << "U+" << QString::number(ch.unicode(), 16).toStdString();
            }
        }
        EXPECT_EQ(shownNumber(window), c.number);
        const QString toolTip = part<QWidget>(window, "contactCard")->toolTip();
        EXPECT_TRUE(toolTip.endsWith(QLatin1Char('\n') + c.number));
        EXPECT_EQ(toolTip.count(QLatin1Char('\n')), 1) << "name and number, one line each";
        EXPECT_TRUE(toolTip.startsWith(shownName(window)));
        model()->terminate(index);
        drain();
    }
}

// Escape with no hang-up button to take it rejects the dialog: a window whose
// call is up stays open and ends the call instead, and closes once the call
// has gone; a missed-call window just closes.
TEST_F(SingleCallWidgetTest, RejectingTheWindowEndsACallThatIsUpInsteadOfHidingIt)
{
    SingleCallWidget *window = placeCall("5550110");
    ASSERT_EQ(shownButtons(window), QStringLiteral("hold micMute extraOptions hangup"));
    const QString callId = model()->callId(model()->index(0, 0)).toQString();
    window->reject();
    EXPECT_TRUE(window->isVisible()) << "the call is still up";
    drain();
    ASSERT_TRUE(RunEventsUntil([&] { return !model()->callIndex(CLString(callId)).isValid(); }, 20000));
    EXPECT_FALSE(window->isVisible()) << "the window closes once its call has ended";
}
