/*
 * Drives the calls list widget with real controllers and models over a signed-in core, and checks
 * the tabs, search field, numpad, speed dials and context menu. The fixture builds the controllers
 * before each test, while the widget comes into being at the first widget() call, so a test can
 * prepare state beforehand. makeHistory() plays three calls through the calls model and the call
 * service; they end up as rows 0 to 2, newest first, and the tests use those row numbers. Call
 * events are queued, so DrainAll() has to run between steps, and results that come later are
 * awaited with RunEventsUntil().
 */
#include "CallsListWidget.h"

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LsanSuppressions.h"
#include "NumpadWidget.h"
#include "PhoneNumberResolver.h"
#include "PushButton.h"
#include "RecentCallsModel.h"

#include "SignedInCore.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    // LeakSanitizer reads one suppression per line and drops a leak when the text after "leak:"
    // matches a frame of its allocation stack, here by the library's name.
    return "leak:libfontconfig.so\n";
}

namespace {

// The calls tab over the history of the test account's mock call back-end.
class CallsListWidgetTest : public ::testing::Test
{
protected:
    // The controllers are built while signed out and live through the sign-in. The resolver line
    // needs m_calls, because recent() goes through it. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        m_addressBook.reset(new AddressBookController(m_core->communicator()));
        m_calls.reset(new CallsController(m_core->communicator(), m_addressBook->addressBookModel()));
        recent()->setPhoneNumberResolver(m_addressBook->phoneNumberResolver());
        ASSERT_TRUE(m_core->signIn());
    }

    // Reverse order of construction: the widget was given the recent calls model and the
    // communicator, and the calls controller the address book model, so each goes before what it
    // was handed.
    void TearDown() override
    {
        m_widget.reset();
        m_calls.reset();
        m_addressBook.reset();
        m_core.reset();
    }

    // Builds the widget on first use and returns the same one afterwards. Configuration set before
    // the first call is in place when the constructor runs, and after m_widget.reset() the next
    // call gives a fresh widget.
    CallsListWidget &widget()
    {
        if (!m_widget)
            m_widget.reset(new CallsListWidget(recent(), m_core->communicator()));
        return *m_widget;
    }

    RecentCallsModel *recent() { return m_calls->recentCallsModel(); }
    CallsModel *calls() { return m_calls->callsModel(); }
    CallsOperations *operations() { return m_core->communicator()->GetCallsOperations(); }
    // Children are found by object name, so renaming one in the widget makes these lookups return
    // null and the tests crash on it.
    QListView *list() { return widget().findChild<QListView *>(QStringLiteral("callsListView")); }
    QLineEdit *search() { return widget().findChild<QLineEdit *>(QStringLiteral("searchLineEdit")); }
    // The tab buttons share one object name and differ by their text, so the lookup compares the
    // English captions. It returns null when none matches.
    QPushButton *tab(const QString &text)
    {
        for (QPushButton *button : widget().findChildren<QPushButton *>(QStringLiteral("tabButton")))
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // Reads through the view's own model rather than recent(), so the result holds the rows that
    // the current tab and search let through, in the order shown.
    QStringList shownNumbers()
    {
        QStringList numbers;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            numbers << list()->model()->index(row, 0).data(RecentCallsModel::NumberRole).toString();
        return numbers;
    }

    // A placed call, an answered call and a missed call, through the mock back-end.
    void makeHistory()
    {
        // The assertions in this helper leave just the helper when they fail; the calling test
        // carries on with a shorter history.
        const QModelIndex placed = calls()->makeCall(QStringLiteral("5551234"));
        ASSERT_TRUE(placed.isValid());
        // The call's progress is still queued here. Draining first lets the call get through
        // before it is ended.
        QueuedPoster::DrainAll();
        ASSERT_TRUE(calls()->terminate(placed));
        QueuedPoster::DrainAll();
        // Two callers ring at once: +390655512303 in row 0 and +390655512304 in row 1. The placed
        // call has left the model by now, hence the count of 2.
        operations()->GenerateDemoCalls();
        QueuedPoster::DrainAll();
        ASSERT_EQ(calls()->rowCount(), 2);
        ASSERT_TRUE(calls()->answer(calls()->index(0, 0)));
        QueuedPoster::DrainAll();
        ASSERT_TRUE(calls()->terminate(calls()->index(0, 0)));
        QueuedPoster::DrainAll();
        // The second caller gives up.
        ASSERT_EQ(calls()->rowCount(), 1);
        // Goes to the call service instead of the model's terminate(), which is how a ringing call
        // is rejected on this side. The entry then shows up under "Missed".
        ASSERT_TRUE(operations()->HangUpCall(calls()->callId(calls()->index(0, 0))));
        QueuedPoster::DrainAll();
        // History rows arrive later than the call events, so this waits for the three entries: one
        // placed, one answered, one missed.
        ASSERT_TRUE(RunEventsUntil([&] { return recent()->rowCount() == 3; }, 20000));
    }

    // A caller who gave up, as the call back-end writes it.
    void addMissed(const char16_t *number)
    {
        auto *entry = new HistoryEntry(CLString(number), CLString(), 1, true);
        CLInteger id;
        // The entry bypasses the calls model, so no call row appears. The recent calls model picks
        // it up later, and callers must wait for its unread count to change.
        ASSERT_TRUE(m_core->communicator()->GetHistoryManager()->AddEntry(entry, id));
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_addressBook;
    std::unique_ptr<CallsController> m_calls;
    std::unique_ptr<CallsListWidget> m_widget;
};

} // namespace

TEST_F(CallsListWidgetTest, CallsShowUnderTheirTabsAndMissedOnesAreReadOnceSeen)
{
    // The spy must exist before the history is made, or the change to "attention required" would
    // be lost. This line also creates the widget, which therefore sees the entries arrive.
    QSignalSpy attention(&widget(), &CallsListWidget::userAttentionRequiredChanged);
    makeHistory();
    EXPECT_EQ(shownNumbers(),
        QStringList({QStringLiteral("+390655512304"), QStringLiteral("+390655512303"), QStringLiteral("5551234")}));
    EXPECT_EQ(recent()->unreadMissedCalls(), 1u);
    ASSERT_FALSE(attention.isEmpty());
    EXPECT_TRUE(attention.last().at(0).toBool());

    // Each tab must leave exactly one of the three calls. The order matters too: the loop ends on
    // "Outgoing", which the next step relies on.
    const std::pair<const char *, QStringList> tabs[] = {
        {"Missed", {QStringLiteral("+390655512304")}},
        {"Received", {QStringLiteral("+390655512303")}},
        {"Outgoing", {QStringLiteral("5551234")}},
    };
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.first);
        QTest::mouseClick(tab(QLatin1String(t.first)), Qt::LeftButton);
        EXPECT_EQ(shownNumbers(), t.second);
    }

    // Shown on "Outgoing", the missed call is not in view and stays unread.
    widget().show();
    // The condition never holds, so this simply runs the event loop for the whole read delay plus
    // a margin of 300 ms. A read that was wrongly scheduled would have happened by then.
    RunEventsUntil([] { return false; }, CallsListWidget::ReadDelayMs + 300);
    EXPECT_EQ(recent()->unreadMissedCalls(), 1u);

    // On "Missed" it is read after the delay; the attention goes.
    QTest::mouseClick(tab(QStringLiteral("Missed")), Qt::LeftButton);
    ASSERT_TRUE(RunEventsUntil([&] { return recent()->unreadMissedCalls() == 0; }, 10000));
    EXPECT_FALSE(attention.last().at(0).toBool());

    // Switching away before the delay keeps a new missed call unread.
    QTest::mouseClick(tab(QStringLiteral("All calls")), Qt::LeftButton);
    // Added while "All calls" is in view, so the delay for reading it can start. Leaving for
    // "Received", which does not list it, has to happen before that delay is over.
    addMissed(u"+390655512399");
    ASSERT_TRUE(RunEventsUntil([&] { return recent()->unreadMissedCalls() == 1; }, 20000));
    QTest::mouseClick(tab(QStringLiteral("Received")), Qt::LeftButton);
    RunEventsUntil([] { return false; }, CallsListWidget::ReadDelayMs + 300);
    EXPECT_EQ(recent()->unreadMissedCalls(), 1u);
    // Hidden before the switch, so "All calls" would list the missed call but is not on screen
    // while the delay passes.
    widget().hide();
    QTest::mouseClick(tab(QStringLiteral("All calls")), Qt::LeftButton);
    RunEventsUntil([] { return false; }, CallsListWidget::ReadDelayMs + 300);
    EXPECT_EQ(recent()->unreadMissedCalls(), 1u) << "a hidden tab shows nothing";
}

TEST_F(CallsListWidgetTest, SearchMatchesNumbersAndTimesAndEscapeClearsIt)
{
    makeHistory();
    widget().show();
    // The blanks around the text are ignored. "1230" is part of +390655512303 and +390655512304
    // but not of 5551234, which has "1234" there.
    QTest::keyClicks(search(), QStringLiteral(" 1230 "));
    EXPECT_EQ(shownNumbers(), QStringList({QStringLiteral("+390655512304"), QStringLiteral("+390655512303")}));
    EXPECT_TRUE(widget().findChild<QToolButton *>(QStringLiteral("showDialpadButton"))->isHidden());

    // A row's time text matches even where its number does not.
    search()->clear();
    // Row 2 is the placed call again just because the search was cleared; with the filter on, the
    // list had two rows.
    const QString time = list()->model()->index(2, 0).data(RecentCallsModel::TimeTextRole).toString();
    ASSERT_FALSE(time.isEmpty());
    QTest::keyClicks(search(), time);
    // Checks for containment, not equality, because calls made within the same minute may share a
    // time text and match as well.
    EXPECT_TRUE(shownNumbers().contains(QStringLiteral("5551234")));

    // Sent by hand so that the accepted flag can be read afterwards. A key event starts out
    // accepted, and Qt offers one that is ignored to the parent widgets.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(search(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_EQ(shownNumbers().size(), 3);
    EXPECT_FALSE(widget().findChild<QToolButton *>(QStringLiteral("showDialpadButton"))->isHidden());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(search(), &again);
    EXPECT_FALSE(again.isAccepted()) << "an empty field leaves Escape to the window";
}

TEST_F(CallsListWidgetTest, RowsNumpadAndSpeedDialsAskForCalls)
{
    makeHistory();
    widget().show();
    QSignalSpy dialled(&widget(), &CallsListWidget::phoneNumberDialed);
    QSignalSpy makeCall(&widget(), &CallsListWidget::makeCallTriggered);

    // A history row: activation asks for the call of the selected number.
    EXPECT_TRUE(widget().selectedPhoneNumber().number().isEmpty());
    list()->setCurrentIndex(list()->model()->index(2, 0));
    // Emits the view's signal directly, so the test does not depend on whether the platform
    // activates rows by single or double click.
    emit list()->activated(list()->currentIndex());
    EXPECT_EQ(makeCall.size(), 1);
    // The signal says that a call is wanted and the number is read from the selection. Rows do not
    // use phoneNumberDialed, as the count of 1 after the numpad call below confirms.
    EXPECT_EQ(widget().selectedPhoneNumber().number(), QStringLiteral("5551234"));

    // The numpad popup.
    QTest::mouseClick(widget().findChild<QToolButton *>(QStringLiteral("showDialpadButton")), Qt::LeftButton);
    auto *popup = widget().findChild<QWidget *>(QStringLiteral("numpadPopup"));
    ASSERT_TRUE(popup->isVisible());
    auto *callButton = popup->findChild<QPushButton *>(QStringLiteral("callButton"));
    EXPECT_FALSE(callButton->isEnabled());
    // The clicks follow the order in which findChildren() returns the keys, not the order in the
    // condition. The 7 comes before the 0, which gives "70".
    for (QPushButton *key : popup->findChildren<QPushButton *>(QStringLiteral("keypadButton")))
        if (key->text() == QLatin1String("7") || key->text() == QLatin1String("0"))
            QTest::mouseClick(key, Qt::LeftButton);
    ASSERT_TRUE(callButton->isEnabled());
    QTest::mouseClick(callButton, Qt::LeftButton);
    ASSERT_EQ(dialled.size(), 1);
    EXPECT_EQ(dialled.at(0).at(0).toString(), QStringLiteral("70"));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(popup->findChild<NumpadWidget *>()->number().isEmpty());

    // Speed dials: pickup only when configured; voicemail clears its badge first.
    auto *pickup = widget().findChild<QToolButton *>(QStringLiteral("pickupMenuButton"));
    EXPECT_TRUE(pickup->isHidden());
    ConfigurationManager &config = m_core->configuration();
    // Without a voicemail number the click below can dial nothing, which separates clearing the
    // badge from placing the call.
    config.SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(), false);
    config.SetBoolValue(CM_PROP_MISC_VOICEMAIL_EMULATE_SUBSCRIPTION, true, false);
    config.SetIntValue(CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, 3, false);
    widget().onMessageWaitingIndication(true);
    EXPECT_TRUE(widget().requiresUserAttention());
    // The badge button that the style sheet colours shows the waiting messages.
    auto *voicemail
        = qobject_cast<PushButton *>(widget().findChild<QToolButton *>(QStringLiteral("callVoicemailButton")));
    ASSERT_NE(voicemail, nullptr);
    EXPECT_EQ(voicemail->customState(), -1);
    QTest::mouseClick(widget().findChild<QToolButton *>(QStringLiteral("callVoicemailButton")), Qt::LeftButton);
    EXPECT_FALSE(widget().requiresUserAttention());
    EXPECT_EQ(voicemail->customState(), 0);
    CLStatusCode status;
    // The fallback of -1 tells a stored 0 from a missing value: the click must have written the
    // count down from 3 to 0.
    EXPECT_EQ(config.GetInt(CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, -1, &status), 0);
    EXPECT_EQ(dialled.size(), 1) << "no voicemail number, nothing dialled";
    config.SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(u"900"), false);
    config.SetStringValue(CM_PROP_FAC_PICKUP_GROUP_CALL, CLString(u"*98"), false);
    // Three triggers add two numbers, taking the count from 1 to 3, with 900 before *98. A trigger
    // without a number to dial stays silent.
    widget().onSpeedDialTriggered(0);
    widget().onSpeedDialTriggered(1);
    widget().onSpeedDialTriggered(2);
    ASSERT_EQ(dialled.size(), 3);
    EXPECT_EQ(dialled.at(1).at(0).toString(), QStringLiteral("900"));
    EXPECT_EQ(dialled.at(2).at(0).toString(), QStringLiteral("*98"));

    // The new widget starts with the pickup code already configured. The child pointers taken
    // above die with the old one, so the button is looked up again.
    m_widget.reset();
    EXPECT_FALSE(widget().findChild<QToolButton *>(QStringLiteral("pickupMenuButton"))->isHidden())
        << "a configured pickup code shows the menu";
}

TEST_F(CallsListWidgetTest, AKnownCallerIsCalledAtTheContactsPreferredNumberAndUnknownOnesCanBeSaved)
{
    CLContact rita
        = SignedInCore::makeContact(QStringLiteral("Rita"), QStringLiteral("Moreno"), {"5551234", "5559999"});
    const CLContactPhonesList numbers = rita.phoneNumbers();
    ASSERT_EQ(numbers.size(), 2);
    // Prefers the second number, so that the history's 5551234 and the number to call, 5559999,
    // differ and the test can tell them apart.
    ASSERT_TRUE(rita.setPreferredDetail(numbers.at(1), QStringLiteral("voiceCall")));
    ASSERT_TRUE(m_core->contacts().saveContact(rita).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }, 20000));
    makeHistory();
    widget().show();
    // The history row is linked to its contact some time after it appears. Selecting it earlier
    // could still give the plain number.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !list()->model()->index(2, 0).data(AbstractContactsModel::ContactRole).isNull(); }, 20000));

    list()->setCurrentIndex(list()->model()->index(2, 0));
    CLContact chosen;
    EXPECT_EQ(widget().selectedPhoneNumber(&chosen).number(), QStringLiteral("5559999"));
    EXPECT_EQ(chosen.id(), rita.id());

    // A number without a contact goes with the name the row shows, which the call and its history keep.
    list()->setCurrentIndex(list()->model()->index(1, 0));
    CLContact named;
    EXPECT_EQ(widget().selectedPhoneNumber(&named).number(), QStringLiteral("+390655512303"));
    const QString shown = list()->model()->index(1, 0).data().toString();
    // When the row has no name it shows the number itself, and then the contact carries an empty
    // name rather than the number posing as one.
    EXPECT_EQ(named.value(DISPLAY_NAME), shown == QLatin1String("+390655512303") ? QString() : shown);

    // An unknown number: a new contact holding it, preferred for calls.
    QSignalSpy edit(&widget(), &CallsListWidget::contactEditRequested);
    list()->setCurrentIndex(list()->model()->index(1, 0));
    // Nothing is stored here: the widget hands out a prepared contact for editing, and its invalid
    // id marks it as not yet saved.
    widget().saveSelectedContact();
    ASSERT_EQ(edit.size(), 1);
    const CLContact fresh = edit.at(0).at(0).value<CLContact>();
    EXPECT_FALSE(fresh.id().isValid());
    EXPECT_EQ(preferredVoiceNumber(fresh).number(), QStringLiteral("+390655512303"));
}

TEST_F(CallsListWidgetTest, TheContextMenuOffersCallSaveAndCopy)
{
    ASSERT_TRUE(m_core->saveContact(QStringLiteral("Rita"), QString(), {"5551234"}).isValid());
    ASSERT_TRUE(RunEventsUntil([&] { return m_addressBook->addressBookModel()->rowCount() == 2; }, 20000));
    makeHistory();
    widget().resize(400, 600);
    widget().show();
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !list()->model()->index(2, 0).data(AbstractContactsModel::ContactRole).isNull(); }, 20000));
    // Opens the menu for a row and returns its texts, with "-" for a separator. Menus of earlier
    // calls may still be children of the widget, so just the visible one is read, and it is hidden
    // again to keep it out of the next call. The row stays selected afterwards.
    auto menuFor = [&](int row) {
        const QModelIndex index = list()->model()->index(row, 0);
        list()->setCurrentIndex(index);
        widget().listItemContextMenuRequested(list()->visualRect(index).center());
        QStringList texts;
        for (QMenu *menu : widget().findChildren<QMenu *>()) {
            if (!menu->isVisible())
                continue;
            for (QAction *action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            menu->hide();
        }
        return texts;
    };
    // Row 2 belongs to Rita, so her contact can be edited; row 1 has no contact, so one can be
    // created.
    EXPECT_EQ(menuFor(2), QStringList({"Call", "Edit contact", "-", "Copy number"}));
    EXPECT_EQ(menuFor(1), QStringList({"Call", "Create contact", "-", "Copy number"}));

    m_core->configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, false, false);
    EXPECT_EQ(menuFor(1), QStringList({"Call", "-", "Copy number"})) << "no address book to save to";

    // Copies from row 1, which the last menuFor(1) left selected.
    widget().copySelectedNumber();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+390655512303"));
}
