/*
 * Drives the contact search widget as a user would, with real key events, against a signed-in core
 * holding three saved contacts. The fixture signs in, saves the contacts and reloads the address
 * book before a test starts. The tests then type into the search line, run the event loop until
 * the search view shows the expected rows, and check the page shown, the number handed out for a
 * call and the payload of a dragged row. Answers arrive through the event loop, so a changed text
 * is followed by a wait and not by an immediate check.
 */
#include "ContactsSearchWidget.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "ContactListDelegate.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"

#include "SignedInCore.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// LeakSanitizer looks this function up by its exact name, hence the C linkage. Each line of the
// returned string is one suppression.
extern "C" const char *__lsan_default_suppressions()
{
    // Fontconfig keeps its configuration, built at the first text layout, for the life of the process.
    return "leak:libfontconfig.so\n";
}

namespace {

class ContactsSearchWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
        for (const auto &c : {std::make_pair("Anna", "+390612345"), std::make_pair("Joanna", "0208765"),
                 std::make_pair("Bruno", "555")}) {
            CLContact contact = SignedInCore::makeContact(QLatin1String(c.first), QStringLiteral("Lee"), {c.second});
            contact.setPreferredDetail(contact.phoneNumbers().first(), QStringLiteral("voiceCall"));
            ASSERT_TRUE(m_core->contacts().saveContact(contact).isSuccess());
        }
        m_controller.reset(new AddressBookController(m_core->communicator()));
        // The contacts are saved and the controller exists before this second sign-in, so its load
        // finds all three. Signing in is tried only if the sign-out succeeded.
        ASSERT_TRUE(m_core->signOut() && m_core->signIn()) << "the address book loads at sign-in";
        m_widget.reset(new ContactsSearchWidget(m_core->communicator(), m_controller->addressBookModel()));
        m_widget->setSearchDelay(0);
        m_widget->resize(320, 400);
        m_widget->show();
        // Three rows are the three contacts alone, because the filter leaves out the address
        // book's header rows.
        ASSERT_TRUE(RunEventsUntil([&] { return m_widget->contactListFilter()->rowCount() == 3; }, 20000));
    }

    // The widget goes first because it was built on the controller's model and the core's
    // communicator, and the core goes last.
    void TearDown() override
    {
        m_widget.reset();
        m_controller.reset();
        m_core.reset();
    }

    // Names come in view order, so comparing them also checks the sorting.
    QStringList shownNames()
    {
        QStringList names;
        QAbstractItemModel *model = m_widget->searchContactsView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    bool typeAndWait(const QString &text, const QStringList &expected)
    {
        QLineEdit *line = m_widget->searchLineEdit();
        // With the old text selected, the first key replaces it instead of adding to it.
        line->selectAll();
        QTest::keyClicks(line, text);
        return RunEventsUntil([&] { return shownNames() == expected; }, 20000);
    }

    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_controller;
    std::unique_ptr<ContactsSearchWidget> m_widget;
};

} // namespace

TEST_F(ContactsSearchWidgetTest, TypingSearchesMarksTheMatchAndActivatingARowAsksForACall)
{
    EXPECT_EQ(m_widget->currentPage(), ContactsSearchWidget::ContactsPage);
    QSignalSpy calls(m_widget.get(), &ContactsSearchWidget::makeCallTriggered);

    // The match ignores case and may start inside a name: "anna" is also found in "Joanna".
    ASSERT_TRUE(typeAndWait(QStringLiteral("anna"), {"Anna Lee", "Joanna Lee"}))
        << shownNames().join('|').toStdString();
    EXPECT_EQ(m_widget->currentPage(), ContactsSearchWidget::SearchPage);
    EXPECT_EQ(m_widget->searchContactsView()->contactListDelegate()->searchText(), QStringLiteral("anna"));

    // Down from the line, Return on the row: the call asked for, with the row's number.
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Down);
    ContactsListView *view = m_widget->searchContactsView();
    view->selectionModel()->select(view->currentIndex(), QItemSelectionModel::ClearAndSelect);
    CLContact chosen;
    EXPECT_EQ(m_widget->selectedPhoneNumber(&chosen).number(), QStringLiteral("+390612345"));
    EXPECT_EQ(chosen.displayName(), QStringLiteral("Anna Lee"));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(calls.size(), 1);

    // The last digits of a number; a number nobody has is offered as a row of its own.
    ASSERT_TRUE(typeAndWait(QStringLiteral("8765"), {"Joanna Lee", "8765"})) << shownNames().join('|').toStdString();
    // Row 1 is the typed number: 8765 only ends Joanna's 0208765 and equals nobody's whole number.
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Filled beforehand, so the check below proves that the call empties it.
    chosen = SignedInCore::makeContact(QStringLiteral("stale"), QString());
    EXPECT_EQ(m_widget->selectedPhoneNumber(&chosen).number(), QStringLiteral("8765"));
    EXPECT_TRUE(chosen.isEmpty()) << "an unsaved row hands out no contact";

    // Nothing found, then Escape back to the address book.
    ASSERT_TRUE(typeAndWait(QStringLiteral("zzz"), {}));
    // "zzz" cannot be dialled, so no number row is added and the list is really empty.
    EXPECT_EQ(m_widget->currentPage(), ContactsSearchWidget::EmptyPage);
    QTest::keyClick(m_widget->searchLineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(m_widget->searchLineEdit()->text().isEmpty());
    EXPECT_EQ(m_widget->currentPage(), ContactsSearchWidget::ContactsPage);
    EXPECT_EQ(m_widget->searchModel()->rowCount(), 0);
}

TEST_F(ContactsSearchWidgetTest, ARowDragsTheAddressBookPayload)
{
    m_widget->setSearchText(QStringLiteral("bruno"));
    ASSERT_TRUE(RunEventsUntil([&] { return shownNames() == QStringList({"Bruno Lee"}); }, 20000));
    // The search results and the address book must give the same payload for the same person.
    for (ContactsListView *view : {m_widget->searchContactsView(), m_widget->contactsView()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_TRUE(view->dragEnabled());
        QAbstractItemModel *model = view->model();
        QModelIndex bruno;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == QLatin1String("Bruno Lee"))
                bruno = model->index(row, 0);
        }
        // The index stays invalid if no row had the name, and the test then stops before using it.
        ASSERT_TRUE(bruno.isValid());
        EXPECT_TRUE(model->flags(bruno) & Qt::ItemIsDragEnabled);
        // mimeData() leaves the object to its caller, so it is owned here.
        std::unique_ptr<QMimeData> mime(model->mimeData({bruno}));
        ASSERT_NE(mime, nullptr);
        ASSERT_TRUE(AbstractContactsModel::hasContactMimeData(mime.get()));
        const CLContact dropped = AbstractContactsModel::contactFromMimeData(mime.get());
        EXPECT_EQ(dropped.displayName(), QStringLiteral("Bruno Lee"));
        EXPECT_EQ(preferredVoiceNumber(dropped).number(), QStringLiteral("555"));
    }
}
