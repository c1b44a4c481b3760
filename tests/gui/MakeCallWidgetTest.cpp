/*
 * Drives the make-call tab as a user would, with keys and clicks, and checks which rows it shows
 * and which number it offers for a call. The fixture stores three contacts, signs in again so that
 * the address book loads them, and shows the widget with model testers on its models. Results
 * arrive through the event loop, so tests wait for a condition with a time-out before they read
 * rows. The widget only signals that a call is wanted; the number is then read from
 * selectedPhoneNumber. The last test checks the texts for an empty contact list on a widget of its
 * own.
 */
#include "MakeCallWidget.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "ContactEditorWidget.h"
#include "ContactListDelegate.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "CsvImportWidget.h"
#include "LsanSuppressions.h"
#include "NoContactsWidget.h"
#include "NumpadWidget.h"

#include "../contacts/ScriptedBackends.h"
#include "SignedInCore.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// C linkage keeps the symbol's name unmangled. LeakSanitizer reads one rule per line, and "leak:"
// ignores leaks with a matching function, file or module in their stack. The literal lives as long
// as the process, so nobody frees it.
extern "C" const char *LumadeskLsanSuppressions()
{
    // Fontconfig keeps its configuration, built at the first text layout, for the life of the process.
    return "leak:libfontconfig.so\n";
}

namespace {

// The widget is given the controller's address-book model and the core's communicator, so both
// must outlive it.
class MakeCallWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
        // The names and numbers are chosen for the searches below: "anna" is found in Anna and
        // inside Joanna, "bruno" in one contact only, and 8765 is the end of Joanna's number.
        for (const auto &c : {std::make_pair("Anna", "+390612345"), std::make_pair("Joanna", "0208765"),
                 std::make_pair("Bruno", "555")}) {
            CLContact contact = SignedInCore::makeContact(QLatin1String(c.first), QStringLiteral("Lee"), {c.second});
            // Marks the number as the one for voice calls, which the drag test reads back with
            // preferredVoiceNumber.
            contact.setPreferredDetail(contact.phoneNumbers().first(), QStringLiteral("voiceCall"));
            ASSERT_TRUE(m_core->contacts().saveContact(contact).isSuccess());
        }
        // Created before the second sign-in, so it is already there when the address book loads.
        m_controller.reset(new AddressBookController(m_core->communicator()));
        ASSERT_TRUE(m_core->signOut() && m_core->signIn()) << "the address book loads at sign-in";
        m_widget.reset(new MakeCallWidget(m_core->communicator(), m_controller->addressBookModel(), true, true));
        // The casts give the list one element type, as the three models have different classes.
        for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(m_widget->searchModel()),
                 static_cast<QAbstractItemModel *>(m_widget->searchFilter()),
                 static_cast<QAbstractItemModel *>(m_widget->contactListFilter())})
            m_testers.emplace_back(
                new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        // Searches start without a pause after typing; a test that needs the pause sets its own.
        m_widget->setSearchDelay(0);
        m_widget->resize(320, 400);
        m_widget->show();
        // Without this wait a test could start on a list that is still filling.
        ASSERT_TRUE(RunEventsUntil([&] { return m_widget->contactListFilter()->rowCount() == 3; }, 20000));
    }

    void TearDown() override
    {
        // The testers watch models that belong to the widget, so they go first; the core goes last
        // because the others work on its communicator.
        m_testers.clear();
        m_widget.reset();
        m_controller.reset();
        m_core.reset();
    }

    QStringList shownNames()
    {
        QStringList names;
        // Read from the view's own model, so the names come in the order the user sees.
        QAbstractItemModel *model = m_widget->searchContactsView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    // Replaces the search text and waits until the shown names equal expected, order included;
    // false means they did not within 20 seconds. Pass a list that differs from the one already on
    // show, or the wait can end before the new search has run.
    bool typeAndWait(const QString &text, const QStringList &expected)
    {
        QLineEdit *line = m_widget->searchLineEdit();
        // The first typed key replaces the selected text, so an earlier search does not run into
        // the new one.
        line->selectAll();
        QTest::keyClicks(line, text);
        return RunEventsUntil([&] { return shownNames() == expected; }, 20000);
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_controller;
    std::unique_ptr<MakeCallWidget> m_widget;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

} // namespace

TEST_F(MakeCallWidgetTest, TypingSearchesMarksTheMatchAndActivatingARowAsksForACall)
{
    EXPECT_EQ(m_widget->currentPage(), MakeCallWidget::ContactsPage);
    QSignalSpy calls(m_widget.get(), &MakeCallWidget::makeCallTriggered);

    // The match may lie anywhere in the name and ignores case, hence Joanna as well.
    ASSERT_TRUE(typeAndWait(QStringLiteral("anna"), {"Anna Lee", "Joanna Lee"}))
        << shownNames().join('|').toStdString();
    EXPECT_EQ(m_widget->currentPage(), MakeCallWidget::SearchPage);
    // The delegate is handed the search text so that it can mark the match in each row.
    EXPECT_EQ(m_widget->searchContactsView()->contactListDelegate()->searchText(), QStringLiteral("anna"));

    // Down from the line, Return on the row: the call asked for, with the row's number.
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Down);
    ContactsListView *view = m_widget->searchContactsView();
    // select() changes the selection and leaves the current row alone; ClearAndSelect makes this
    // the only selected row.
    view->selectionModel()->select(view->currentIndex(), QItemSelectionModel::ClearAndSelect);
    CLContact chosen;
    EXPECT_EQ(m_widget->selectedPhoneNumber(&chosen).number(), QStringLiteral("+390612345"));
    EXPECT_EQ(chosen.displayName(), QStringLiteral("Anna Lee"));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(calls.size(), 1);

    // The last digits of a number; a number nobody has is offered as a row of its own.
    ASSERT_TRUE(typeAndWait(QStringLiteral("8765"), {"Joanna Lee", "8765"})) << shownNames().join('|').toStdString();
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Filled beforehand so that the check below can tell a contact that was cleared from one that
    // was never touched.
    chosen = SignedInCore::makeContact(QStringLiteral("stale"), QString());
    EXPECT_EQ(m_widget->selectedPhoneNumber(&chosen).number(), QStringLiteral("8765"));
    EXPECT_TRUE(chosen.isEmpty()) << "an unsaved row hands out no contact";

    // Nothing found, then Escape back to the address book.
    ASSERT_TRUE(typeAndWait(QStringLiteral("zzz"), {}));
    EXPECT_EQ(m_widget->currentPage(), MakeCallWidget::EmptyPage);
    // Escape takes effect at once: text, page and results are checked without running events in
    // between.
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(m_widget->searchLineEdit()->text().isEmpty());
    EXPECT_EQ(m_widget->currentPage(), MakeCallWidget::ContactsPage);
    EXPECT_EQ(m_widget->searchModel()->rowCount(), 0);
}

TEST_F(MakeCallWidgetTest, ARowDragsTheAddressBookPayload)
{
    // The results view has rows only after a search, and the loop below needs Bruno in both views.
    m_widget->setSearchText(QStringLiteral("bruno"));
    ASSERT_TRUE(RunEventsUntil([&] { return shownNames() == QStringList({"Bruno Lee"}); }, 20000));
    for (ContactsListView *view : {m_widget->searchContactsView(), m_widget->contactsView()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_TRUE(view->dragEnabled());
        QAbstractItemModel *model = view->model();
        QModelIndex bruno;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == QLatin1String("Bruno Lee"))
                bruno = model->index(row, 0);
        }
        ASSERT_TRUE(bruno.isValid());
        EXPECT_TRUE(model->flags(bruno) & Qt::ItemIsDragEnabled);
        // The caller owns the object that mimeData() returns, so the pointer frees it.
        std::unique_ptr<QMimeData> mime(model->mimeData({bruno}));
        ASSERT_NE(mime, nullptr);
        ASSERT_TRUE(AbstractContactsModel::hasContactMimeData(mime.get()));
        // Decodes the payload again, which shows that name and voice number survive the way
        // through the drag data.
        const CLContact dropped = AbstractContactsModel::contactFromMimeData(mime.get());
        EXPECT_EQ(dropped.displayName(), QStringLiteral("Bruno Lee"));
        EXPECT_EQ(preferredVoiceNumber(dropped).number(), QStringLiteral("555"));
    }
}

namespace {

// Answers the next message box that opens with button, and records its text.
void answerNextMessageBox(QMessageBox::StandardButton button, QString *text)
{
    // Call this before the step that opens the box: that step blocks until the box is closed, and
    // the zero timer fires inside the box's own event loop. The string behind text must live until
    // then.
    QTimer::singleShot(0, [button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // An assertion that fails here leaves only the lambda; the test itself goes on with an
        // empty text.
        ASSERT_NE(box, nullptr) << "no question asked";
        *text = box->text();
        // The click closes the box and lets the blocked step return.
        box->button(button)->click();
    });
}

// Puts order, wording and enabled state into one list, so a single comparison covers the menu;
// separators are left out.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text() + (action->isEnabled() ? "" : " (off)");
    }
    return texts;
}

// Gives the first row with that name, or an invalid index when there is none, which the delete
// test takes as the sign that the contact is gone.
QModelIndex rowNamed(QAbstractItemModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    }
    return QModelIndex();
}

} // namespace

TEST_F(MakeCallWidgetTest, ReturnInTheSearchLineCallsTheFirstResultOrTheChosenOne)
{
    QSignalSpy calls(m_widget.get(), &MakeCallWidget::makeCallTriggered);
    // Typed faster than the search pause: Return searches at once and calls when the results are in.
    m_widget->setSearchDelay(10000);
    QTest::keyClicks(m_widget->searchLineEdit(), QStringLiteral("bruno"));
    // Pressed right after the last letter, before any results are waited for, so the widget has to
    // remember the wish to call.
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Return);
    ASSERT_TRUE(RunEventsUntil([&] { return calls.size() == 1; }, 20000)) << shownNames().join('|').toStdString();
    // The contact pointer may be left out when only the number matters.
    EXPECT_EQ(m_widget->selectedPhoneNumber().number(), QStringLiteral("555"));

    // A number nobody has: the offered row is the first result.
    m_widget->setSearchDelay(0);
    ASSERT_TRUE(typeAndWait(QStringLiteral("0771234"), {"0771234"}));
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Return);
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(m_widget->selectedPhoneNumber().number(), QStringLiteral("0771234"));

    // A chosen row wins over the first one.
    ASSERT_TRUE(typeAndWait(QStringLiteral("anna"), {"Anna Lee", "Joanna Lee"}));
    ContactsListView *view = m_widget->searchContactsView();
    // Row 1 is Joanna, so her 0208765 must be called and not Anna's number from the top row.
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Return);
    EXPECT_EQ(calls.size(), 3);
    EXPECT_EQ(m_widget->selectedPhoneNumber().number(), QStringLiteral("0208765"));

    // Nothing found: no call.
    ASSERT_TRUE(typeAndWait(QStringLiteral("zzz"), {}));
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Return);
    EXPECT_EQ(calls.size(), 3);
}

// Return before a slow directory answers: the call goes to the row on top once every
// source is in, not to whoever answered first; a directory that never answers is waited
// for a bounded time only.
TEST_F(MakeCallWidgetTest, ReturnBeforeEverySourceAnsweredCallsTheTopRowAtTheEnd)
{
    // A local object, so it has to be unregistered before the test ends.
    ScriptedBackend directory(QStringLiteral("qb:ldap:slow"));
    // "Alanna" contains "nna" and sorts before Anna, so the row on top changes when the directory
    // answers last.
    directory.add(1, QStringLiteral("Alanna"), QStringLiteral("7001"));
    CLContact &alanna = directory.contacts.last();
    alanna.setPreferredDetail(alanna.phoneNumbers().first(), QStringLiteral("voiceCall"));
    // From here a query to the directory reports itself through entered and is held until gate is
    // released.
    directory.gated = true;
    ASSERT_TRUE(m_core->contacts().registerBackend(&directory).isSuccess());
    QSignalSpy calls(m_widget.get(), &MakeCallWidget::makeCallTriggered);

    m_widget->setSearchText(QStringLiteral("nna"));
    // Blocks the test thread until the directory has been asked, without running events.
    ASSERT_TRUE(directory.entered.tryAcquire(std::chrono::seconds(10)));
    // The local contacts show while the directory is still held back.
    ASSERT_TRUE(RunEventsUntil([&] { return shownNames() == QStringList({"Anna Lee", "Joanna Lee"}); }, 20000));
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Return);
    EXPECT_EQ(calls.size(), 0) << "the directory has not answered";
    // One release lets one held query go on.
    directory.gate.release();
    ASSERT_TRUE(RunEventsUntil([&] { return calls.size() == 1; }, 20000));
    EXPECT_EQ(shownNames(), QStringList({"Alanna", "Anna Lee", "Joanna Lee"}));
    // Alanna's number: the row on top was picked when the results were complete, not when Return
    // was pressed.
    EXPECT_EQ(m_widget->selectedPhoneNumber().number(), QStringLiteral("7001"));

    // The directory keeps the next search: after the wait, what shows is called.
    QLineEdit *line = m_widget->searchLineEdit();
    m_widget->setSearchText(QStringLiteral("Bru"));
    ASSERT_TRUE(directory.entered.tryAcquire(std::chrono::seconds(10)));
    ASSERT_TRUE(RunEventsUntil([&] { return shownNames() == QStringList({"Bruno Lee"}); }, 20000));
    QTest::keyClick(line, Qt::Key_Return);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(RunEventsUntil([&] { return calls.size() == 2; }, 20000));
    // The clock starts just after the key press and so reads a little short of the full wait; the
    // 100 ms allow for that.
    EXPECT_GE(waited.elapsed(), MakeCallWidget::CallWaitMs - 100);
    EXPECT_EQ(m_widget->selectedPhoneNumber().number(), QStringLiteral("555"));

    // Opened before the release, so later queries are not held, and then the one still waiting is
    // let go.
    directory.gated = false;
    directory.gate.release();
    line->clear();
    ASSERT_TRUE(RunEventsUntil([&] { return !m_widget->searchModel()->isSearching(); }, 20000));
    // The late answer to the second search must not set off a third call.
    EXPECT_EQ(calls.size(), 2);
    // The contacts must let go of the backend before it leaves scope.
    m_core->contacts().unregisterBackend(&directory);
}

TEST_F(MakeCallWidgetTest, TheDialPadCallsItsNumberAndTakesOverFromTheSearch)
{
    QSignalSpy calls(m_widget.get(), &MakeCallWidget::makeCallTriggered);
    m_widget->setSearchText(QStringLiteral("anna"));
    QTest::mouseClick(m_widget->showDialpadButton(), Qt::LeftButton);
    EXPECT_EQ(m_widget->currentPage(), MakeCallWidget::DialpadPage);
    // With no digits there is nothing to call.
    EXPECT_FALSE(m_widget->makeCallButton()->isEnabled());

    for (const char *key : {"0", "4", "2"})
        m_widget->numpadWidget()->buttonClicked(QLatin1String(key));
    EXPECT_TRUE(m_widget->searchLineEdit()->text().isEmpty()) << "dial pad digits clear the search";
    EXPECT_TRUE(m_widget->makeCallButton()->isEnabled());
    // Unlike the unsaved search row, which clears the contact handed in, a dial pad number leaves
    // it as it was.
    CLContact untouched = SignedInCore::makeContact(QStringLiteral("Kept"), QString());
    EXPECT_EQ(m_widget->selectedPhoneNumber(&untouched).number(), QStringLiteral("042"));
    EXPECT_FALSE(untouched.isEmpty());
    QTest::mouseClick(m_widget->makeCallButton(), Qt::LeftButton);
    EXPECT_EQ(calls.size(), 1);

    // Typing a search leaves the dial pad, and its digits go.
    m_widget->setSearchText(QStringLiteral("bruno"));
    // Leaving the dial pad goes with the search and is waited for, while the page change on the
    // button click is checked at once.
    ASSERT_TRUE(RunEventsUntil([&] { return m_widget->currentPage() == MakeCallWidget::SearchPage; }, 20000));
    EXPECT_FALSE(m_widget->showDialpadButton()->isChecked());
    EXPECT_TRUE(m_widget->numpadWidget()->number().isEmpty());
    EXPECT_FALSE(m_widget->makeCallButton()->isEnabled()) << "nothing chosen yet";
    // Called directly because the disabled button would swallow a click; the method itself has to
    // check that the dial pad is shown.
    m_widget->dialpadMakeCall();
    EXPECT_EQ(calls.size(), 1) << "the dial pad calls only while it is shown";
}

TEST_F(MakeCallWidgetTest, ContextMenuOffersTheActionsOfALocalContactAndCopiesItsNumber)
{
    ASSERT_TRUE(m_widget->addOptionsButton()->isVisibleTo(m_widget.get())) << "the local book is on";
    QString hookedNumber;
    // The hook gets the row's number and the finished menu, so its action comes last. It captures
    // hookedNumber by reference, so no menu may be rebuilt after this test's locals are gone.
    m_widget->setContextMenuHook([&](const QString &number, QMenu *menu) {
        hookedNumber = number;
        menu->addAction(QStringLiteral("Forward here"));
        return true;
    });
    ContactsListView *view = m_widget->contactsView();
    view->setCurrentIndex(rowNamed(view->model(), QStringLiteral("Anna Lee")));
    // Fills the menu without opening it, so nothing blocks the test.
    ASSERT_TRUE(m_widget->rebuildContextMenu(view));
    EXPECT_EQ(actionTexts(m_widget->contextMenu()),
        QStringList({"Call", "Edit contact", "Delete contact", "Copy number", "Forward here"}));
    EXPECT_EQ(hookedNumber, QStringLiteral("+390612345"));

    m_widget->copySelectedNumber();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("+390612345"));

    // The offered number row of a search: add it as a contact, no edit or delete.
    ASSERT_TRUE(typeAndWait(QStringLiteral("0771234"), {"0771234"}));
    view = m_widget->searchContactsView();
    view->setCurrentIndex(view->model()->index(0, 0));
    // Emptied so that the number checked below can only come from the second menu.
    hookedNumber.clear();
    ASSERT_TRUE(m_widget->rebuildContextMenu(view));
    EXPECT_EQ(
        actionTexts(m_widget->contextMenu()), QStringList({"Call", "Add contact", "Copy number", "Forward here"}));
    EXPECT_EQ(hookedNumber, QStringLiteral("0771234"));
}

TEST_F(MakeCallWidgetTest, DeleteAsksFirstAndRemovesOnlyOnYes)
{
    ContactsListView *view = m_widget->contactsView();
    // The order matters: No must leave Bruno in the list for the pass with Yes to delete.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        view->setCurrentIndex(rowNamed(view->model(), QStringLiteral("Bruno Lee")));
        ASSERT_TRUE(view->currentIndex().isValid());
        // The Delete key works while the tab's window is the active one.
        m_widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_widget.get()));
        QString question;
        // Set up before the key press, which returns only after the box has been answered; the
        // question can therefore be checked right after it.
        answerNextMessageBox(answer, &question);
        QTest::keyClick(view, Qt::Key_Delete);
        EXPECT_EQ(question, QStringLiteral("Are you sure?\nThis operation cannot be undone!"));
        // With Yes the wait ends as soon as the row disappears. With No there is no event to wait
        // for, so the row has to stay for 300 ms.
        const bool gone
            = RunEventsUntil([&] { return !rowNamed(view->model(), QStringLiteral("Bruno Lee")).isValid(); },
                answer == QMessageBox::Yes ? 20000 : 300);
        EXPECT_EQ(gone, answer == QMessageBox::Yes);
    }
    EXPECT_EQ(m_widget->contactListFilter()->rowCount(), 2);
    // Asks the store itself, since a row could also vanish from the filter alone.
    QList<CLContact> stored;
    ASSERT_TRUE(m_core->contacts().listContacts(stored, QStringLiteral("contacts:local")).isSuccess());
    EXPECT_EQ(stored.size(), 2) << "removed from the address book itself";
}

TEST_F(MakeCallWidgetTest, AddContactOpensTheEditorFromTheOptionsMenu)
{
    // Some text has to be there for the check that adding clears it.
    m_widget->setSearchText(QStringLiteral("anna"));
    // value() gives a null pointer when the menu is too short, where at() would assert.
    QAction *add = m_widget->optionsMenu()->actions().value(0);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add contact"));
    add->trigger();
    EXPECT_TRUE(m_widget->searchLineEdit()->text().isEmpty()) << "adding starts from a clear search";
    // The trigger has returned with the editor still open, so it does not block; it is found
    // because it is a child of the tab.
    auto *editor = m_widget->findChild<ContactEditorWidget *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->contact().id().isValid()) << "a new contact";
    editor->close();

    QAction *import = m_widget->optionsMenu()->actions().value(1);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), QStringLiteral("Import contacts from CSV"));
    import->trigger();
    auto *wizard = m_widget->findChild<CsvImportWidget *>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    // Ends the wizard without an import.
    wizard->reject();
}

TEST(NoContactsWidgetTest, TextsFollowTheSearchTheLocalBookAndSkypeForBusiness)
{
    // This test has no fixture to set up the application, and a QWidget cannot be created without
    // one.
    GuiApplication();
    struct Case
    {
        // The local book decides first: when it is on, the hint is to press '+' and a search
        // changes only the main text. When it is off, lync decides, and a search changes nothing.
        bool local, search, lync;
        const char *main, *secondary;
    };
    const Case cases[] = {
        {true, true, false, "No contacts found", "Press '+' to add."},
        {true, false, true, "No contacts available", "Press '+' to add."},
        {false, true, true, "No valid contacts available", "Use the search field to search for contacts."},
        {false, false, true, "No valid contacts available", "Use the search field to search for contacts."},
        {false, true, false, "Skype for Business is not connected",
            "Sign into Skype for Business to see your contacts."},
    };
    // One widget runs through all the cases, so each change of state has to replace the texts of
    // the one before.
    NoContactsWidget widget;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.main) + (c.search ? " search" : ""));
        widget.setLocalContactsEnabled(c.local);
        // An empty text stands for no search.
        widget.searchTextChanged(c.search ? QStringLiteral("an") : QString());
        widget.lyncReady(c.lync);
        EXPECT_EQ(widget.mainText(), QLatin1String(c.main));
        EXPECT_EQ(widget.secondaryText(), QLatin1String(c.secondary));
        auto *image = widget.findChild<QToolButton *>(QStringLiteral("noContactsImage"));
        ASSERT_NE(image, nullptr);
        // The image follows lync alone: in the first case it is false although the local book is
        // on.
        EXPECT_EQ(image->property("lyncReady").toBool(), c.lync);
    }
}
