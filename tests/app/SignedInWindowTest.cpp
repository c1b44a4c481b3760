/*
 * These tests drive the signed-in window with clicks and keys and check what follows in its
 * widgets, in the calls and recent-calls models and in the back-end. The fixture signs a new
 * window in for each test and saves the two contacts that the searches look for; afterwards it
 * closes the call windows, signs out and lets deferred deletions run. The application object is
 * shared by the tests, so what a test changes there lasts beyond it. Many results arrive through
 * the event loop, so an action is usually followed by a wait for its visible effect, and
 * waitServingDeletes() is used where a window has to disappear.
 */
#include "LsanSuppressions.h"
#include "LumadeskWindow.h"

#include "AbstractContactsModel.h"
#include "CLContact.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsListWidget.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactCardWidget.h"
#include "ContactEditorWidget.h"
#include "ContactOperations.h"
#include "ContactsListView.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "LoggedInWidget.h"
#include "MakeCallWidget.h"
#include "NumpadWidget.h"
#include "OpenCallWindows.h"
#include "OperatorManager.h"
#include "PushButton.h"
#include "RecentCallsModel.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// Finds a descendant at any depth by type and object name. A missing one is reported by name as a
// non-fatal failure and comes back as null.
template <typename T> T *part(QWidget *widget, const char *name)
{
    T *found = widget->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The text must match exactly, with the mnemonic's ampersand and in the language the window is
// shown in, as in "&Transfer".
QAction *optionsAction(QWidget *window, const QString &text)
{
    for (QAction *action : window->actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// An unknown forwarding type yields a null group, which is treated as an empty one, so it ends in
// the reported failure like a missing entry.
QAction *cfwEntry(LoggedInWidget *panel, int cfwType, const QString &text)
{
    QActionGroup *group = panel->cfwGroup(cfwType);
    for (QAction *action : group ? group->actions() : QList<QAction *>())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// Looks for an exact display text among the top-level rows and returns an invalid index when there
// is none. The empty model is handled apart because match() needs a valid index to start from.
QModelIndex rowNamed(QAbstractItemView *view, const QString &name)
{
    const QModelIndexList found = view->model()->rowCount() == 0
        ? QModelIndexList()
        : view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

// Types into a contact search field and waits for the row of name.
QModelIndex searchFor(QLineEdit *field, QAbstractItemView *results, const QString &text, const QString &name)
{
    field->setFocus();
    // Text left by an earlier search would otherwise stay in front of the typed characters.
    field->clear();
    QTest::keyClicks(field, text);
    // The result of the wait is not needed: after a timeout the lookup below returns an invalid
    // index, which callers check. Looking the row up again also avoids keeping an index from
    // before a change of the model.
    waitUntil([&] { return rowNamed(results, name).isValid(); });
    return rowNamed(results, name);
}

// In a transfer pop-up: searches for text, chooses the row of name and
// presses the button; false when no such row came.
bool pickInPopup(CallTransferWidget *popup, const QString &text, const QString &name)
{
    auto *targets = part<QListView>(popup, "contactsListView");
    const QModelIndex row = searchFor(part<QLineEdit>(popup, "searchFilterLineEdit"), targets, text, name);
    if (!row.isValid())
        return false;
    // The row is made current before the click, since the current row is the choice that the
    // button confirms.
    targets->setCurrentIndex(row);
    QTest::mouseClick(part<QPushButton>(popup, "transferButton"), Qt::LeftButton);
    return true;
}

// Collects the targets of the transferred calls from the whole call history, leaving out entries
// without one. The list is empty when there is no history manager or the search for entries fails.
QStringList transferTargets(Communicator *communicator)
{
    HistoryManager *history = communicator->GetHistoryManager();
    CLList<CLInteger> ids;
    QStringList targets;
    if (!history || !history->FindEntries(ids))
        return targets;
    for (CLInteger *id : ids)
        if (const HistoryEntry *entry = history->GetEntry(*id))
            if (!entry->GetTransferTarget().isEmpty())
                targets << entry->GetTransferTarget().toQString();
    return targets;
}

// Gives each test a window on its logged-in page and an address book with Rita Moreira and Carla
// Dias. The helpers below reach the models and operations through the shared application object,
// and the views through the window.
class SignedInWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication &app = application();
        ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_DI_DI));
        app.communicator()->GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
        QCoreApplication::processEvents();
        // The window exists before the login, so it goes from its login page to the logged-in page
        // by following the communicator, as it does for a user.
        m_window.reset(new LumadeskWindow);
        m_window->resize(360, 480);
        m_window->show();
        ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
        ASSERT_TRUE(waitUntil([&] { return m_window->currentPage() == LumadeskWindow::PageLoggedIn; }));
        // A fatal failure inside saveContact() leaves only that helper, but GoogleTest then skips
        // the test body all the same.
        saveContact(QStringLiteral("Rita"), QStringLiteral("Moreira"), QStringLiteral("5550142"));
        saveContact(QStringLiteral("Carla"), QStringLiteral("Dias"), QStringLiteral("5550177"));
    }

    void TearDown() override
    {
        // The order matters: call windows close while their session still exists, and the window
        // outlives the logout so that its return to the login page can be awaited.
        for (SingleCallWidget *call : callWindows(*m_window))
            call->close();
        application().logout();
        waitUntil([&] { return m_window->currentPage() == LumadeskWindow::PageLogin; });
        m_window.reset();
        // The line edits' clear buttons fade with parentless animations; they
        // stop at their next tick once their button has gone and delete
        // themselves later.
        QTest::qWait(250);
        // No event loop runs at this level, so the deletions still posted are carried out
        // explicitly instead of lingering into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Stores a contact whose only number is also the preferred one for voice calls. The lists show
    // the two name fields joined, so "Rita" and "Moreira" are found as the row "Rita Moreira".
    static void saveContact(const QString &first, const QString &last, const QString &number)
    {
        CLContact contact;
        CLContactName name;
        name.setValue(NAME_FIRST, first);
        name.setValue(NAME_LAST, last);
        contact.saveDetail(&name);
        CLContactPhoneNumber phone;
        phone.setNumber(number);
        phone.setType(1, QString());
        contact.saveDetail(&phone);
        contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
        ASSERT_TRUE(application().communicator()->GetContactOperations()->saveContact(contact).isSuccess());
    }

    LoggedInWidget *panel() const { return m_window->loggedInWidget(); }
    CallsModel *calls() const { return application().callsController()->callsModel(); }
    CallsOperations *operations() const { return application().communicator()->GetCallsOperations(); }

    MakeCallWidget *contactsView() const
    {
        // The same enumerator selects the page in the stack here and the button in the tab group
        // elsewhere, so the order of the pages and the ids of the buttons must agree. The cast
        // gives null if another class sits at that place.
        auto *view = qobject_cast<MakeCallWidget *>(panel()->contentArea()->widget(LoggedInWidget::TabContacts));
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Searches the Contacts tab for text and calls the row of name with the keyboard.
    SingleCallWidget *callFromSearch(const QString &text, const QString &name)
    {
        MakeCallWidget *contacts = contactsView();
        // Counting from the present number of windows lets the helper work while other calls are
        // open: with one window open it waits for two.
        const int before = callWindows(*m_window).size();
        panel()->tabGroup()->button(LoggedInWidget::TabContacts)->click();
        const QModelIndex row = searchFor(contacts->searchLineEdit(), contacts->searchContactsView(), text, name);
        EXPECT_TRUE(row.isValid()) << name.toStdString();
        contacts->searchContactsView()->setFocus();
        contacts->searchContactsView()->setCurrentIndex(row);
        QTest::keyClick(contacts->searchContactsView(), Qt::Key_Return);
        waitUntil([&] { return callWindows(*m_window).size() == before + 1; });
        // The count is checked again because the wait may have timed out, in which case the caller
        // gets null. The new window is taken to be the last in the list.
        return callWindows(*m_window).size() == before + 1 ? callWindows(*m_window).last() : nullptr;
    }

    // Owned by the fixture and valid from SetUp() until TearDown() resets it; the helpers use it
    // unchecked in between.
    std::unique_ptr<LumadeskWindow> m_window;
};

} // namespace

// From the search field to the end of the call: the found contact is called,
// its window names it, the call is held, resumed, sent tones from the numpad
// and transferred to another contact found in the transfer pop-up; a second
// call is hung up from its window.
TEST_F(SignedInWindowTest, ACallFromTheSearchFieldIsHeldDialledTransferredAndHungUp)
{
    // Without a delay the search starts as soon as the text is typed, which keeps the waits short.
    contactsView()->setSearchDelay(0);
    SingleCallWidget *call = callFromSearch(QStringLiteral("rita"), QStringLiteral("Rita Moreira"));
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->isVisible());
    ASSERT_NE(call->findChild<ContactCardWidget *>(QStringLiteral("contactCard")), nullptr);
    EXPECT_EQ(part<QLabel>(call, "displayNameLabel")->text(), QStringLiteral("Rita Moreira"));
    EXPECT_EQ(part<QLabel>(call, "remoteNumberLabel")->text(), QStringLiteral("5550142"));
    ASSERT_EQ(calls()->rowCount(), 1);
    // This is a plain index, good only while the call keeps its row. It is last used before the
    // transfer, which removes that row.
    const QModelIndex placed = calls()->index(0, 0);
    auto *hold = part<QToolButton>(call, "holdCheckButton");
    // The hold button is hidden until the call is connected, so its appearance serves as the sign
    // that the call can be held.
    ASSERT_TRUE(waitUntil([&] { return !hold->isHidden(); })) << "connected";
    EXPECT_TRUE(contactsView()->searchLineEdit()->text().isEmpty()) << "a placed call resets the search";

    QTest::mouseClick(hold, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls()->callState(placed) == CallsModel::CALL_STATE_HOLD; }));
    // The title is awaited separately from the model's state because the window may follow the
    // model a little later.
    ASSERT_TRUE(waitUntil([&] { return call->windowTitle().startsWith(QStringLiteral("On hold")); }));
    EXPECT_TRUE(hold->isChecked());
    // The same button resumes the call, so the second click must bring back both the connected
    // state and the unchecked look.
    QTest::mouseClick(hold, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls()->callState(placed) == CallsModel::CALL_STATE_CONNECTED; }));
    EXPECT_FALSE(hold->isChecked());

    // The capture has to exist before the key is pressed, or the message about the tone would be
    // missed.
    LogCapture log;
    optionsAction(call, QStringLiteral("&Show Dialpad"))->trigger();
    auto *numpad = part<NumpadWidget>(call, "numpadWidget");
    ASSERT_TRUE(numpad->isVisible());
    // The keys share one object name, so the one wanted is told by its text.
    for (QPushButton *key : numpad->findChildren<QPushButton *>(QStringLiteral("keypadButton")))
        if (key->text() == QLatin1String("5"))
            QTest::mouseClick(key, Qt::LeftButton);
    // A sent tone leaves no trace in the window, so the log message is the evidence. It also
    // carries the call's ID, which shows that the tone went to this call.
    EXPECT_TRUE(log.mentions(
        QStringLiteral("Dialling DTMF '5' for call with ID '%1'").arg(calls()->callId(placed).toQString())));
    numpad->hide();

    // Transfer to Carla, found by name in the pop-up.
    optionsAction(call, QStringLiteral("&Transfer"))->trigger();
    auto *transfer = part<CallTransferWidget>(call, "callTransferWidget");
    ASSERT_TRUE(transfer->isVisible());
    ASSERT_TRUE(pickInPopup(transfer, QStringLiteral("carla"), QStringLiteral("Carla Dias")));
    // Both conditions are needed: the call leaves the model, and its window is gone only once its
    // deferred deletion has been served.
    ASSERT_TRUE(waitServingDeletes([&] { return calls()->rowCount() == 0 && callWindows(*m_window).isEmpty(); }))
        << "the window goes with its transferred call";
    // The history must hold exactly this one transfer. The target is Carla's number, not her name,
    // which shows that the chosen row was resolved to her phone number.
    EXPECT_EQ(transferTargets(application().communicator()), QStringList(QStringLiteral("5550177")));

    // A second call, hung up from its window.
    SingleCallWidget *again = callFromSearch(QStringLiteral("rita"), QStringLiteral("Rita Moreira"));
    ASSERT_NE(again, nullptr);
    auto *hangup = part<QToolButton>(again, "hangupButton");
    // The call is hung up only after it is connected, so this covers the end of a running call and
    // not a cancelled attempt.
    ASSERT_TRUE(waitUntil([&] { return !part<QToolButton>(again, "holdCheckButton")->isHidden(); }));
    QTest::mouseClick(hangup, Qt::LeftButton);
    ASSERT_TRUE(waitServingDeletes([&] { return calls()->rowCount() == 0 && callWindows(*m_window).isEmpty(); }));
}

// Two demo calls ring and their callers give up: the Calls tab lists them
// under "Missed", the tab asks for attention with the unread count, and
// seeing them clears both.
TEST_F(SignedInWindowTest, MissedCallsShowInTheCallsTabUntilSeen)
{
    RecentCallsModel *recent = application().callsController()->recentCallsModel();
    auto *callsView = qobject_cast<CallsListWidget *>(panel()->contentArea()->widget(LoggedInWidget::TabCalls));
    ASSERT_NE(callsView, nullptr);
    QAbstractButton *callsTab = panel()->tabGroup()->button(LoggedInWidget::TabCalls);

    m_window->simulateCallsAction()->trigger();
    // Windows and model rows are awaited together, since the loop below takes its calls from the
    // model and later steps count the windows.
    ASSERT_TRUE(waitUntil([&] { return callWindows(*m_window).size() == 2 && calls()->rowCount() == 2; }));
    // The rows are walked from the last to the first because a call that ends may leave the model
    // at once. With two rows, ending row 0 first would move the other call up to row 0, and row 1
    // would no longer exist.
    for (int row = calls()->rowCount() - 1; row >= 0; --row)
        ASSERT_TRUE(operations()->HangUpCall(calls()->callId(calls()->index(row, 0))));
    ASSERT_TRUE(waitUntil([&] { return recent->unreadMissedCalls() == 2; }));
    EXPECT_TRUE(callsTab->property("requiresUserAttention").toBool());

    callsTab->click();
    ASSERT_TRUE(callsView->isVisible());
    QPushButton *missed = nullptr;
    // The filter buttons are told apart by their English text, so this relies on the application's
    // language.
    for (QPushButton *button : callsView->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Missed"))
            missed = button;
    ASSERT_NE(missed, nullptr);
    QTest::mouseClick(missed, Qt::LeftButton);
    auto *list = part<QListView>(callsView, "callsListView");
    QStringList numbers;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        numbers << list->model()->index(row, 0).data(RecentCallsModel::NumberRole).toString();
    // Sorting makes the check independent of the order in which the two calls ended and are
    // listed.
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({QStringLiteral("+390655512303"), QStringLiteral("+390655512304")}));

    // The calls count as read only after the list has been on screen, so the drop to zero is
    // awaited. The tab's mark is then checked without a wait and must be cleared by the time the
    // count is.
    ASSERT_TRUE(waitUntil([&] { return recent->unreadMissedCalls() == 0; })) << "read once on screen";
    EXPECT_FALSE(callsTab->property("requiresUserAttention").toBool());

    // Enter on a missed call calls the number back from its own window.
    for (SingleCallWidget *call : callWindows(*m_window))
        call->close();
    // The windows of the missed calls must be gone first, because the next step recognises the new
    // call by a window count of exactly one.
    ASSERT_TRUE(waitServingDeletes([&] { return callWindows(*m_window).isEmpty(); }));
    const QModelIndex first = list->model()->index(0, 0);
    list->setFocus();
    list->setCurrentIndex(first);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return callWindows(*m_window).size() == 1; }));
    EXPECT_EQ(part<QLabel>(callWindows(*m_window).first(), "remoteNumberLabel")->text(),
        first.data(RecentCallsModel::NumberRole).toString());
    ASSERT_EQ(calls()->rowCount(), 1);
    // The number is checked in the model as well as in the window's label, so a window that names
    // the right caller over a wrongly dialled call would fail.
    EXPECT_EQ(calls()->index(0, 0).data(CallsModel::RemoteNumberRole).toString(),
        first.data(RecentCallsModel::NumberRole).toString());
    SingleCallWidget *back = callWindows(*m_window).first();
    ASSERT_TRUE(waitUntil([&] { return !part<QToolButton>(back, "holdCheckButton")->isHidden(); }));
    QTest::mouseClick(part<QToolButton>(back, "hangupButton"), Qt::LeftButton);
    ASSERT_TRUE(waitServingDeletes([&] { return calls()->rowCount() == 0 && callWindows(*m_window).isEmpty(); }));

    // A number dialled on the tab's numpad is called and gets its window.
    QTest::mouseClick(part<QToolButton>(callsView, "showDialpadButton"), Qt::LeftButton);
    auto *popup = part<QWidget>(callsView, "numpadPopup");
    ASSERT_TRUE(popup->isVisible());
    // The keys are clicked in the order in which findChildren() returns them, not in the order of
    // the condition. The number "70" expected below therefore needs the 7 key to come before the 0
    // key.
    for (QPushButton *key : popup->findChildren<QPushButton *>(QStringLiteral("keypadButton")))
        if (key->text() == QLatin1String("7") || key->text() == QLatin1String("0"))
            QTest::mouseClick(key, Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(popup, "callButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return callWindows(*m_window).size() == 1; }));
    // This call is left running; TearDown() closes its window.
    EXPECT_EQ(part<QLabel>(callWindows(*m_window).first(), "remoteNumberLabel")->text(), QStringLiteral("70"));
}

// Do-not-disturb and immediate forwarding to a contact picked in the
// "Other..." pop-up go to the back-end; the tray icon and the indicator follow
// its answers.
TEST_F(SignedInWindowTest, DoNotDisturbAndImmediateForwardingReachTheBackEndAndTheTray)
{
    QToolButton *dnd = panel()->dndButton();
    // The button has to be enabled before it is used, because a click on a disabled button does
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return dnd->isEnabled(); }));
    dnd->click();
    // The new state is taken as confirmed when the button is enabled and shows the new text. The
    // tray icon is read straight afterwards, so it must have changed by then.
    ASSERT_TRUE(waitUntil([&] { return dnd->isEnabled() && dnd->text() == QLatin1String("DND: on"); }));
    EXPECT_EQ(m_window->trayIconName(), QStringLiteral(":/images/v2/Kestrane/Kes_red_DND_16x16.png"));
    dnd->click();
    ASSERT_TRUE(waitUntil([&] { return dnd->isEnabled() && dnd->text() == QLatin1String("DND: off"); }));
    EXPECT_EQ(m_window->trayIconName(), QStringLiteral(":/images/v2/Kestrane/Kes_red_16x16.png"));

    // The number 1 selects immediate forwarding, both for this menu group and for the settings
    // read from the back-end below; 2 and 3 are the types that it overrules.
    cfwEntry(panel(), 1, QStringLiteral("Other..."))->trigger();
    auto *picker = qobject_cast<CallTransferWidget *>(panel()->numberSelector());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    // The number selector is the same kind of widget as the transfer pop-up of a call, so the same
    // helper searches, chooses and confirms in it.
    ASSERT_TRUE(pickInPopup(picker, QStringLiteral("carla"), QStringLiteral("Carla Dias")));
    EXPECT_FALSE(picker->isVisible());
    // The back-end is asked right after the click, without a wait, so it must already hold the new
    // setting; only the indicator is given time to follow.
    const CallsForwardingSettings immediate = operations()->GetCallsForwardingSettings(1, nullptr);
    EXPECT_TRUE(immediate.enabled);
    EXPECT_EQ(immediate.number, QStringLiteral("5550177"));
    ASSERT_TRUE(waitUntil([&] { return panel()->cfwIndicator()->property("immediateEnabled").toBool(); }));
    EXPECT_FALSE(panel()->cfwGroup(2)->isEnabled()) << "immediate forwarding rules the others";
    EXPECT_FALSE(panel()->cfwGroup(3)->isEnabled());

    // Switching forwarding off checks the way back and leaves the account without a forwarding
    // target for whatever runs next.
    cfwEntry(panel(), 1, QStringLiteral("Off"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !panel()->cfwIndicator()->property("immediateEnabled").toBool(); }));
    EXPECT_FALSE(operations()->GetCallsForwardingSettings(1, nullptr).enabled);
}

// "Create contact" on a caller who gave up opens the contact editor with the
// caller's number; saving puts the contact in the address book.
TEST_F(SignedInWindowTest, ACallersNumberIsSavedAsAContactFromTheCallsTab)
{
    auto *callsView = qobject_cast<CallsListWidget *>(panel()->contentArea()->widget(LoggedInWidget::TabCalls));
    ASSERT_NE(callsView, nullptr);
    m_window->simulateCallsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return calls()->rowCount() == 2; }));
    // From the last row to the first again, so that a call that ends does not shift the rows still
    // to be visited.
    for (int row = calls()->rowCount() - 1; row >= 0; --row)
        ASSERT_TRUE(operations()->HangUpCall(calls()->callId(calls()->index(row, 0))));
    panel()->tabGroup()->button(LoggedInWidget::TabCalls)->click();
    auto *list = part<QListView>(callsView, "callsListView");
    QModelIndex caller;
    // The entry reaches the list some time after the hang-up, so the lookup is repeated. It stores
    // its index in the captured variable, and the one from the successful round is used below.
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndexList found = list->model()->rowCount() == 0
            ? QModelIndexList()
            : list->model()->match(list->model()->index(0, 0), RecentCallsModel::NumberRole,
                QStringLiteral("+390655512304"), 1, Qt::MatchExactly);
        caller = found.value(0);
        return caller.isValid();
    }));

    list->setCurrentIndex(caller);
    // The request for the menu is emitted directly instead of through a right click. Its position
    // is the middle of the caller's row in the viewport's coordinates, so the row under that point
    // is the one the menu is for.
    emit list->customContextMenuRequested(list->visualRect(caller).center());
    QAction *create = nullptr;
    // Several menus may exist under the view, and only the one just opened is visible. The search
    // runs while that menu is open, so the slot behind the signal must return without waiting for
    // it to close.
    for (QMenu *menu : callsView->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Create contact") && menu->isVisible())
                create = action;
    ASSERT_NE(create, nullptr);
    create->trigger();
    ContactEditorWidget *editor = nullptr;
    // The editor is looked for among the window's descendants, and only a visible one counts, so a
    // hidden editor is not mistaken for the new one.
    ASSERT_TRUE(waitUntil([&] {
        for (ContactEditorWidget *open : m_window->findChildren<ContactEditorWidget *>())
            if (open->isVisible())
                editor = open;
        return editor != nullptr;
    }));
    EXPECT_EQ(part<QLineEdit>(editor, "phoneNumberEdit")->text(), QStringLiteral("+390655512304"));
    // Only the first name is filled in, so the contact is later listed as plain "Paulo".
    QTest::keyClicks(part<QLineEdit>(editor, "firstNameEdit"), QStringLiteral("Paulo"));
    // The guard turns null when the editor is destroyed, which lets the wait below see the
    // deletion; the raw pointer must not be used after the click on the save button.
    QPointer<ContactEditorWidget> guard(editor);
    QTest::mouseClick(part<QPushButton>(editor, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitServingDeletes([&] { return guard.isNull(); })) << "the editor closes and goes";

    // The saved contact is found by name in the Contacts tab.
    panel()->tabGroup()->button(LoggedInWidget::TabContacts)->click();
    contactsView()->setSearchDelay(0);
    // Finding the row in another tab shows that the contact reached the address book and was not
    // just accepted by the editor.
    EXPECT_TRUE(searchFor(contactsView()->searchLineEdit(), contactsView()->searchContactsView(),
        QStringLiteral("paulo"), QStringLiteral("Paulo"))
                    .isValid());
}

// At every font size the window's natural size holds the Calls tab: the
// filter row keeps the margins of the search field above it, the voicemail
// button shows whole inside the right edge, and the dial pad opens within
// the window instead of hanging out below it.
TEST_F(SignedInWindowTest, TheCallsTabFitsTheNaturalWindowAtEveryFontSize)
{
    TestApplication &app = application();
    auto *tab = qobject_cast<CallsListWidget *>(panel()->contentArea()->widget(LoggedInWidget::TabCalls));
    ASSERT_NE(tab, nullptr);
    auto *field = tab->findChild<QLineEdit *>(QStringLiteral("searchLineEdit"));
    auto *voicemail = tab->findChild<PushButton *>(QStringLiteral("callVoicemailButton"));
    auto *dialpad = tab->findChild<QToolButton *>(QStringLiteral("showDialpadButton"));
    auto *pad = tab->findChild<QWidget *>(QStringLiteral("numpadPopup"));
    ASSERT_TRUE(field && voicemail && dialpad && pad);
    // Translates a widget's rectangle into the window's coordinates, so that widgets with
    // different parents can be compared with each other and with the window's edges.
    const auto inWindow
        = [&](QWidget *widget) { return QRect(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size()); };
    for (auto size : {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_110,
             OrbilineApplication::FONT_SIZE_125, OrbilineApplication::FONT_SIZE_150}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(app.setFontSize(size));
        panel()->tabGroup()->button(LoggedInWidget::TabCalls)->click();
        // The new font size and the switched tab must take effect before the size hints are read
        // below.
        QCoreApplication::processEvents();
        m_window->move(0, 0);
        // The natural size is the larger of the two hints in each direction: hints of 360x480 and
        // 400x300 would give 400x480.
        m_window->resize(m_window->sizeHint().expandedTo(m_window->minimumSizeHint()));
        QCoreApplication::processEvents();
        const int width = m_window->width();

        const QRect searchField = inWindow(field);
        const QRect voicemailButton = inWindow(voicemail);
        EXPECT_GT(searchField.left(), 0);
        // QRect::right() is the last column inside the rectangle, so the window's own last column
        // is width - 1. In a window 360 wide that is 359, and the button may end at 358 at most,
        // which leaves a margin of at least one pixel.
        EXPECT_LT(voicemailButton.right(), width - 1);
        // A widget narrower than its size hint has no room for its whole content, so this finds a
        // cut text without looking at pixels.
        EXPECT_GE(voicemail->width(), voicemail->sizeHint().width()) << "the voicemail button is cut";
        for (QAbstractButton *filter : tab->findChildren<QPushButton *>(QStringLiteral("tabButton"))) {
            SCOPED_TRACE(filter->text().toStdString());
            const QRect button = inWindow(filter);
            // The row may start no further left than the search field and end no further right
            // than the voicemail button, which together keep the filters within the margins.
            EXPECT_GE(button.left(), searchField.left());
            EXPECT_LE(button.right(), voicemailButton.right());
            EXPECT_GE(filter->width(), filter->sizeHint().width()) << "the filter's text is cut";
        }

        QTest::mouseClick(dialpad, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pad->isVisible(); }));
        // Across, PopupPlacement keeps a pad that fits inside the window.
        EXPECT_LE(pad->width(), m_window->width());
        // The two frames are compared in screen coordinates, with the window's frame included, so
        // the pad may reach down to the lower edge of that frame but not past it.
        EXPECT_LE(pad->frameGeometry().bottom(), m_window->frameGeometry().bottom())
            << "the pad ends at " << pad->frameGeometry().bottom() << ", the window at "
            << m_window->frameGeometry().bottom();
        // The pad is closed so that the click in the next round opens it again, placed for the new
        // font size.
        pad->hide();
        QCoreApplication::processEvents();
    }
    // The font size belongs to the shared application object, so it is put back for the tests that
    // run later.
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
}
